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

    // The same into a picture that lies in a larger buffer: destination row
    // j starts at hedef[j × adim], and only its first `gorunen_genislik`
    // pixels of its first `gorunen_yukseklik` rows (those inside the
    // buffer) are written. Nothing happens when the buffer is too small for
    // that. A large area is cut into bands of rows on the process's
    // workers; the intermediate rows are kept per band, a fraction of the
    // picture, so scaling a whole picture costs no picture-sized buffer.
    // Returns the destination pixels written (destination coordinates).
    Alan guncelle(std::span<const uint32_t> kaynak, Alan degisen, std::span<uint32_t> hedef,
                  std::size_t adim, uint32_t gorunen_genislik, uint32_t gorunen_yukseklik);

    // The source pixels that the destination pixels in `hedef` (destination
    // coordinates, clipped to the destination) are computed from: updating
    // that area recomputes at least those destination pixels.
    Alan kaynak_alani(Alan hedef) const;

  private:
    uint32_t kg_, ky_, hg_, hy_;
    cekirdek::olcekleme::Eksen sutunlar_, satirlar_;
    // The same tables in the form the core's vectorised loops read.
    cekirdek::olcekleme::BolgeTablosu tablo_;
};

}  // namespace movra_connect::goruntuleyici
