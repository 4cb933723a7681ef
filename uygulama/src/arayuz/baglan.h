// The connect page: a footer with this computer's card and the shortcut
// cards, and above it a scrolling centre with the heading, the target box
// with its suggestion pop-up, one row per open viewer session and the
// notice strips.
//
// Everything runs on the drawing thread inside a frame. The page keeps no
// state of its own: the target box's text, highlighted suggestion and open
// flag live in `Arayuz`; suggestions and cards are rebuilt every frame from
// the window state, and everything the page wants done beyond those three
// fields goes onto the frame's action list. The decisions (geometry,
// suggestions, highlighting, copy text and feedback, card choice) are plain
// functions below so that they can be tested without a window.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arayuz/baglam.h"
#include "arayuz/son_baglantilar.h"
#include "arayuz/yazi.h"
#include "defter.h"

namespace movra_connect::arayuz {

struct Arayuz;
struct Eylem;
struct Palet;

namespace baglan {

// ---- Geometry (points) ----

// Footer height for a page `sayfa` wide: 178 from 560 on, else 150.
float alt_yuksekligi(float sayfa);
// Gap above the heading: 40 from 600 on, else 22.
float baslik_boslugu(float sayfa);
// Width of the centre column for a scroll area `alan` wide:
// min(760, max(420, alan − 72)); it may be wider than the area.
float sutun_genisligi(float alan);
// Left footer column for a footer `alan` wide: min(0.45 × alan, 390); the
// right column gets what is left after it and the 22-point gap.
float sol_sutun_genisligi(float alan);
float sag_sutun_genisligi(float alan);
// A shortcut card for a column `w` wide with `v` left below the header:
// ((w − 36) / 4, min(112, max(84, v − 2))).
ImVec2 kart_boyutu(float w, float v);

// ---- This computer ----

// The marker the copy buttons of this computer's number carry.
inline constexpr std::string_view kopya_isareti = "baglanti";
// How long a copy button says it copied.
inline constexpr auto kopya_suresi = std::chrono::milliseconds(1500);

// The text the copy buttons put on the clipboard: "ID: <number>", and with
// a running host "\nŞifre: <temporary password>" after it (the password is
// copied out under its lock). Nothing while the number is unknown. A number
// of other than nine digits is written in plain decimal.
std::optional<std::string> kopya_metni(const Arayuz& a);

// Whether a copy button marked "baglanti" shows its copied state at `simdi`:
// the last copy carried that marker and less than 1.5 s have passed (a
// clock that reads earlier than the copy counts as no time passed).
bool kopyalandi_mi(const Arayuz& a, Saat::time_point simdi);

// The number as the card shows it: grouped by three for nine digits, plain
// decimal otherwise, "— — —" when unknown.
std::string numara_yazisi(const Arayuz& a);

// ---- Shortcut cards ----

// One shortcut card, built every frame.
struct Kart {
    std::string ust_satir;
    std::string baslik;
    std::string alt_satir;
    std::vector<Eylem> eylem;  // exactly one action
    uint8_t durum = 2;         // 0 offline, 1 online, 2 unknown (no dot)
};

enum class KartKaynagi { SikKullanilanlar, SonBaglantilar, YerelAg };

struct Kartlar {
    KartKaynagi kaynak = KartKaynagi::SikKullanilanlar;
    std::vector<Kart> kartlar;  // empty: no source had any
};

// Cards from the first source that has any: favourites of the loaded book
// (book order), else the recent connections, else the local network; at
// most four. `simdi` is the Unix time for the relative times.
Kartlar kartlar(const Arayuz& a, uint64_t simdi);

// The IP text of a "address:port" socket address as scans store it:
// dotted decimal for IPv4, the RFC 5952 form for IPv6 (IPv4-mapped
// addresses as ::ffff:a.b.c.d), no port, no zone. The text unchanged when
// it is not such an address.
std::string ip_metni(std::string_view soket_adresi);
// The RFC 5952 text of an IPv6 address.
std::string ipv6_metni(const std::array<unsigned char, 16>& baytlar);

// ---- Suggestions ----

struct Oneri {
    // The typed text itself, trimmed.
    struct Yazilan {
        std::string metin;
        bool operator==(const Yazilan&) const = default;
    };
    // A record of the book, with its branch name.
    struct Kayit {
        defter::Kayit kayit;
        std::string grup;
    };
    struct Son {
        SonBaglanti son;
    };
    // A computer on the local network.
    struct Yerel {
        std::string ad;
        std::string adres;  // IP text, no port
        uint32_t numara = 0;
    };
    std::variant<Yazilan, Kayit, Son, Yerel> deger;
};

// Whether a trimmed text gets the typed entry: a computer number (blanks or
// dashes between the groups allowed), anything with "@", a bare IPv4 or
// IPv6 address, or a text with a "." made only of ASCII letters, digits,
// "-", "." and ":".
bool hedef_mi(std::string_view q);

// The suggestions for the trimmed, non-empty query `q`: the typed entry
// unless a listed record's address equals it (blanks and case aside), up to
// six records, up to three recent connections looked at, the local network;
// at most eight in all.
std::vector<Oneri> oneriler(const Arayuz& a, std::string_view q);

// Queues the connect action of a suggestion.
void oneriye_baglan(const Arayuz& a, const Oneri& o, std::vector<Eylem>& eylemler);

// ---- Highlighted title ----

struct VurguParcasi {
    std::string metin;
    bool vurgulu = false;
};

// The title cut into runs around the first occurrence of the query's first
// word: three runs (before, the match, after; the outer ones may be empty)
// or one run of the whole title. Characters are folded one to one ("I" →
// "ı", "İ" → "i", ASCII and U+00C0 upwards to their simple lower case), so
// the runs are the title's own letters.
std::vector<VurguParcasi> vurgulu(std::string_view baslik, std::string_view sorgu);

// ---- Drawing ----

// The whole page into the rest of the current window.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);
// The footer's two columns into the current (footer) area.
void alt(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);
// This computer's card into the current area, `h` the footer's inner height.
void bu_bilgisayar(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, float h);
// The shortcut cards into the current area.
void kisayollar(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);
// The target box at the cursor, `genislik` wide, with its pop-up.
void kutu(Arayuz& a, float genislik, const Palet& p, std::vector<Eylem>& eylemler);
// One pop-up row at the cursor; true when it was clicked this frame.
bool oneri_satiri(const Arayuz& a, const Palet& p, const Oneri& o, bool secili, float genislik);

}  // namespace baglan
}  // namespace movra_connect::arayuz
