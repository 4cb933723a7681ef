#include "cekirdek/karo_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <zstd.h>

#include "cekirdek/hata.h"
#include "karo_paralel.h"
#include "vektorel.h"

namespace cekirdek::karo_plan {

namespace {

using karo::karo_kenari;
using karo::karo_sayisi;

constexpr Piksel renk_maskesi = 0x00FFFFFF;
constexpr int ozet_dondurme = 17;
// Below this many tiles to compare, the comparison runs on the calling thread
// (an equal tile compares in about 2 us: waking a worker costs more).
constexpr std::size_t az_karo = 128;
// What the last comparison of a tile with the mirror found (bilinen_).
constexpr uint8_t bilinmiyor = 0;
constexpr uint8_t esit_bulundu = 1;
constexpr uint8_t farkli_bulundu = 2;
// Tiles encoded per share at least (a text tile encodes in tens of us).
constexpr std::size_t az_karo_parcasi = 8;
// The fold's mixing multiplier (odd, so the step stays a bijection).
constexpr uint64_t katlama_carpani = 0xBF58476D1CE4E5B9;

using Sira = std::pair<Zaman, uint32_t>;  // (time, tile index), oldest first

}  // namespace

namespace {

// One row folded into the digest: d = mix(rotl(d, 17) ^ row), where mix is a
// multiply and an xorshift. Without the mix the fold is linear, and since
// 17 x 64 is a multiple of 64, a tile of 64 equal rows (one colour, vertical
// lines or edges) would fold to the seed or its complement whatever the row:
// half of all changes between such tiles would keep the digest. Every step is
// a bijection of d for a given row, so two tiles whose row hashes differ in
// one place always get different digests.
uint64_t katla(uint64_t d, uint64_t satir) {
    uint64_t x = (((d << ozet_dondurme) | (d >> (64 - ozet_dondurme))) ^ satir) * katlama_carpani;
    return x ^ (x >> 32);
}

// The digest of a tile whose rows start at `ilk`, `adim` pixels apart, four
// rows hashed side by side.
uint64_t ozet_hesapla(const Piksel* ilk, std::size_t adim, std::size_t tw, std::size_t th) {
    uint64_t d = kaydirma::ozet_tohumu;
    std::size_t y = 0;
    for (; y + 4 <= th; y += 4) {
        const Piksel* const r[4] = {ilk + y * adim, ilk + (y + 1) * adim, ilk + (y + 2) * adim,
                                    ilk + (y + 3) * adim};
        uint64_t v[4];
        kaydirma::dort_satir_ozeti(r, tw, v);
        for (uint64_t x : v) d = katla(d, x);
    }
    for (; y < th; ++y) d = katla(d, kaydirma::satir_ozeti(ilk + y * adim, tw));
    return d;
}

}  // namespace

namespace {

// Converts n BGRA pixels (bytes B, G, R, A read as one little-endian word,
// alpha dropped) into `hedef`, and tells whether any differs from the pixel
// it replaces. A row piece that did not change is not written at all: its
// cache lines stay clean, which spares the memory traffic of writing back a
// mostly still frame.
void parcayi_yaz(const uint8_t* kaynak, Piksel* hedef, std::size_t n) {
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128i maske = _mm_set1_epi32(static_cast<int>(renk_maskesi));
    for (; j + 4 <= n; j += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kaynak + 4 * j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hedef + j), _mm_and_si128(p, maske));
    }
#endif
    for (; j < n; ++j) {
        Piksel p;
        std::memcpy(&p, kaynak + 4 * j, sizeof p);
        hedef[j] = p & renk_maskesi;
    }
}

// Whether every pixel of the tile whose rows start at `ilk`, `adim` pixels
// apart, equals its first; stops at the first that does not.
bool tek_renkli_mi(const Piksel* ilk, std::size_t adim, std::size_t tw, std::size_t th) {
    for (std::size_t y = 0; y < th; ++y)
        if (!vektorel::hepsi_mi(ilk + y * adim, tw, ilk[0])) return false;
    return true;
}

// Whether any of n BGRA pixels, alpha dropped, differs from `hedef`.
bool parca_farkli_mi(const uint8_t* kaynak, const Piksel* hedef, std::size_t n) {
    std::size_t i = 0;
    bool farkli = false;
#if defined(__SSE2__)
    const __m128i maske = _mm_set1_epi32(static_cast<int>(renk_maskesi));
    __m128i fark = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i p =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kaynak + 4 * i)), maske);
        fark = _mm_or_si128(
            fark, _mm_xor_si128(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(hedef + i))));
    }
    farkli = _mm_movemask_epi8(_mm_cmpeq_epi8(fark, _mm_setzero_si128())) != 0xFFFF;
#endif
    Piksel kalan = 0;
    for (std::size_t j = i; j < n; ++j) {
        Piksel p;
        std::memcpy(&p, kaynak + 4 * j, sizeof p);
        kalan |= (p & renk_maskesi) ^ hedef[j];
    }
    return farkli || kalan != 0;
}

}  // namespace

uint64_t karo_ozeti(std::span<const Piksel> p, uint32_t genislik, uint32_t yukseklik,
                    uint32_t sutun, uint32_t satir) {
    if (p.size() != std::size_t{genislik} * yukseklik) {
        throw Hata("ekran boyutu piksellerle tutmuyor");
    }
    const uint64_t x0 = uint64_t{sutun} * karo_kenari;
    const uint64_t y0 = uint64_t{satir} * karo_kenari;
    if (x0 >= genislik || y0 >= yukseklik) return kaydirma::ozet_tohumu;
    const std::size_t tw = std::min<uint64_t>(karo_kenari, genislik - x0);
    const std::size_t th = std::min<uint64_t>(karo_kenari, yukseklik - y0);
    return ozet_hesapla(p.data() + y0 * genislik + x0, genislik, tw, th);
}

