// Redoing part of a scaled picture. The window shows the remote screen
// scaled to its picture area; when a small part of the screen changes, only
// the scaled pixels that read from that part are computed again, with the
// same tables and rounding as the whole-picture resampler, so the result is
// the one a full resample of the new picture would give.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cekirdek/olcekleme.h"
#include "cekirdek/yakalama.h"

namespace movra_connect::goruntuleyici {

using cekirdek::yakalama::Alan;

// The smallest rectangle holding every pixel in which `a` and `b` differ
// (both genislik × yukseklik, row by row); empty when they are equal or
// either is shorter than that size.
Alan fark_alani(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t genislik,
                uint32_t yukseklik);

// The resampling of one source size to one destination size.
class KismiOlcekleyici {
  public:
    // Throws cekirdek::Hata for an empty source or destination.
    KismiOlcekleyici(uint32_t kaynak_genislik, uint32_t kaynak_yukseklik, uint32_t hedef_genislik,
                     uint32_t hedef_yukseklik);

    bool uyar_mi(uint32_t kg, uint32_t ky, uint32_t hg, uint32_t hy) const {
        return kg == kg_ && ky == ky_ && hg == hg_ && hy == hy_;
    }

    // `hedef` holds cekirdek::olcekleme::olcekle of a source that differs
    // from `kaynak` only inside `degisen`; afterwards it holds olcekle of
    // `kaynak`. Nothing happens when the sizes do not match.
    void guncelle(std::span<const uint32_t> kaynak, Alan degisen, std::span<uint32_t> hedef);

  private:
    uint32_t kg_, ky_, hg_, hy_;
    cekirdek::olcekleme::Eksen sutunlar_, satirlar_;
    std::vector<uint32_t> ara_;  // horizontally resampled source rows, reused
};

}  // namespace movra_connect::goruntuleyici
