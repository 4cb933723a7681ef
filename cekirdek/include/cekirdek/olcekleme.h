// Resampling of 32-bit pixel pictures: bilinear when enlarging, a box filter
// when shrinking, with 14-bit fixed-point weights in two separable passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace cekirdek::olcekleme {

// Sum of the weights of one table entry (Q14 fixed point).
inline constexpr std::uint32_t agirlik_birimi = 1U << 14;

// The resampling table of one axis: one entry per destination index.
struct Eksen {
    struct Giris {
        std::size_t ilk = 0;                    // first source index read
        std::vector<std::uint32_t> agirliklar;  // Q14 weights of ilk, ilk + 1, ...; sum 16384

        bool operator==(const Giris&) const = default;
    };

    std::vector<Giris> girisler;

    // Builds the table for `hedef_uzunluk` destination indices over
    // `kaynak_uzunluk` source indices; `oran` is kaynak / hedef in double
    // precision. Ratios up to 1 interpolate bilinearly, larger ones average
    // the covered source indices. A source length of 0 with a non-zero
    // destination length throws Hata.
    static Eksen yeni(double oran, std::size_t kaynak_uzunluk, std::size_t hedef_uzunluk);
};

// Resamples `pikseller` (row-major, kaynak_genislik x kaynak_yukseklik, no
// gaps) to hedef_genislik x hedef_yukseklik. The three low bytes are resampled
// as independent channels; the top byte of the result is 0, except for an
// equal-size call, which returns an exact copy. A zero size gives an all-zero
// picture of the destination size (empty when the destination is empty); so
// does an input shorter than its stated size. Each pass is cut into up to 8
// chunks of rows run on the process's shared workers (is_havuzu), which end
// before the call returns; safe to call from several threads at once. Throws Hata when the
// destination size overflows memory.
std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> pikseller,
                                   std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                                   std::size_t hedef_genislik, std::size_t hedef_yukseklik);

// The same with an explicit count of chunks per pass (at least 1; more than 8
// is taken as 8). The result does not depend on the thread count.
std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> pikseller,
                                   std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                                   std::size_t hedef_genislik, std::size_t hedef_yukseklik,
                                   std::size_t is_parcacigi_sayisi);

namespace ic {
struct DuzTablo;
}

// The two tables of one resampling (a source size to a destination size) in
// the form the vectorised inner loops read, for redoing part of a scaled
// picture: `bant` computes some destination rows and columns exactly as
// olcekle computes them, at olcekle's speed. Copies share the tables;
// `bant` may run on several threads at once.
class BolgeTablosu {
  public:
    // Throws Hata for an empty source or destination, or a side of 2^31 or
    // more.
    BolgeTablosu(std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                 std::size_t hedef_genislik, std::size_t hedef_yukseklik);

    // Destination rows [j0, j1) and columns [i0, i1) (within the destination)
    // of olcekle(kaynak), row j written from hedef[j × adim + i0]. `kaynak`
    // holds the whole source, row by row; `ara` is scratch for the
    // horizontally resampled source rows, grown as needed.
    void bant(const std::uint32_t* kaynak, std::size_t j0, std::size_t j1, std::size_t i0,
              std::size_t i1, std::uint32_t* hedef, std::size_t adim,
              std::vector<std::uint32_t>& ara) const;

  private:
    std::size_t kaynak_genislik_;
    std::shared_ptr<const ic::DuzTablo> sutunlar_, satirlar_;
};

// A resampler that keeps its buffers between pictures: the destination is
// the caller's (resized to the destination size, its storage reused when it
// is large enough) and the intermediate picture of the two passes is kept
// here, so scaling a stream of pictures allocates nothing once warm. Gives
// exactly what olcekle gives. One object serves one thread at a time.
class Olcekleyici {
  public:
    void olcekle(std::span<const std::uint32_t> pikseller, std::size_t kaynak_genislik,
                 std::size_t kaynak_yukseklik, std::size_t hedef_genislik,
                 std::size_t hedef_yukseklik, std::vector<std::uint32_t>& hedef,
                 std::size_t is_parcacigi_sayisi);
    void olcekle(std::span<const std::uint32_t> pikseller, std::size_t kaynak_genislik,
                 std::size_t kaynak_yukseklik, std::size_t hedef_genislik,
                 std::size_t hedef_yukseklik, std::vector<std::uint32_t>& hedef);

  private:
    // Horizontally resampled source rows, left uninitialised: every element
    // read was written first by the same call.
    std::unique_ptr<std::uint32_t[]> ara_;
    std::size_t ara_boyu_ = 0;
};

}  // namespace cekirdek::olcekleme