KaroKodlayici::KaroKodlayici(unsigned is_parcacigi, bool kaydirma_algila)
    : is_parcacigi_(std::max(is_parcacigi, 1u)),
      kaydirma_algila_(kaydirma_algila),
      zstd_cozucu_(ZSTD_createDCtx()),
      tampon_(karo::karo_piksel) {
    if (!zstd_cozucu_) throw Hata("zstd kurulamadı");
}

void KaroKodlayici::ZstdSil::operator()(ZSTD_DCtx_s* z) const {
    ZSTD_freeDCtx(z);
}

void KaroKodlayici::on_hazirla(uint32_t genislik, uint32_t yukseklik) {
    aynayi_denetle();
    if (genislik < 1 || genislik > karo::azami_genislik || yukseklik < 1 ||
        yukseklik > karo::azami_yukseklik) {
        throw Hata("geçersiz ekran boyutu");
    }
    const std::size_t piksel = std::size_t{genislik} * yukseklik;
    kare_var_ = false;  // the copy is cleared: the next frame starts the grid anew
    son_ekran_.resize(piksel);
    // The copy's fresh pages are touched by the workers that convert frames
    // into them, in parallel.
    constexpr std::size_t serit = 64 * 1024;  // pixels per piece
    const std::size_t parca = (piksel + serit - 1) / serit;
    karo::ic::parcalara_bol(parca, is_parcacigi_, [&](std::size_t bas, std::size_t son) {
        std::fill(son_ekran_.begin() + static_cast<std::ptrdiff_t>(bas * serit),
                  son_ekran_.begin() + static_cast<std::ptrdiff_t>(std::min(piksel, son * serit)),
                  Piksel{0});
    });
    const std::size_t karo_adedi = std::size_t{karo_sayisi(genislik)} * karo_sayisi(yukseklik);
    ozetler_.reserve(karo_adedi);
    degisti_.reserve(karo_adedi);
    bilinen_.reserve(karo_adedi);
    esitler_.reserve(karo_adedi);
    tek_renk_.reserve(karo_adedi);
    durumlar_.reserve(karo_adedi);
    karsilastirilacak_.reserve(karo_adedi);
    ayna_.reserve(karo_adedi);
    // Each worker's encoder resources make their buffers on first use: one
    // small photo-like tile through every kind of encoding readies them.
    while (baglamlar_.size() < is_parcacigi_) baglamlar_.emplace_back();
    std::vector<Piksel> ornek(karo::karo_piksel);
    for (std::size_t i = 0; i < ornek.size(); ++i) {
        ornek[i] = static_cast<Piksel>((i * 2654435761u) >> 8) & 0xFFFFFF;
    }
    karo::ic::parcalara_bol(
        baglamlar_.size(), is_parcacigi_, [&](std::size_t bas, std::size_t son) {
            for (std::size_t i = bas; i < son; ++i) {
                karo::kodla(ornek, karo_kenari, karo_kenari, baglamlar_[i].baglam);
                karo::jpeg_boyutu(ornek, karo_kenari, karo_kenari, karo::jpeg_kalite_yuksek,
                                  baglamlar_[i].baglam);
            }
        });
    karo::kodla(ornek, karo_kenari, karo_kenari, baglam_);
}

std::vector<uint32_t> KaroKodlayici::dikdortgen_karolari(uint32_t genislik, std::size_t karo_adedi,
                                                         uint32_t x, uint32_t y, uint32_t w,
                                                         uint32_t h) {
    std::vector<uint32_t> sonuc;
    if (w == 0 || h == 0 || karo_adedi == 0) return sonuc;
    const uint32_t satir_bas = y / karo_kenari;
    const uint32_t satir_son = (y + h - 1) / karo_kenari;  // wraps like the wire's u32
    const uint32_t sutun_bas = x / karo_kenari;
    const uint32_t sutun_son = (x + w - 1) / karo_kenari;
    if (satir_son < satir_bas || sutun_son < sutun_bas) return sonuc;
    const uint64_t sutunlar = karo_sayisi(genislik);
    for (uint64_t r = satir_bas; r <= satir_son; ++r) {
        if (r * sutunlar >= karo_adedi) break;  // every later row is beyond the grid too
        for (uint64_t c = sutun_bas; c <= sutun_son && c < sutunlar; ++c) {
            const uint64_t i = r * sutunlar + c;
            if (i < karo_adedi) sonuc.push_back(static_cast<uint32_t>(i));
        }
    }
    return sonuc;
}

