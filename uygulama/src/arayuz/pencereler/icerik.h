// The dialog bodies: one per variant of `Pencere`, drawn inside the modal
// frame. Each fixes nothing but its own content; the frame owns the width,
// the backdrop and the close rules.
//
// Drawing thread only, inside the modal of `pencereler::ciz`.
#pragma once

#include <vector>

#include "arayuz/mod.h"
#include "arayuz/pencereler/pencereler.h"
#include "arayuz/tema.h"

namespace movra_connect::arayuz::pencereler {

// Draws the dialog's content and carries out its buttons: edits the dialog
// in place, sets `kapat` to close it after this frame (never clears it),
// queues actions, and calls the window's services through `islemler`.
void pencere_icerigi(Pencere& pencere, Arayuz& a, Baglam& b, const Palet& p, bool& kapat,
                     std::vector<Eylem>& eylemler, Islemler& islemler);

// The approval request's text with the seconds left.
std::string onay_metni(std::string_view ad, int saniye);

}  // namespace movra_connect::arayuz::pencereler
