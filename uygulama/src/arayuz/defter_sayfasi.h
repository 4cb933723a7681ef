// The address-book page: the side bar with the views and branches, the
// middle column (toolbar, tag chips, header and record list) and, on wide
// windows, the detail pane of the selected record.
//
// The page keeps in the window only what it lists (`Onbellek`, made again
// when its sources change); every column reads the window's book directly.
// It edits the window's search text, tag filter and selected record in
// place and queues everything else (page switches, connecting, dialogs,
// copies, favourites) as actions.
// The rules that decide what is listed are plain functions below, so that
// they can be checked without drawing.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "arayuz/mod.h"
#include "arayuz/son_baglantilar.h"
#include "arayuz/tema.h"
#include "defter.h"

namespace movra_connect::arayuz {

struct Arayuz;
struct Eylem;

namespace defter_sayfasi {

// ---- Views ----

// What the current view shows: its title, its base set (copies of the
// book's records in book order), whether the list is ordered and headed by
// branch, and for a branch view the branch's id.
struct Gorunum {
    std::string baslik;
    std::vector<defter::Kayit> kayitlar;
    bool sube_sirali = true;
    std::optional<std::string> sube_id;
};

// The view of the window's current page over the book copy; none when the
// page is a branch view whose branch the copy no longer has. Pages that are
// not address-book views count as all computers.
std::optional<Gorunum> gorunum(const Arayuz& a, const defter::Defter& kopya);

// The base set of the current view alone.
std::vector<defter::Kayit> gorunum_kayitlari(const Arayuz& a, const defter::Defter& kopya);

// Presence of a record as the window sees it.
bool cevrimici_mi(const Arayuz& a, const defter::Kayit& k);

// The side bar's counts, each the size of the base set its view would show;
// `subeler` per group of the copy, in order: (online members, members).
struct YanSayilari {
    std::size_t tumu = 0, sik = 0, cevrimici = 0, subesiz = 0;
    std::vector<std::pair<std::size_t, std::size_t>> subeler;
};
YanSayilari yan_sayilari(const Arayuz& a, const defter::Defter& kopya);

// ---- Middle column rules ----

// A section header's text: every "i" becomes "İ", then Unicode upper case.
std::string bolum_metni(std::string_view baslik);

// The tag chips' choices: every tag of the records, in byte order, exact
// duplicates removed (all of them; the row shows the first 12).
std::vector<std::string> etiket_secenekleri(const std::vector<defter::Kayit>& kayitlar);
inline constexpr std::size_t en_fazla_cip = 12;

// The colour of a tag name: the first book tag equal to it with ASCII
// letters compared without case; grey when none is.
defter::Renk etiket_rengi(const defter::Defter& kopya, std::string_view ad);

// The listed records: the base set narrowed by the tag filter (exact) and
// the search (trimmed to decide, matched untrimmed), then, when `sube_sirali`,
// stably ordered by the position of their branch in the book's group order,
// records without a known branch last.
std::vector<defter::Kayit> suz(const Arayuz& a, const defter::Defter& kopya,
                               std::vector<defter::Kayit> taban, bool sube_sirali);

// The header's count line for the listed records.
std::string sayi_satiri(const Arayuz& a, const std::vector<defter::Kayit>& liste);
// The same from the number of listed records and how many are online.
std::string sayi_satiri(const Arayuz& a, std::size_t adet, std::size_t cevrimici);

// The record rows' columns, as offsets from a row's left edge.
struct Geometri {
    float W = 0, L = 0, T = 0, R = 0;
    bool genis = false;      // the last-connection column shows
    bool etiketler = false;  // the tags column shows
    static Geometri hesapla(float W);
};

// The search box's desired width in a toolbar row `W` wide.
float arama_genisligi(float W);

// From this page width on the detail pane is shown.
inline constexpr float detay_esigi = 1060;
inline constexpr float yan_genisligi = 244;
inline constexpr float detay_genisligi = 318;

// ---- What a frame lists ----

// The view, the listed records with their presence, the tag choices and the
// side bar's counts, made once and kept until what they are made from
// changes: the book (its revision `defter_surumu` and its lists' sizes and
// storage), the presence answers and the local network (revision and
// sizes), the page, the search, the tag filter or the favourites. Filtering
// ten thousand records takes milliseconds; drawing the visible rows of a
// kept list does not.
struct Onbellek {
    std::optional<Gorunum> gorunum;  // its `kayitlar` left empty; none: the branch is gone
    std::vector<defter::Kayit> liste;
    std::vector<std::optional<bool>> durumlar;  // per listed record
    std::size_t cevrimici = 0;
    std::vector<std::string> etiketler;  // the tag chips' choices
    YanSayilari yan;

    using Anahtar = std::tuple<uint64_t, const void*, std::size_t, std::size_t, std::size_t,
                               std::size_t, std::size_t, Sayfa, std::string,
                               std::optional<std::string>, std::set<std::string>>;
    static Anahtar anahtar(const Arayuz& a);
    Anahtar anahtar_;
};

// The window's kept lists for its loaded book, made again when stale. The
// window must hold a book.
const Onbellek& onbellek(Arayuz& a);

// ---- Row and detail texts ----

// The display name of a record's kind: "Movra Zoredez", "Uzak Masaüstü",
// "Uzak Masaüstü · {user}", "SSH".
std::string tur_adi(const defter::Kayit& k);

// The address as a row shows it: with ":port" only for RDP and SSH records
// whose port differs from the kind's default.
std::string adres_metni(const defter::Kayit& k);

// The recent connections to this record (same address byte for byte, same
// kind), newest first as stored.
std::vector<const SonBaglanti*> son_baglantilari(const std::vector<SonBaglanti>& sonlar,
                                                 const defter::Kayit& k);

// The latest time among them, none without a match.
std::optional<uint64_t> son_baglanti(const std::vector<SonBaglanti>& sonlar,
                                     const defter::Kayit& k);

// Whether a copy button marked `isaret` shows its copied state at `simdi`:
// the last copy has that marker and is less than 1.5 s old (a clock that went
// backwards counts as recent).
bool kopyalandi_mi(const Arayuz& a, std::string_view isaret, Saat::time_point simdi);

// ---- Drawing ----

// The whole page into the rest of the current window.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

// The side bar's section header: the upper-cased title and, with a hover
// text, an add button; true when that button was clicked.
bool bolum_basligi(Baglam& b, const Palet& p, std::string_view baslik,
                   std::optional<std::string_view> ipucu);

// One side-bar entry, 31 points high: optional dot, label, count, selected
// look. `kimlik` names the entry for the toolkit and for tests.
Yanit oge(Baglam& b, const Palet& p, std::optional<ImU32> nokta, std::string_view metin,
          std::string_view sayi, bool secili, std::string_view kimlik);

// The status card shown instead of the columns while no book is loaded.
void durum_karti(Baglam& b, bool mesgul, const std::optional<std::string>& hata, const Palet& p);

// The small this-computer card at the foot of the side bar.
void bu_bilgisayar_kucuk(const Palet& p, Arayuz& a, std::vector<Eylem>& eylemler);

}  // namespace defter_sayfasi
}  // namespace movra_connect::arayuz