void KaroKodlayici::ekrani_isle(const yakalama::EkranGorunumu& ekran, bool ayni_boyut) {
    const uint32_t w = ekran.genislik;
    const uint32_t h = ekran.yukseklik;
    son_ekran_.resize(std::size_t{w} * h);
    const uint32_t sutunlar = karo_sayisi(w);
    const uint32_t satirlar = karo_sayisi(h);
    const std::size_t karo_adedi = std::size_t{sutunlar} * satirlar;
    ozetler_.resize(karo_adedi);
    tek_renk_.resize(karo_adedi);
    if (!ayni_boyut) degisti_.assign(karo_adedi, 1);
    // Tiles the source says are as in its last frame (which this planner
    // had) are not looked at: a small change costs its own area, not the
    // screen's.
    uint32_t r0 = 0, r1 = satirlar, c0 = 0, c1 = sutunlar;
    if (ayni_boyut && ekran.degisen) {
        const yakalama::Alan& a = *ekran.degisen;
        const uint32_t x1 = std::min(a.x1, w);
        const uint32_t y1 = std::min(a.y1, h);
        if (a.x0 >= x1 || a.y0 >= y1) return;
        c0 = a.x0 / karo_kenari;
        r0 = a.y0 / karo_kenari;
        c1 = static_cast<uint32_t>((uint64_t{x1} + karo_kenari - 1) / karo_kenari);
        r1 = static_cast<uint32_t>((uint64_t{y1} + karo_kenari - 1) / karo_kenari);
    }
    const uint8_t* kaynak = ekran.pikseller.data();
    Piksel* hedef = son_ekran_.data();
    // Work is split by bands of tile rows: each worker converts its band and
    // digests its tiles while the band is still in cache. After a size
    // change the copy is new and unwritten, so the workers also touch its
    // memory first, in parallel (a single thread zeroing 8 MB of fresh
    // pages costs tens of milliseconds in a virtual machine). With the size
    // unchanged, each pixel is compared with the one it replaces (the line is
    // in cache for the store anyway), so a tile whose pixels all stayed the
    // same keeps its digest without hashing and is known to be unchanged.
    // A few tiles take less than handing them to workers.
    constexpr uint64_t tek_iplikle = 128;
    const unsigned iplik = uint64_t{r1 - r0} * (c1 - c0) <= tek_iplikle ? 1 : is_parcacigi_;
    karo::ic::parcalara_bol(r1 - r0, iplik, [&](std::size_t bas, std::size_t son) {
        std::vector<uint8_t> degisen(sutunlar);
        for (std::size_t r = r0 + bas; r < r0 + son; ++r) {
            const std::size_t y0 = r * karo_kenari;
            const std::size_t y1 = std::min<std::size_t>(h, y0 + karo_kenari);
            std::fill(degisen.begin(), degisen.end(), ayni_boyut ? 0 : 1);
            for (std::size_t y = y0; y < y1; ++y) {
                const std::size_t satir = y * w;
                for (uint32_t c = c0; c < c1; ++c) {
                    const std::size_t x0 = std::size_t{c} * karo_kenari;
                    const std::size_t n = std::min<std::size_t>(w, x0 + karo_kenari) - x0;
                    const uint8_t* k = kaynak + 4 * (satir + x0);
                    Piksel* p = hedef + satir + x0;
                    if (!ayni_boyut) {
                        parcayi_yaz(k, p, n);
                    } else if (parca_farkli_mi(k, p, n)) {
                        // The tile's rows above were equal and are not
                        // written, the rows below not yet: the mirror takes
                        // over the tile's old pixels before the first write.
                        if (!degisen[c]) aynayi_ayir(r * sutunlar + c);
                        degisen[c] = 1;
                        parcayi_yaz(k, p, n);
                    }
                }
            }
            for (uint32_t c = c0; c < c1; ++c) {
                if (!degisen[c]) continue;
                const std::size_t i = r * sutunlar + c;
                degisti_[i] = 1;
                const std::size_t x0 = std::size_t{c} * karo_kenari;
                const std::size_t tw = std::min<std::size_t>(karo_kenari, w - x0);
                ozetler_[i] = ozet_hesapla(hedef + y0 * w + x0, w, tw, y1 - y0);
                tek_renk_[i] = tek_renkli_mi(hedef + y0 * w + x0, w, tw, y1 - y0) ? 1 : 0;
            }
        }
    });
}

void KaroKodlayici::ekran(const yakalama::EkranGorunumu& ekran, Zaman simdi) {
    aynayi_denetle();
    const uint32_t w = ekran.genislik;
    const uint32_t h = ekran.yukseklik;
    if (ekran.pikseller.size() != std::size_t{w} * h * 4) {
        throw Hata("ekran boyutu piksellerle tutmuyor");
    }
    const bool boyut_degisti = !kare_var_ || w != ayna_genislik_ || h != ayna_yuksekligi_ ||
                               son_ekran_.size() != std::size_t{w} * h;
    // A new size gives the mirror a black picture: every tile of one colour.
    if (boyut_degisti) {
        ayna_.clear();
        ayna_.resize(std::size_t{karo_sayisi(w)} * karo_sayisi(h));
        ayna_genislik_ = w;
        ayna_yuksekligi_ = h;
    }
    ekrani_isle(ekran, !boyut_degisti);
    kare_var_ = true;

    const std::size_t karo_adedi = ozetler_.size();
    if (boyut_degisti) {
        bilinen_.assign(karo_adedi, bilinmiyor);
        KaroDurumu ilk;
        ilk.degisme = simdi;
        ilk.bekleme = simdi;
        ilk.kirli = true;
        durumlar_.assign(karo_adedi, ilk);
        bekleyen_kopyalar_.clear();
        gonderilenler_.clear();
    }
    // Per strip of tile columns, the tile rows that changed in this frame or
    // still wait to be sent, from the first to the last: the search compares
    // the mirror with the frame, and a scroll moves rows within the area it
    // changes, so it looks there only and its cost follows the change rather
    // than the screen.
    const uint32_t sutunlar = karo_sayisi(w);
    pencereler_.assign(sutunlar, kaydirma::Pencere{h, 0});
    std::size_t degisen = 0;
    for (std::size_t i = 0; i < karo_adedi; ++i) {
        const bool yeni = ozetler_[i] != durumlar_[i].ozet;
        if (yeni) {
            durumlar_[i].ozet = ozetler_[i];
            durumlar_[i].degisme = simdi;
            ++degisen;
        }
        if (yeni || durumlar_[i].bekleme) {
            kaydirma::Pencere& p = pencereler_[i % sutunlar];
            const auto y0 = static_cast<uint32_t>(i / sutunlar) * karo_kenari;
            p.bas = std::min(p.bas, y0);
            p.son = std::max(p.son, std::min(h, y0 + karo_kenari));
        }
    }
    if (kaydirma_algila_ && !boyut_degisti && degisen >= kaydirma_esigi) kaydirmalari_uygula();
}

