// The modal frame that shows the window's one dialog each frame and decides
// whether it stays open, and the small pieces every dialog body uses: the
// field caption, the error line, the bottom button row and the text box.
//
// Drawing thread only, inside a frame.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.h"
#include "arayuz/pencereler/pencereler.h"
#include "arayuz/tema.h"

namespace movra_connect::arayuz::pencereler {

// Once per frame, after the pages: takes the dialog out of the window's
// slot, shows it as the modal "pencere" over a dimmed backdrop, runs its
// body, applies the close rules to Escape and backdrop clicks, and puts it
// back unless it closed or the body placed another dialog into the slot.
// Does nothing when no dialog is open. The window's services come from
// `islemler`.
void ciz(Arayuz& a, Baglam& b, const Palet& p, std::vector<Eylem>& eylemler, Islemler& islemler);

// The services of a window that has none of its own yet: address-book
// jobs, sessions, the service and the host are missing, and each call that
// needs them reports so through `bildir` (the window's error notice) or the
// dialog's error line; files are chosen with zenity.
std::unique_ptr<Islemler> eksik_islemler(std::function<void(std::string)> bildir);

// The modal's own close request of this frame: a click on the backdrop, or
// Escape while the modal is the only pop-up open (an open combo's list
// takes Escape and outside clicks first). Call inside the modal.
bool kapatma_istegi(const ImRect& pencere_alani);

// A field caption: 12 points in the secondary text colour.
void alan_basligi(Baglam& b, const Palet& p, std::string_view metin);

// The error line: the text wrapped at 12.5 points in `renk`; nothing when
// absent.
void hata(Baglam& b, ImU32 renk, const std::optional<std::string>& metin);

struct AltSonucu {
    bool birincil = false;  // the primary button was clicked
    bool vazgec = false;    // "Vazgeç" was clicked
};
// The bottom row, right to left after 10 points of space: the primary
// button (or an 18-point spinner while busy), then "Vazgeç", which stays
// enabled while busy.
AltSonucu alt(Baglam& b, const Palet& p, std::string_view birincil, bool etkin, bool mesgul);

// A single-line text box over std::string, recorded under `id`; `genislik`
// 0 fills the row. Returns whether the box lost the keyboard focus in this
// frame (the Enter test of the callers).
struct KutuStili {
    float genislik = 0;
    ImVec2 ic_bosluk{10, 8};
    float yazi_boyutu = 13;
    Aile aile = Aile::Duz;
    bool gizli = false;       // masked characters
    int en_cok_karakter = 0;  // 0: no limit; else code points
    const char* ipucu = nullptr;
};
bool metin_kutusu(Baglam& b, const Palet& p, std::string_view id, std::string& metin,
                  const KutuStili& stil);

// An Enter key press (main or keypad, any modifiers, repeats included) is
// among this frame's input.
bool enter_mi();

// Text of a single label with its own size and colour, wrapped at the
// content width.
void aciklama(Baglam& b, std::string_view metin, float boyut, ImU32 renk);

// Bold title at 17 points in the main text colour.
void baslik(Baglam& b, const Palet& p, std::string_view metin);

}  // namespace movra_connect::arayuz::pencereler
