/*
 * Finds the rectangle in which two pictures differ, and rescales only the destination pixels that
 * read from a given source rectangle. The per-axis tables built in the constructor are used in
 * both directions: from changed source pixels to the destination pixels they reach, and from
 * destination pixels back to the source pixels they read. An update clips its rectangle, copies
 * directly when both sizes are equal, and otherwise passes bands of destination rows to the
 * table's loops, on this thread or on the shared pool. Unusable sizes and changes that reach no
 * visible pixel give an empty rectangle.
 */
#include "goruntuleyici/kismi_olcek.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cekirdek/hata.h"
#include "cekirdek/is_havuzu.h"

namespace movra_connect::goruntuleyici {

namespace {

// Pixels of intermediate rows per band (under 128 KiB, which the allocator
// serves from its heap rather than fresh mapped pages).
constexpr std::size_t ara_pikseli = 30000;
// Destination pixels below which one thread does it all, and the most
// pieces a large area is cut into.
constexpr std::size_t paralel_esigi = 64 * 1024;
constexpr std::size_t en_cok_parca = 8;

// The destination indices [ilk, son) whose entries read a source index in
// [bas, bitis).
std::pair<std::size_t, std::size_t> etkilenen(const cekirdek::olcekleme::Eksen& e, std::size_t bas,
                                              std::size_t bitis) {
    // With no hit these starting values return {size, size}, an empty range rather than a backward
    // one.
    std::size_t ilk = e.girisler.size(), son = 0;
    for (std::size_t i = 0; i < e.girisler.size(); ++i) {
        const auto& g = e.girisler[i];
        // Two half-open ranges overlap. An entry with ilk 4 and three weights reads 4 to 6: a
        // change of [6, 9) reaches it since 7 > 6, one of [7, 9) does not.
        if (g.ilk < bitis && g.ilk + g.agirliklar.size() > bas) {
            ilk = std::min(ilk, i);
            son = i + 1;
        }
    }
    return {ilk, std::max(ilk, son)};
}

}  // namespace

Alan fark_alani(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t genislik,
                uint32_t yukseklik) {
    const std::size_t alan = std::size_t{genislik} * yukseklik;
    if (a.size() < alan || b.size() < alan || alan == 0) return {};
    const std::size_t satir_boyu = std::size_t{genislik} * 4;
    auto satir_farkli = [&](uint32_t y) {
        const std::size_t bas = std::size_t{y} * genislik;
        return std::memcmp(a.data() + bas, b.data() + bas, satir_boyu) != 0;
    };
    uint32_t y0 = 0;
    while (y0 < yukseklik && !satir_farkli(y0)) ++y0;
    if (y0 == yukseklik) return {};
    // This scan needs no lower bound: row y0 is known to differ, so y1 stops at y0 + 1 at the
    // latest.
    uint32_t y1 = yukseklik;
    while (!satir_farkli(y1 - 1)) --y1;
    // x0 starts at the right edge and x1 at the left, so the first differing row sets both and
    // later rows can only widen them.
    Alan sonuc{genislik, y0, 0, y1};
    for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t* p = a.data() + std::size_t{y} * genislik;
        const uint32_t* q = b.data() + std::size_t{y} * genislik;
        // Pixels at or right of the current x0 cannot move it, so the scan stops there; the one
        // from the right stops at x1 likewise. An equal row between changed ones therefore leaves
        // both as they are.
        uint32_t sol = 0;
        while (sol < sonuc.x0 && p[sol] == q[sol]) ++sol;
        if (sol == genislik) continue;
        uint32_t sag = genislik;
        while (sag > sonuc.x1 && p[sag - 1] == q[sag - 1]) --sag;
        sonuc.x0 = std::min(sonuc.x0, sol);
        sonuc.x1 = std::max(sonuc.x1, sag);
    }
    return sonuc;
}

// The tables are built from kg_, ky_, hg_ and hy_, so those must stay declared before them in the
// class. Each scale is source over destination: 1920 to 960 gives 2.0.
KismiOlcekleyici::KismiOlcekleyici(uint32_t kaynak_genislik, uint32_t kaynak_yukseklik,
                                   uint32_t hedef_genislik, uint32_t hedef_yukseklik)
    : kg_(kaynak_genislik),
      ky_(kaynak_yukseklik),
      hg_(hedef_genislik),
      hy_(hedef_yukseklik),
      sutunlar_(cekirdek::olcekleme::Eksen::yeni(double(kg_) / double(hg_), kg_, hg_)),
      satirlar_(cekirdek::olcekleme::Eksen::yeni(double(ky_) / double(hy_), ky_, hy_)),
      tablo_(kg_, ky_, hg_, hy_) {}

void KismiOlcekleyici::guncelle(std::span<const uint32_t> kaynak, Alan degisen,
                                std::span<uint32_t> hedef) {
    (void)guncelle(kaynak, degisen, hedef, hg_, hg_, hy_);
}