void KaroKodlayici::kaydirmalari_uygula() {
    const uint32_t w = ayna_genislik_;
    const uint32_t h = ayna_yuksekligi_;
    // One tile row more on each side: the rows a scroll brings in may come
    // from just beyond the tiles it changed.
    const uint32_t sutunlar = karo_sayisi(w);
    for (uint32_t c = 0; c < sutunlar; ++c) {
        kaydirma::Pencere& p = pencereler_[c];
        p = p.bas >= p.son ? kaydirma::Pencere{}
                           : kaydirma::Pencere{p.bas - std::min(p.bas, karo_kenari),
                                               std::min(h, p.son + karo_kenari)};
        // A window whose tiles are each of one colour in the new frame has
        // only rows of one colour in its strip (a strip is a tile column):
        // none can vote for a move or count in one, so the search would find
        // nothing there. A repainted screen of one colour costs no search.
        bool hepsi_tek_renk = p.bas < p.son;
        for (uint32_t r = p.bas / karo_kenari; hepsi_tek_renk && r * karo_kenari < p.son; ++r)
            hepsi_tek_renk = tek_renk_[std::size_t{r} * sutunlar + c] != 0;
        if (hepsi_tek_renk) p = kaydirma::Pencere{};
    }
    const kaydirma::SatirOkuyucu eski = [&](uint32_t y, uint32_t x0, uint32_t, Piksel* tampon) {
        const std::size_t i = std::size_t{y / karo_kenari} * sutunlar + x0 / karo_kenari;
        return ayna_satiri(i, y % karo_kenari, tampon);
    };
    auto kopyalar = kaydirma::bul(eski, son_ekran_, w, h, pencereler_, is_parcacigi_);
    for (const karo::Kopya& k : kopyalar) {
        bool kaynak_kirli = false;
        for (uint32_t i : dikdortgen_karolari(w, durumlar_.size(), k.kaynak_x, k.kaynak_y,
                                              k.genislik, k.yukseklik)) {
            kaynak_kirli = kaynak_kirli || durumlar_[i].kirli;
        }
        try {
            ayna_kopyala(k);
        } catch (const Hata&) {
            continue;  // a copy that does not fit the mirror is dropped
        }
        for (uint32_t i : dikdortgen_karolari(w, durumlar_.size(), k.hedef_x, k.hedef_y, k.genislik,
                                              k.yukseklik)) {
            bilinen_[i] = bilinmiyor;  // the mirror's tile changed
            KaroDurumu& d = durumlar_[i];
            d.gonderilen_ozet = 0;
            d.kalite = Kalite::Tam;
            d.kirli = d.kirli || kaynak_kirli;
        }
        bekleyen_kopyalar_.push_back(k);
    }
}

void KaroKodlayici::karo_alani(std::size_t indeks, uint32_t& x0, uint32_t& y0, uint32_t& tw,
                               uint32_t& th) const {
    const uint32_t sutunlar = karo_sayisi(ayna_genislik_);
    x0 = static_cast<uint32_t>(indeks % sutunlar) * karo_kenari;
    y0 = static_cast<uint32_t>(indeks / sutunlar) * karo_kenari;
    tw = std::min(karo_kenari, ayna_genislik_ - x0);
    th = std::min(karo_kenari, ayna_yuksekligi_ - y0);
}

const Piksel* KaroKodlayici::ayna_satiri(std::size_t indeks, uint32_t satir, Piksel* tampon) const {
    uint32_t x0, y0, tw, th;
    karo_alani(indeks, x0, y0, tw, th);
    const AynaKarosu& a = ayna_[indeks];
    switch (a.tur) {
        case AynaKarosu::Tur::Ekran:
            return son_ekran_.data() + std::size_t{y0 + satir} * ayna_genislik_ + x0;
        case AynaKarosu::Tur::Kendi:
            return a.pikseller.get() + std::size_t{satir} * tw;
        case AynaKarosu::Tur::Duz:
            break;
    }
    std::fill_n(tampon, tw, a.renk);
    return tampon;
}

void KaroKodlayici::aynayi_ayir(std::size_t indeks) {
    AynaKarosu& a = ayna_[indeks];
    if (a.tur != AynaKarosu::Tur::Ekran) return;
    uint32_t x0, y0, tw, th;
    karo_alani(indeks, x0, y0, tw, th);
    const Piksel* ilk = son_ekran_.data() + std::size_t{y0} * ayna_genislik_ + x0;
    const Piksel renk = ilk[0];
    bool duz = true;
    for (uint32_t y = 0; y < th && duz; ++y) {
        const Piksel* p = ilk + std::size_t{y} * ayna_genislik_;
        duz = std::all_of(p, p + tw, [renk](Piksel q) { return q == renk; });
    }
    if (duz) {
        a.tur = AynaKarosu::Tur::Duz;
        a.renk = renk;
        return;
    }
    a.pikseller = std::make_unique_for_overwrite<Piksel[]>(std::size_t{tw} * th);
    for (uint32_t y = 0; y < th; ++y)
        std::copy_n(ilk + std::size_t{y} * ayna_genislik_, tw,
                    a.pikseller.get() + std::size_t{y} * tw);
    a.tur = AynaKarosu::Tur::Kendi;
}

