// The X server's displays (RandR monitors) as the core's display list, and the
// rule that keeps a selection across a change of that list.
#pragma once

#include <cstddef>
#include <vector>

#include "cekirdek/kayitlar.h"
#include "platform/x11.h"

namespace platform {

using cekirdek::yakalama::EkranBilgisi;

// Sorts stably by x, then y (left to right, then top to bottom) and names the
// entries "Ekran {n}" by their 1-based position. Pure.
std::vector<EkranBilgisi> sirala_ve_adlandir(std::vector<EkranBilgisi> ekranlar);

// The index to capture after the list changed from `eski` to `yeni`: the new
// entry at the old selection's position, else the first main display, else 0.
// `yeni` must not be empty. Pure.
std::size_t yeniden_sec(const std::vector<EkranBilgisi>& eski, std::size_t eski_secili,
                        const std::vector<EkranBilgisi>& yeni);

// The index selected when nothing was selected before: the first main
// display, else 0. Pure.
std::size_t ilk_secim(const std::vector<EkranBilgisi>& ekranlar);

// The server's monitors (RandR 1.5), sorted and named. A server without RandR
// 1.5 has one display, the whole root window, marked main. A monitor with no
// area is left out. Throws Hata when the connection is lost.
std::vector<EkranBilgisi> ekran_listesi(const x11::Baglanti& baglanti);

}  // namespace platform
