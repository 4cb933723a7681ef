#include "goruntuleyici/kismi_olcek.h"

#include <algorithm>
#include <cstring>

#include "cekirdek/hata.h"

namespace movra_connect::goruntuleyici {

namespace {

constexpr unsigned agirlik_bitleri = 14;
constexpr uint32_t yuvarlama = cekirdek::olcekleme::agirlik_birimi / 2;

uint32_t kanal(uint32_t toplam) {
    return std::min<uint32_t>(toplam >> agirlik_bitleri, 0xFF);
}

// The destination indices [ilk, son) whose entries read a source index in
// [bas, bitis).
std::pair<std::size_t, std::size_t> etkilenen(const cekirdek::olcekleme::Eksen& e, std::size_t bas,
                                              std::size_t bitis) {
    std::size_t ilk = e.girisler.size(), son = 0;
    for (std::size_t i = 0; i < e.girisler.size(); ++i) {
        const auto& g = e.girisler[i];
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
    uint32_t y1 = yukseklik;
    while (!satir_farkli(y1 - 1)) --y1;
    Alan sonuc{genislik, y0, 0, y1};
    for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t* p = a.data() + std::size_t{y} * genislik;
        const uint32_t* q = b.data() + std::size_t{y} * genislik;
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

KismiOlcekleyici::KismiOlcekleyici(uint32_t kaynak_genislik, uint32_t kaynak_yukseklik,
                                   uint32_t hedef_genislik, uint32_t hedef_yukseklik)
    : kg_(kaynak_genislik),
      ky_(kaynak_yukseklik),
      hg_(hedef_genislik),
      hy_(hedef_yukseklik),
      sutunlar_(cekirdek::olcekleme::Eksen::yeni(double(kg_) / double(hg_), kg_, hg_)),
      satirlar_(cekirdek::olcekleme::Eksen::yeni(double(ky_) / double(hy_), ky_, hy_)) {
    if (hg_ == 0 || hy_ == 0) throw cekirdek::Hata("ölçekleme hedefi boş");
}

void KismiOlcekleyici::guncelle(std::span<const uint32_t> kaynak, Alan degisen,
                                std::span<uint32_t> hedef) {
    if (kaynak.size() < std::size_t{kg_} * ky_ || hedef.size() < std::size_t{hg_} * hy_) return;
    degisen.x1 = std::min(degisen.x1, kg_);
    degisen.y1 = std::min(degisen.y1, ky_);
    if (degisen.bos_mu()) return;
    if (kg_ == hg_ && ky_ == hy_) {  // the resampler copies an equal size as it is
        for (uint32_t y = degisen.y0; y < degisen.y1; ++y) {
            const std::size_t bas = std::size_t{y} * kg_ + degisen.x0;
            std::copy_n(kaynak.data() + bas, degisen.x1 - degisen.x0, hedef.data() + bas);
        }
        return;
    }
    const auto [i0, i1] = etkilenen(sutunlar_, degisen.x0, degisen.x1);
    const auto [j0, j1] = etkilenen(satirlar_, degisen.y0, degisen.y1);
    if (i0 >= i1 || j0 >= j1) return;
    // The source rows those destination rows read.
    std::size_t r0 = ky_, r1 = 0;
    for (std::size_t j = j0; j < j1; ++j) {
        const auto& g = satirlar_.girisler[j];
        r0 = std::min(r0, g.ilk);
        r1 = std::max(r1, g.ilk + g.agirliklar.size());
    }
    const std::size_t n = i1 - i0;
    // First pass, as the resampler's: each source row across, rounded to
    // 8 bits a channel.
    ara_.resize((r1 - r0) * n);
    for (std::size_t r = r0; r < r1; ++r) {
        const uint32_t* satir = kaynak.data() + r * kg_;
        uint32_t* cikti = ara_.data() + (r - r0) * n;
        for (std::size_t i = i0; i < i1; ++i) {
            const auto& g = sutunlar_.girisler[i];
            uint32_t b = yuvarlama, gr = yuvarlama, k = yuvarlama;
            for (std::size_t t = 0; t < g.agirliklar.size(); ++t) {
                const uint32_t p = satir[g.ilk + t];
                const uint32_t w = g.agirliklar[t];
                b += (p & 0xFF) * w;
                gr += ((p >> 8) & 0xFF) * w;
                k += ((p >> 16) & 0xFF) * w;
            }
            cikti[i - i0] = kanal(b) | (kanal(gr) << 8) | (kanal(k) << 16);
        }
    }
    // Second pass: down the intermediate rows.
    for (std::size_t j = j0; j < j1; ++j) {
        const auto& g = satirlar_.girisler[j];
        uint32_t* cikti = hedef.data() + j * hg_ + i0;
        for (std::size_t i = 0; i < n; ++i) {
            uint32_t b = yuvarlama, gr = yuvarlama, k = yuvarlama;
            for (std::size_t t = 0; t < g.agirliklar.size(); ++t) {
                const uint32_t p = ara_[(g.ilk + t - r0) * n + i];
                const uint32_t w = g.agirliklar[t];
                b += (p & 0xFF) * w;
                gr += ((p >> 8) & 0xFF) * w;
                k += ((p >> 16) & 0xFF) * w;
            }
            cikti[i] = kanal(b) | (kanal(gr) << 8) | (kanal(k) << 16);
        }
    }
}

}  // namespace movra_connect::goruntuleyici