Piksel* KaroKodlayici::ayna_yazilir(std::size_t indeks) {
    AynaKarosu& a = ayna_[indeks];
    if (a.tur == AynaKarosu::Tur::Kendi) return a.pikseller.get();
    uint32_t x0, y0, tw, th;
    karo_alani(indeks, x0, y0, tw, th);
    auto p = std::make_unique_for_overwrite<Piksel[]>(std::size_t{tw} * th);
    for (uint32_t y = 0; y < th; ++y) {
        Piksel* satir = p.get() + std::size_t{y} * tw;
        std::copy_n(ayna_satiri(indeks, y, satir), tw, satir);
    }
    a.pikseller = std::move(p);
    a.tur = AynaKarosu::Tur::Kendi;
    return a.pikseller.get();
}

void KaroKodlayici::ayna_kopyala(const karo::Kopya& k) {
    const uint64_t w = ayna_genislik_, h = ayna_yuksekligi_;
    if (uint64_t{k.kaynak_x} + k.genislik > w || uint64_t{k.kaynak_y} + k.yukseklik > h ||
        uint64_t{k.hedef_x} + k.genislik > w || uint64_t{k.hedef_y} + k.yukseklik > h) {
        throw Hata("kopya ekran dışında");
    }
    if (k.yukseklik == 0 || k.genislik == 0) return;
    const uint32_t sutunlar = karo_sayisi(ayna_genislik_);
    std::vector<Piksel> satir(k.genislik);
    std::vector<Piksel> tampon(karo_kenari);
    // Row by row, each row read whole before it is written; rows moving
    // down go from the bottom up, so an overlapping source is read before
    // it is overwritten.
    const bool asagi = k.kaynak_y < k.hedef_y;
    for (uint32_t r = 0; r < k.yukseklik; ++r) {
        const uint32_t dy = asagi ? k.yukseklik - 1 - r : r;
        const uint32_t ky = k.kaynak_y + dy, hy = k.hedef_y + dy;
        for (uint32_t x = 0; x < k.genislik;) {
            const uint32_t sx = k.kaynak_x + x;
            const uint32_t n = std::min(k.genislik - x, karo_kenari - sx % karo_kenari);
            const std::size_t i = std::size_t{ky / karo_kenari} * sutunlar + sx / karo_kenari;
            std::copy_n(ayna_satiri(i, ky % karo_kenari, tampon.data()) + sx % karo_kenari, n,
                        satir.data() + x);
            x += n;
        }
        for (uint32_t x = 0; x < k.genislik;) {
            const uint32_t hx = k.hedef_x + x;
            const uint32_t n = std::min(k.genislik - x, karo_kenari - hx % karo_kenari);
            const std::size_t i = std::size_t{hy / karo_kenari} * sutunlar + hx / karo_kenari;
            uint32_t x0, y0, tw, th;
            karo_alani(i, x0, y0, tw, th);
            std::copy_n(satir.data() + x, n,
                        ayna_yazilir(i) + std::size_t{hy % karo_kenari} * tw + hx % karo_kenari);
            x += n;
        }
    }
}

bool KaroKodlayici::karo_ayni_mi(std::size_t indeks) const {
    const AynaKarosu& a = ayna_[indeks];
    if (a.tur == AynaKarosu::Tur::Ekran) return true;
    uint32_t x0, y0, tw, th;
    karo_alani(indeks, x0, y0, tw, th);
    const Piksel* ekran = son_ekran_.data() + std::size_t{y0} * ayna_genislik_ + x0;
    for (uint32_t y = 0; y < th; ++y) {
        const Piksel* e = ekran + std::size_t{y} * ayna_genislik_;
        if (a.tur == AynaKarosu::Tur::Duz) {
            if (!std::all_of(e, e + tw, [r = a.renk](Piksel p) { return p == r; })) return false;
        } else if (std::memcmp(e, a.pikseller.get() + std::size_t{y} * tw, tw * sizeof(Piksel)) !=
                   0) {
            return false;
        }
    }
    return true;
}

std::vector<Piksel> KaroKodlayici::ayna_resmi() const {
    std::vector<Piksel> resim(std::size_t{ayna_genislik_} * ayna_yuksekligi_);
    std::vector<Piksel> tampon(karo_kenari);
    for (std::size_t i = 0; i < ayna_.size(); ++i) {
        uint32_t x0, y0, tw, th;
        karo_alani(i, x0, y0, tw, th);
        for (uint32_t y = 0; y < th; ++y)
            std::copy_n(ayna_satiri(i, y, tampon.data()), tw,
                        resim.data() + std::size_t{y0 + y} * ayna_genislik_ + x0);
    }
    return resim;
}