Alan KismiOlcekleyici::kaynak_alani(Alan hedef) const {
    hedef.x1 = std::min(hedef.x1, hg_);
    hedef.y1 = std::min(hedef.y1, hy_);
    if (hedef.bos_mu()) return {};
    auto aralik = [](const cekirdek::olcekleme::Eksen& e, uint32_t bas, uint32_t son) {
        // Takes the lowest first index and the highest end over the entries. Empty rectangles have
        // returned already, so at least one entry replaces SIZE_MAX before the cast.
        std::size_t ilk = SIZE_MAX, sonra = 0;
        for (uint32_t i = bas; i < son; ++i) {
            const auto& g = e.girisler[i];
            ilk = std::min(ilk, g.ilk);
            sonra = std::max(sonra, g.ilk + g.agirliklar.size());
        }
        return std::pair{static_cast<uint32_t>(ilk), static_cast<uint32_t>(sonra)};
    };
    if (kg_ == hg_ && ky_ == hy_) return hedef;
    const auto [x0, x1] = aralik(sutunlar_, hedef.x0, hedef.x1);
    const auto [y0, y1] = aralik(satirlar_, hedef.y0, hedef.y1);
    return Alan{x0, y0, x1, y1};
}

Alan KismiOlcekleyici::guncelle(std::span<const uint32_t> kaynak, Alan degisen,
                                std::span<uint32_t> hedef, std::size_t adim,
                                uint32_t gorunen_genislik, uint32_t gorunen_yukseklik) {
    const std::size_t gg = std::min(gorunen_genislik, hg_);
    const std::size_t gy = std::min(gorunen_yukseklik, hy_);
    // A row step shorter than the visible width would make rows overwrite each other.
    if (gg == 0 || gy == 0 || adim < gg) return {};
    // The last row needs only its visible pixels, not a whole step: 3 rows of 10 pixels with a
    // step of 16 need 2 × 16 + 10 = 42.
    if (kaynak.size() < std::size_t{kg_} * ky_ || hedef.size() < (gy - 1) * adim + gg) return {};
    degisen.x1 = std::min(degisen.x1, kg_);
    degisen.y1 = std::min(degisen.y1, ky_);
    if (degisen.bos_mu()) return {};
    if (kg_ == hg_ && ky_ == hy_) {  // the resampler copies an equal size as it is
        const std::size_t x1 = std::min<std::size_t>(degisen.x1, gg);
        if (degisen.x0 >= x1) return {};
        for (std::size_t y = degisen.y0; y < std::min<std::size_t>(degisen.y1, gy); ++y) {
            std::copy(kaynak.data() + y * kg_ + degisen.x0, kaynak.data() + y * kg_ + x1,
                      hedef.data() + y * adim + degisen.x0);
        }
        return {degisen.x0, degisen.y0, static_cast<uint32_t>(x1),
                static_cast<uint32_t>(std::min<std::size_t>(degisen.y1, gy))};
    }
    auto [i0, i1] = etkilenen(sutunlar_, degisen.x0, degisen.x1);
    auto [j0, j1] = etkilenen(satirlar_, degisen.y0, degisen.y1);
    // Only the upper ends are clipped, because the visible part starts at the destination's
    // origin.
    i1 = std::min(i1, gg);
    j1 = std::min(j1, gy);
    if (i0 >= i1 || j0 >= j1) return {};
    const std::size_t n = i1 - i0;
    // Bands whose intermediate rows stay near ara_pikseli: a destination
    // row reads about kaynak / hedef source rows, and one or two more at
    // the band's edges.
    const double oran = std::max(1.0, static_cast<double>(ky_) / hy_);
    // For 2160 rows to 1080 and n = 1000, oran is 2 and a band gets 30000 / 3000 = 10 rows. Very
    // wide areas would round down to 0, hence the minimum of 1.
    const auto bant_satiri = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<double>(ara_pikseli) / (n * (oran + 1))));
    const std::size_t bant_sayisi = (j1 - j0 + bant_satiri - 1) / bant_satiri;
    // A small area is not worth waking the workers for.
    const std::size_t parca =
        n * (j1 - j0) < paralel_esigi ? 1 : std::min(bant_sayisi, en_cok_parca);
    const auto isle = [&](std::size_t p) {
        std::vector<uint32_t> ara;
        // Neighbouring pieces share a boundary, so each band is done once: of 11 bands in 8
        // pieces, piece 0 takes band 0 and piece 7 takes bands 9 and 10. Each piece has its own
        // ara, reused from band to band.
        for (std::size_t b = p * bant_sayisi / parca; b < (p + 1) * bant_sayisi / parca; ++b) {
            const std::size_t bas = j0 + b * bant_satiri;
            tablo_.bant(kaynak.data(), bas, std::min(j1, bas + bant_satiri), i0, i1, hedef.data(),
                        adim, ara);
        }
    };
    // isle captures locals by reference, so the pool must be done with it before this function
    // returns.
    if (parca == 1)
        isle(0);
    else
        cekirdek::is_havuzu::Havuz::ortak().calistir(parca, isle);
    return {static_cast<uint32_t>(i0), static_cast<uint32_t>(j0), static_cast<uint32_t>(i1),
            static_cast<uint32_t>(j1)};
}

}  // namespace movra_connect::goruntuleyici
