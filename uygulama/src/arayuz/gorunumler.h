// The main window below the top bar: the notices (live session, error,
// short confirmation), the page dispatch, the recents and LAN page, the list
// row and the coloured button; and the search matching: the Turkish-aware
// lower case used by every case-insensitive comparison of the search and the
// suggestions, and the rule that decides whether a record matches what was
// typed. The drawing runs on the drawing thread inside a frame.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/tema.h"
#include "defter.h"

namespace cekirdek::dosya {
struct AktarimDurumu;
}

namespace movra_connect::arayuz {
struct Arayuz;
struct Eylem;
}  // namespace movra_connect::arayuz

namespace movra_connect::arayuz::gorunumler {

// Everything below the top bar, once per frame: the notices panel when there
// is anything to say, then the current page.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

// The error notice (the window's error, else the address-book error) and
// the info notice, which clears itself four seconds after it was set.
void bildirimler(Arayuz& a, const Palet& p);

// The recents page: a scroll area holding the recent connections and the
// computers found on the local network.
void gecmis(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

// A list row 40 high across the available width: bold title, monospace
// subtitle, optional right text; `nokta` 0 offline dot, 1 online dot, 2 none.
// True when clicked.
bool basit_satir(Baglam& b, const Palet& p, std::string_view baslik, std::string_view alt,
                 std::optional<std::string_view> sag, int nokta);

// A framed button: white bold 13.5 pt label on `dolgu`, radius 8, at least
// 72 × 32. The label may carry "##" and an id suffix.
Yanit renkli_dugme(Baglam& b, std::string_view etiket, ImU32 dolgu);

// The right-to-left button row of a notice strip. The strip runs the row
// twice: once to measure it (nothing is drawn, nothing is clicked), then to
// draw it centred on the strip; each call says whether that button was
// clicked.
class SeritSirasi {
  public:
    SeritSirasi(Baglam& b, const Palet& p, bool olcum, float sag, float orta_y)
        : b_(b), p_(p), olcum_(olcum), sira_(sag, orta_y, 8) {}
    bool renkli(std::string_view etiket, ImU32 renk, std::string_view ipucu = {});
    // A frameless "×" that closes the strip.
    bool kapat(std::string_view ipucu);
    void dondurucu(float boyut, ImU32 renk);
    // Width and height taken so far.
    float genislik() const { return genislik_; }
    float yukseklik() const { return yukseklik_; }

  private:
    ImVec2 yer(ImVec2 olcu);
    Baglam& b_;
    const Palet& p_;
    bool olcum_;
    SagdanSola sira_;
    float genislik_ = 0, yukseklik_ = 0;
};

// One notice strip: tinted rounded box of colour `renk`, its badge, the bold
// title, the subtitle when not empty, and the buttons at the right.
void serit(Baglam& b, const Palet& p, ImU32 renk, std::string_view baslik, std::string_view alt,
           const std::function<void(SeritSirasi&)>& dugmeler);

// The strips of the connect page, top to bottom: the update strip, the
// setup strip (sample mode only), the permission strip. Nothing at all when
// none applies.
void serit_alani(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

// The update strip's percentage: received × 100 / max(size, 1), at most 100.
uint64_t indirme_yuzdesi(uint64_t alinan, uint64_t boyut);

// The live-session clock: whole minutes (not capped) and seconds, "62:05".
std::string gecen_sure(std::chrono::seconds sure);

// The live bar's transfer text: an incoming transfer under way, else an
// outgoing one; none when neither is.
std::optional<std::string> aktarim_metni(cekirdek::dosya::AktarimDurumu& aktarim);

// The width of the recents column for an available width.
float gecmis_genisligi(float kullanilabilir);

// "I" → "ı" and "İ" → "i" first, then the full Unicode lower case of the
// root locale (a capital sigma that ends a word becomes the final sigma).
// Invalid UTF-8 sequences become U+FFFD.
std::string kucuk(std::string_view metin);

// Whether the record matches the query. Every blank-separated word of the
// query must match: a word of one or two ASCII digits equals one of the
// digit groups of the record's name (leading zeros ignored), any other word
// occurs in the name, the address (also without its blanks), the tags or
// `grup_adi`, compared in `kucuk` form. An empty query matches everything.
bool eslesir(std::string_view sorgu, const defter::Kayit& kayit, std::string_view grup_adi);

}  // namespace movra_connect::arayuz::gorunumler