void KaroKodlayici::aynaya_uygula(const karo::KaroGuncelleme& g) {
    if (g.genislik != ayna_genislik_ || g.yukseklik != ayna_yuksekligi_) {
        throw Hata("güncelleme tuvalle aynı boyutta değil");
    }
    // The tiles, their places and palettes are this planner's own, right by
    // construction; what can fail is what the writer ignores: the lossless
    // stream must hold exactly the payloads, and every JPEG strip decode,
    // as the viewer checks them.
    std::size_t yuk = 0;
    for (const karo::Karo& k : g.karolar) {
        const std::size_t i = std::size_t{k.satir} * karo_sayisi(ayna_genislik_) + k.sutun;
        uint32_t x0, y0, tw, th;
        karo_alani(i, x0, y0, tw, th);
        const std::size_t n = std::size_t{tw} * th;
        if (std::holds_alternative<karo::tur::Kayipsiz>(k.tur)) {
            yuk += 3 * n;
        } else if (const auto* p = std::get_if<karo::tur::Palet>(&k.tur)) {
            yuk += std::size_t{3} * p->renk_sayisi + (n * p->bit + 7) / 8;
        }
    }
    if (yuk > 0) {
        ZSTD_DCtx* z = zstd_cozucu_.get();
        ZSTD_DCtx_reset(z, ZSTD_reset_session_only);
        zstd_tamponu_.resize(64 * 1024);
        ZSTD_inBuffer giris{g.kayipsiz.data(), g.kayipsiz.size(), 0};
        std::size_t cikan = 0;
        std::size_t r = 1;
        while (r != 0) {
            ZSTD_outBuffer cikis{zstd_tamponu_.data(), zstd_tamponu_.size(), 0};
            r = ZSTD_decompressStream(z, &cikis, &giris);
            if (ZSTD_isError(r)) throw Hata(ZSTD_getErrorName(r));
            cikan += cikis.pos;
            if (cikis.pos == 0 && giris.pos == giris.size) break;  // the input ran out
        }
        if (cikan < yuk) throw Hata("kayıpsız veri eksik");
        if (cikan > yuk) throw Hata("kayıpsız veri fazla");
    }
    std::vector<karo::JpegGoruntu> seritler;
    seritler.reserve(g.jpeg_seritleri.size());
    for (const auto& s : g.jpeg_seritleri) seritler.push_back(karo::jpeg_coz(s));
    for (const karo::Karo& k : g.karolar) {
        const std::size_t i = std::size_t{k.satir} * karo_sayisi(ayna_genislik_) + k.sutun;
        const auto* j = std::get_if<karo::tur::Jpeg>(&k.tur);
        if (j == nullptr) {
            // Sent exactly: the viewer holds the frame's pixels.
            ayna_[i].pikseller.reset();
            ayna_[i].tur = AynaKarosu::Tur::Ekran;
            continue;
        }
        uint32_t x0, y0, tw, th;
        karo_alani(i, x0, y0, tw, th);
        if (j->serit >= seritler.size()) throw Hata("JPEG şeridi yok");
        const karo::JpegGoruntu& s = seritler[j->serit];
        if (s.yukseklik < th || s.genislik < std::size_t{j->hucre} * karo_kenari + tw)
            throw Hata("JPEG hücresi şeridin dışında");
        Piksel* hedef = ayna_yazilir(i);
        for (uint32_t y = 0; y < th; ++y)
            std::copy_n(s.pikseller.data() + std::size_t{y} * s.genislik +
                            std::size_t{j->hucre} * karo_kenari,
                        tw, hedef + std::size_t{y} * tw);
    }
}

void KaroKodlayici::karolari_karsilastir() {
    // Every tile that is not kirli is compared with the mirror, whatever its
    // digest says: a digest that stayed the same proves nothing about the
    // pixels. A tile found equal (or different) before is still so when
    // neither side changed since, which both sides track exactly: `ekran`
    // compares each pixel with the one it replaces, and every write into the
    // mirror makes bilinen_ unknown. So a tile the viewer holds as JPEG is
    // not compared again frame after frame. The comparison stops at the
    // first differing row; many tiles are shared out among the planner's
    // workers.
    esitler_.assign(durumlar_.size(), 0);
    karsilastirilacak_.clear();
    for (std::size_t i = 0; i < durumlar_.size(); ++i) {
        if (durumlar_[i].kirli) continue;
        if (bilinen_[i] == bilinmiyor || degisti_[i]) {
            karsilastirilacak_.push_back(static_cast<uint32_t>(i));
        } else {
            esitler_[i] = bilinen_[i] == esit_bulundu ? 1 : 0;
        }
        degisti_[i] = 0;
    }
    // A few tiles (typing, a blinking cursor) are compared on this thread:
    // waking workers would cost more than the comparison.
    const unsigned t = karsilastirilacak_.size() < az_karo ? 1 : is_parcacigi_;
    karo::ic::parcalara_bol(karsilastirilacak_.size(), t, [&](std::size_t bas, std::size_t son) {
        for (std::size_t k = bas; k < son; ++k) {
            const uint32_t i = karsilastirilacak_[k];
            const bool ayni = karo_ayni_mi(i);
            esitler_[i] = ayni ? 1 : 0;
            bilinen_[i] = ayni ? esit_bulundu : farkli_bulundu;
        }
    });
}

void KaroKodlayici::karoyu_kopyala(std::size_t indeks, Piksel* hedef, uint32_t& tw,
                                   uint32_t& th) const {
    const uint32_t w = ayna_genislik_;
    const uint32_t sutunlar = karo_sayisi(w);
    const uint32_t x0 = static_cast<uint32_t>(indeks % sutunlar) * karo_kenari;
    const uint32_t y0 = static_cast<uint32_t>(indeks / sutunlar) * karo_kenari;
    tw = std::min(karo_kenari, w - x0);
    th = std::min(karo_kenari, ayna_yuksekligi_ - y0);
    for (uint32_t y = 0; y < th; ++y) {
        std::copy_n(son_ekran_.data() + std::size_t{y0 + y} * w + x0, tw,
                    hedef + std::size_t{y} * tw);
    }
}

void KaroKodlayici::hazirla(std::span<const Is> isler, std::span<Hazirlik> sonuclar) {
    // A tile the digest pass found to be of one colour encodes as that
    // colour (what kodla finds first): no copy, no scan and no hand-off to
    // a worker. A screen repainted in one colour is planned on this thread.
    const uint32_t w = ayna_genislik_;
    const uint32_t sutunlar = karo_sayisi(w);
    kodlanacak_.clear();
    for (std::size_t k = 0; k < isler.size(); ++k) {
        const uint32_t i = isler[k].indeks;
        if (isler[k].incelt || !tek_renk_[i]) {
            kodlanacak_.push_back(k);
            continue;
        }
        const std::size_t ilk =
            std::size_t{i / sutunlar} * karo_kenari * w + std::size_t{i % sutunlar} * karo_kenari;
        sonuclar[k].sonuc = karo::sonuc::Duz{son_ekran_[ilk]};
    }
    // Each thread encodes the shares of tiles it claims with its own
    // encoder resources and tile buffer. Encoding a tile depends on nothing
    // but its pixels, so the results, and the update built from them in
    // order, are the same for any number of workers.
    // A share of a few tiles is not worth the hand-off to another thread.
    const unsigned t = std::clamp<unsigned>(
        static_cast<unsigned>(kodlanacak_.size() / az_karo_parcasi), 1, is_parcacigi_);
    while (baglamlar_.size() < t) baglamlar_.emplace_back();
    karo::ic::parcalara_bol(
        kodlanacak_.size(), t, [&](std::size_t bas, std::size_t son, std::size_t katilimci) {
            Isci& isci = baglamlar_[katilimci];
            for (std::size_t j = bas; j < son; ++j) {
                const std::size_t k = kodlanacak_[j];
                uint32_t tw = 0;
                uint32_t th = 0;
                karoyu_kopyala(isler[k].indeks, isci.tampon.data(), tw, th);
                const std::span<const Piksel> p(isci.tampon.data(), std::size_t{tw} * th);
                if (isler[k].incelt) {
                    sonuclar[k].jpeg90 =
                        karo::jpeg_boyutu(p, tw, th, karo::jpeg_kalite_yuksek, isci.baglam);
                } else {
                    sonuclar[k].sonuc = karo::kodla(p, tw, th, isci.baglam);
                }
            }
        });
}

std::optional<karo::KaroGuncelleme> KaroKodlayici::guncelleme_ertele(uint32_t numara,
                                                                     std::size_t butce,
                                                                     Zaman simdi) {
    aynayi_denetle();
    if (durumlar_.empty()) return std::nullopt;
    karolari_karsilastir();
    std::vector<Sira> gonderilecek;
    std::vector<Sira> inceltilecek;
    for (std::size_t i = 0; i < durumlar_.size(); ++i) {
        KaroDurumu& d = durumlar_[i];
        const auto indeks = static_cast<uint32_t>(i);
        if (d.kirli) {
            if (!d.bekleme) d.bekleme = simdi;
            gonderilecek.emplace_back(*d.bekleme, indeks);
        } else if (esitler_[i] != 0) {
            d.kalite = Kalite::Tam;
            d.gonderilen_ozet = d.ozet;
            d.bekleme.reset();
        } else if (d.kalite != Kalite::Tam && d.gonderilen_ozet == d.ozet) {
            // The viewer holds a JPEG of the current content.
            if (d.kalite == Kalite::Jpeg70 && simdi >= d.degisme &&
                simdi - d.degisme >= inceltme_suresi) {
                inceltilecek.emplace_back(d.degisme, indeks);
            }
        } else {
            if (!d.bekleme) d.bekleme = simdi;
            gonderilecek.emplace_back(*d.bekleme, indeks);
        }
    }
    if (gonderilecek.empty() && inceltilecek.empty() && bekleyen_kopyalar_.empty()) {
        return std::nullopt;
    }
    std::sort(gonderilecek.begin(), gonderilecek.end());
    std::sort(inceltilecek.begin(), inceltilecek.end());

    std::vector<Is> isler;
    isler.reserve(gonderilecek.size() + inceltilecek.size());
    for (const Sira& s : gonderilecek) isler.push_back({s.second, false});
    for (const Sira& s : inceltilecek) isler.push_back({s.second, true});

    const uint32_t w = ayna_genislik_;
    const uint32_t sutunlar = karo_sayisi(w);
    auto yazici = karo::GuncellemeYazici::yeni(w, ayna_yuksekligi_,
                                               std::exchange(bekleyen_kopyalar_, {}), baglam_);
    std::vector<uint32_t> gidenler;
    // The tile that `yazici` takes next, once encoded; false when the budget
    // is spent. The first tile always goes.
    auto al = [&](const Is& is, Hazirlik& h) {
        if (!gidenler.empty() && yazici.tahmini_boyut() >= butce) return false;
        const auto sutun = static_cast<uint16_t>(is.indeks % sutunlar);
        const auto satir = static_cast<uint16_t>(is.indeks / sutunlar);
        auto jpeg = [&](int liste, std::size_t tahmin) {
            uint32_t tw = 0;
            uint32_t th = 0;
            karoyu_kopyala(is.indeks, tampon_.data(), tw, th);
            yazici.jpeg(sutun, satir, std::span<const Piksel>(tampon_.data(), std::size_t{tw} * th),
                        tw, th, liste, tahmin);
        };
        Kalite kalite = Kalite::Tam;
        if (is.incelt) {
            jpeg(1, h.jpeg90);
            kalite = Kalite::Jpeg90;
        } else if (auto* d = std::get_if<karo::sonuc::Duz>(&h.sonuc)) {
            yazici.duz(sutun, satir, d->renk);
        } else if (auto* v = std::get_if<karo::sonuc::Veri>(&h.sonuc)) {
            yazici.veri(sutun, satir, v->yuk, v->tur);
        } else {
            jpeg(0, std::get<karo::sonuc::Jpeg>(h.sonuc).tahmin);
            kalite = Kalite::Jpeg70;
        }
        KaroDurumu& d = durumlar_[is.indeks];
        d.kirli = false;
        d.bekleme.reset();
        d.gonderilen_ozet = d.ozet;
        d.kalite = kalite;
        bilinen_[is.indeks] = bilinmiyor;  // the mirror's tile is about to change
        gidenler.push_back(is.indeks);
        return true;
    };
    // Tiles are encoded ahead in batches that double in size, so that a small
    // budget wastes little work on tiles that do not fit and an unbounded one
    // keeps every worker busy; one worker encodes tile by tile.
    std::vector<Hazirlik> hazir;
    std::size_t parti = is_parcacigi_ > 1 ? 2 * std::size_t{is_parcacigi_} : 1;
    for (std::size_t bas = 0; bas < isler.size(); parti *= 2) {
        const std::size_t son = std::min(isler.size(), bas + parti);
        hazir.assign(son - bas, Hazirlik{});
        hazirla(std::span<const Is>(isler).subspan(bas, son - bas), hazir);
        std::size_t k = bas;
        while (k < son && al(isler[k], hazir[k - bas])) ++k;
        if (k < son) break;
        bas = son;
    }

    karo::KaroGuncelleme g = yazici.bitir();
    if (gonderilenler_.size() >= azami_gonderilen) gonderilenler_.pop_front();
    gonderilenler_.push_back(Gonderilen{std::move(gidenler), g.kopyalar, numara, false});
    ayna_bekliyor_ = true;
    return g;
}

void KaroKodlayici::ayna_guncelle(const karo::KaroGuncelleme& g, Zaman simdi) {
    if (!ayna_bekliyor_) throw Hata("aynaya uygulanacak güncelleme yok");
    ayna_bekliyor_ = false;
    try {
        aynaya_uygula(g);
    } catch (const Hata&) {
        hepsini_kirlet(simdi);  // the viewer would fail alike: send everything again
    }
}

std::optional<karo::KaroGuncelleme> KaroKodlayici::guncelleme(uint32_t numara, std::size_t butce,
                                                              Zaman simdi) {
    auto g = guncelleme_ertele(numara, butce, simdi);
    if (g) ayna_guncelle(*g, simdi);
    return g;
}

void KaroKodlayici::aynayi_denetle() const {
    if (ayna_bekliyor_) throw Hata("son güncelleme aynaya uygulanmadı");
}

void KaroKodlayici::hepsini_kirlet(Zaman simdi) {
    std::fill(bilinen_.begin(), bilinen_.end(), bilinmiyor);  // the mirror is unknown now
    for (KaroDurumu& d : durumlar_) {
        d.kirli = true;
        if (!d.bekleme) d.bekleme = simdi;
    }
}

void KaroKodlayici::kirlet(std::span<const uint32_t> karolar, Zaman simdi) {
    for (uint32_t i : karolar) {
        if (i >= durumlar_.size()) continue;
        durumlar_[i].kirli = true;
        if (!durumlar_[i].bekleme) durumlar_[i].bekleme = simdi;
    }
}

void KaroKodlayici::kuyrugu_temizle() {
    while (!gonderilenler_.empty() && gonderilenler_.front().alindi) gonderilenler_.pop_front();
}

void KaroKodlayici::kayboldu(uint32_t numara, Zaman simdi) {
    aynayi_denetle();
    auto kayit = std::find_if(gonderilenler_.begin(), gonderilenler_.end(),
                              [numara](const Gonderilen& g) { return g.numara == numara; });
    if (kayit == gonderilenler_.end()) return;
    kirlet(kayit->karolar, simdi);
    // Content on the viewer may rest on the lost copies: every tile a copy
    // wrote into from this update on is sent again.
    const uint32_t w = ayna_genislik_;
    auto kopya_hedefleri = [&](std::span<const karo::Kopya> kopyalar) {
        for (const karo::Kopya& k : kopyalar) {
            kirlet(dikdortgen_karolari(w, durumlar_.size(), k.hedef_x, k.hedef_y, k.genislik,
                                       k.yukseklik),
                   simdi);
        }
    };
    for (auto it = kayit; it != gonderilenler_.end(); ++it) kopya_hedefleri(it->kopyalar);
    kopya_hedefleri(bekleyen_kopyalar_);
    gonderilenler_.erase(kayit);
    kuyrugu_temizle();
}

void KaroKodlayici::onaylandi(uint32_t numara) {
    aynayi_denetle();
    auto kayit = std::find_if(gonderilenler_.begin(), gonderilenler_.end(),
                              [numara](const Gonderilen& g) { return g.numara == numara; });
    if (kayit != gonderilenler_.end()) kayit->alindi = true;
    kuyrugu_temizle();
}

}  // namespace cekirdek::karo_plan
