/*
 * Turns screen tiles into their cheapest form and gathers them into one update. kodla picks, per
 * tile, a single colour, a packed palette, residual planes or JPEG; its caller hands the result to
 * the matching GuncellemeYazici method. Palette and plane payloads enter one zstd stream at once,
 * while JPEG tiles wait as padded cells until bitir joins them into strips. Encoding and writing
 * share a KodlamaBaglami, whose buffers are overwritten by each use, so one context serves one
 * thread and one live writer at a time. Size measuring has its own zstd context, so kodla may run
 * between two writes.
 */
#include "cekirdek/karo.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cekirdek/hata.h"
#include "karo_ic.h"

namespace cekirdek::karo {

namespace {

constexpr int zstd_seviyesi = 1;
constexpr uint32_t bos_yuva = 0xFFFFFFFF;  // never a pixel: marks empty slots
// Four times azami_palet, so at least 768 slots stay empty and a probe always ends. Must match the
// 10 bits the hash leaves.
constexpr std::size_t palet_yuva_sayisi = 1024;
constexpr uint32_t palet_karma_carpani = 0x9E3779B1;
constexpr int palet_karma_kaydirma = 22;  // 32-bit product down to 10 bits
constexpr std::size_t azami_palet = 256;
// Fixed part of the size estimate of an update, and per tile and copy.
constexpr std::size_t tahmin_taban = 32;
constexpr std::size_t tahmin_karo = 4;
constexpr std::size_t tahmin_kopya = 12;

// Only widths that divide 8 are used, so no index straddles two bytes: 5 colours take 4 bits, 17
// take 8.
uint8_t palet_biti(std::size_t renk_sayisi) {
    if (renk_sayisi <= 2) return 1;
    if (renk_sayisi <= 4) return 2;
    if (renk_sayisi <= 16) return 4;
    return 8;
}

// The product is taken in size_t, so large sides do not wrap in 32 bits. Rejecting zero lets
// callers read the first pixel and compute side - 1.
void boyut_denetle(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik) {
    if (genislik == 0 || yukseklik == 0 || pikseller.size() != std::size_t{genislik} * yukseklik) {
        throw Hata("karo boyutu piksellerle tutmuyor");
    }
}

// Tries to build a palette of at most 256 colours. On success fills `palet`
// and `indeksler` (one per pixel) and returns true.
bool palet_kur(std::span<const Piksel> pikseller, std::vector<Piksel>& palet,
               std::vector<uint8_t>& indeksler) {
    std::array<uint32_t, palet_yuva_sayisi> yuvalar;
    // Left unfilled: an entry is read only after its slot in yuvalar has been taken.
    std::array<uint8_t, palet_yuva_sayisi> yuva_indeksi;
    yuvalar.fill(bos_yuva);
    palet.clear();
    indeksler.resize(pikseller.size());
    // Starts as the marker, which no accepted pixel equals, so the first pixel always goes through
    // the table. Later, runs of one colour skip the lookup.
    uint32_t onceki = bos_yuva;
    uint8_t onceki_indeks = 0;
    for (std::size_t i = 0; i < pikseller.size(); ++i) {
        const Piksel p = pikseller[i];
        if (p == bos_yuva) return false;  // not a pixel; the lossless path copes
        if (p != onceki) {
            // The product wraps at 32 bits and its top 10 bits are the slot: p = 1 gives
            // 0x9E3779B1 >> 22 = 632.
            std::size_t yuva = (p * palet_karma_carpani) >> palet_karma_kaydirma;
            while (yuvalar[yuva] != p && yuvalar[yuva] != bos_yuva) {
                yuva = (yuva + 1) % palet_yuva_sayisi;
            }
            if (yuvalar[yuva] == bos_yuva) {
                // The 257th distinct colour ends the attempt before it is stored, so indices stay
                // within 0 to 255. The vectors are then left half filled and must not be used.
                if (palet.size() == azami_palet) return false;
                yuvalar[yuva] = p;
                yuva_indeksi[yuva] = static_cast<uint8_t>(palet.size());
                palet.push_back(p);
            }
            onceki = p;
            onceki_indeks = yuva_indeksi[yuva];
        }
        indeksler[i] = onceki_indeks;
    }
    return true;
}

// Lays out the palette at three bytes a colour, then the packed indices. 3 colours and 10 indices
// of 2 bits take 9 + (20 + 7) / 8 = 12 bytes.
Baytlar palet_yuku(const std::vector<Piksel>& palet, std::span<const uint8_t> indeksler,
                   uint8_t bit) {
    const std::size_t n = indeksler.size();
    // The zero fill matters: indices are ORed into their bytes below.
    Baytlar yuk(palet.size() * 3 + (n * bit + 7) / 8, 0);
    std::size_t k = 0;
    for (Piksel renk : palet) {
        yuk[k++] = static_cast<uint8_t>(renk);
        yuk[k++] = static_cast<uint8_t>(renk >> 8);
        yuk[k++] = static_cast<uint8_t>(renk >> 16);
    }
    uint8_t* dizin = yuk.data() + k;
    if (bit == 8) {
        std::memcpy(dizin, indeksler.data(), n);
        return yuk;
    }
    // Most significant bit first: index i sits at bit position i * bit.
    const unsigned bayt_basina = 8 / bit;
    for (std::size_t i = 0; i < n; ++i) {
        // With 2 bits, index 5 falls in byte 1 at konum 2 and is shifted left by 8 - 2 - 2 = 4.
        const unsigned konum = static_cast<unsigned>(i % bayt_basina) * bit;
        dizin[i / bayt_basina] |= static_cast<uint8_t>(indeksler[i] << (8 - bit - konum));
    }
    return yuk;
}

// Residual planes: each byte minus the same plane's byte of the pixel to the
// left (above in the first column, 0 for the first pixel), modulo 256.
void kayipsiz_duzlemler(std::span<const Piksel> p, uint32_t w, uint32_t h, uint8_t* cikti) {
    // The three planes lie back to back, so `cikti` needs room for 3 * w * h bytes.
    const std::size_t n = std::size_t{w} * h;
    uint8_t* d0 = cikti;
    uint8_t* d1 = cikti + n;
    uint8_t* d2 = cikti + 2 * n;
    for (uint32_t y = 0; y < h; ++y) {
        const Piksel* satir = p.data() + std::size_t{y} * w;
        const std::size_t taban = std::size_t{y} * w;
        // Row 0 has no row above; the test keeps the read inside the tile.
        Piksel tahmin = y == 0 ? 0 : satir[-static_cast<std::ptrdiff_t>(w)];
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t r = ic::bayt_cikar(satir[x], tahmin);
            d0[taban + x] = static_cast<uint8_t>(r);
            d1[taban + x] = static_cast<uint8_t>(r >> 8);
            d2[taban + x] = static_cast<uint8_t>(r >> 16);
            tahmin = satir[x];
        }
    }
}

}  // namespace

// ---- Context ----

KodlamaBaglami::KodlamaBaglami() : ic_(std::make_unique<Ic>()) {}
// Defined here, where Ic is a complete type, as destroying the unique_ptr requires.
KodlamaBaglami::~KodlamaBaglami() = default;
KodlamaBaglami::KodlamaBaglami(KodlamaBaglami&&) noexcept = default;
KodlamaBaglami& KodlamaBaglami::operator=(KodlamaBaglami&&) noexcept = default;

KodlamaBaglami::Ic::Ic()
    : olcum(ZSTD_createCCtx()), akis(ZSTD_createCCtx()), jpeg(tjInitCompress()) {
    if (!olcum || !akis) throw Hata("zstd kurulamadı");
    if (!jpeg) throw Hata("JPEG kurulamadı");
}

KodlamaBaglami::Ic::~Ic() {
    ZSTD_freeCCtx(olcum);
    ZSTD_freeCCtx(akis);
    if (jpeg) tjDestroy(jpeg);
    // The buffer comes from tjAlloc and has to go back through tjFree.
    if (jpeg_tampon) tjFree(jpeg_tampon);
}

std::size_t KodlamaBaglami::Ic::jpeg_sikistir(std::span<const Piksel> pikseller, uint32_t genislik,
                                              uint32_t yukseklik, int kalite) {
    // Below the high quality, colour is stored at half resolution in both directions; from it
    // upwards, at full resolution.
    const int ornekleme = kalite < jpeg_kalite_yuksek ? TJSAMP_420 : TJSAMP_444;
    const unsigned long gerekli =
        tjBufSize(static_cast<int>(genislik), static_cast<int>(yukseklik), ornekleme);
    if (gerekli == static_cast<unsigned long>(-1)) return 0;
    // The buffer only grows. A failed allocation sets the capacity to 0, so the next call tries
    // again.
    if (jpeg_kapasite < gerekli) {
        if (jpeg_tampon) tjFree(jpeg_tampon);
        jpeg_tampon = tjAlloc(static_cast<int>(gerekli));
        jpeg_kapasite = jpeg_tampon ? gerekli : 0;
        if (!jpeg_tampon) return 0;
    }
    // Goes in as the buffer's size and comes back as the JPEG's length. TJFLAG_NOREALLOC keeps the
    // library from replacing the buffer, which tjBufSize made large enough for the worst case.
    unsigned long boyut = jpeg_kapasite;
    // The pixels are read as they lie in memory (B, G, R, unused), so no
    // conversion pass is needed.
    const int sonuc = tjCompress2(
        jpeg, reinterpret_cast<const unsigned char*>(pikseller.data()), static_cast<int>(genislik),
        static_cast<int>(genislik * sizeof(Piksel)), static_cast<int>(yukseklik), TJPF_BGRX,
        &jpeg_tampon, &boyut, ornekleme, kalite, TJFLAG_NOREALLOC);
    return sonuc == 0 ? boyut : 0;
}

// ---- Encoding one tile ----

KodlamaSonucu kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                    KodlamaBaglami& baglam) {
    boyut_denetle(pikseller, genislik, yukseklik);
    const Piksel ilk = pikseller[0];
    // The cheap forms are tried first; only a tile with too many colours for a palette pays for a
    // trial compression.
    if (std::all_of(pikseller.begin(), pikseller.end(), [ilk](Piksel p) { return p == ilk; })) {
        return sonuc::Duz{ilk};
    }
    auto& ic = baglam.ic();
    if (palet_kur(pikseller, ic.palet, ic.indeksler)) {
        const uint8_t bit = palet_biti(ic.palet.size());
        // The payload is returned unpacked by zstd, since `veri` compresses it in the update's
        // stream. The count needs 16 bits because 256 is possible.
        return sonuc::Veri{palet_yuku(ic.palet, ic.indeksler, bit),
                           tur::Palet{static_cast<uint16_t>(ic.palet.size()), bit}};
    }
    Baytlar duzlemler = kayipsiz_yuku(pikseller, genislik, yukseklik);
    ic.olcum_tamponu.resize(ZSTD_compressBound(duzlemler.size()));
    const std::size_t z =
        ZSTD_compressCCtx(ic.olcum, ic.olcum_tamponu.data(), ic.olcum_tamponu.size(),
                          duzlemler.data(), duzlemler.size(), zstd_seviyesi);
    // If measuring fails, the raw size of three bytes a pixel stands in for the compressed one.
    const std::size_t s = ZSTD_isError(z) ? duzlemler.size() : z;
    if (jpeg_denenir_mi(s)) {
        const std::size_t j = ic.jpeg_sikistir(pikseller, genislik, yukseklik, jpeg_kalite_dusuk);
        // Only the length is kept, as an estimate: the writer encodes the tile again as part of a
        // strip.
        if (jpeg_kazanir_mi(s, j)) return sonuc::Jpeg{j};
    }
    return sonuc::Veri{std::move(duzlemler), tur::Kayipsiz{}};
}

Baytlar kayipsiz_yuku(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik) {
    boyut_denetle(pikseller, genislik, yukseklik);
    Baytlar yuk(3 * pikseller.size());
    kayipsiz_duzlemler(pikseller, genislik, yukseklik, yuk.data());
    return yuk;
}

// Builds and frees a whole context per call; for many tiles, pass one in.
KodlamaSonucu kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik) {
    KodlamaBaglami baglam;
    return kodla(pikseller, genislik, yukseklik, baglam);
}

std::size_t jpeg_boyutu(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                        int kalite, KodlamaBaglami& baglam) {
    boyut_denetle(pikseller, genislik, yukseklik);
    return baglam.ic().jpeg_sikistir(pikseller, genislik, yukseklik, kalite);
}

Baytlar jpeg_kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                   int kalite, KodlamaBaglami& baglam) {
    const std::size_t boyut = jpeg_boyutu(pikseller, genislik, yukseklik, kalite, baglam);
    // Read after the compression, which may have moved the buffer. The bytes are copied out
    // because the next JPEG on this context overwrites them.
    const uint8_t* bas = baglam.ic().jpeg_tampon;
    return boyut == 0 ? Baytlar{} : Baytlar(bas, bas + boyut);
}

Baytlar jpeg_kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                   int kalite) {
    KodlamaBaglami baglam;
    return jpeg_kodla(pikseller, genislik, yukseklik, kalite, baglam);
}

// ---- The update writer ----

GuncellemeYazici::GuncellemeYazici(uint32_t genislik, uint32_t yukseklik,
                                   std::vector<Kopya> kopyalar, KodlamaBaglami* baglam,
                                   std::unique_ptr<KodlamaBaglami> kendi)
    : kendi_baglami_(std::move(kendi)), baglam_(baglam ? baglam : kendi_baglami_.get()) {
    guncelleme_.genislik = genislik;
    guncelleme_.yukseklik = yukseklik;
    guncelleme_.kopyalar = std::move(kopyalar);
    ZSTD_CCtx* akis = baglam_->ic().akis;
    // Drops any frame an earlier writer left unfinished on this context, along with its
    // parameters; the level must therefore be set after it.
    ZSTD_CCtx_reset(akis, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(akis, ZSTD_c_compressionLevel, zstd_seviyesi);
}

GuncellemeYazici GuncellemeYazici::yeni(uint32_t genislik, uint32_t yukseklik,
                                        std::vector<Kopya> kopyalar, KodlamaBaglami& baglam) {
    return GuncellemeYazici(genislik, yukseklik, std::move(kopyalar), &baglam, nullptr);
}

GuncellemeYazici GuncellemeYazici::yeni(uint32_t genislik, uint32_t yukseklik,
                                        std::vector<Kopya> kopyalar) {
    return GuncellemeYazici(genislik, yukseklik, std::move(kopyalar), nullptr,
                            std::make_unique<KodlamaBaglami>());
}

// A moved writer keeps a valid baglam_: its own context lives on the heap and only the owning
// pointer moves.
GuncellemeYazici::GuncellemeYazici(GuncellemeYazici&&) noexcept = default;
GuncellemeYazici& GuncellemeYazici::operator=(GuncellemeYazici&&) noexcept = default;
GuncellemeYazici::~GuncellemeYazici() = default;

void GuncellemeYazici::duz(uint16_t sutun, uint16_t satir, Piksel renk) {
    guncelleme_.karolar.push_back(Karo{sutun, satir, tur::Duz{renk}});
}

void GuncellemeYazici::veri(uint16_t sutun, uint16_t satir, std::span<const uint8_t> yuk,
                            const KaroTuru& tur) {
    // Payloads follow one another in call order, the same order as their tile records. Flushing
    // each one makes the stream's length current for tahmini_boyut.
    ic::akisa_yaz(baglam_->ic().akis, yuk, ZSTD_e_flush, sikistirilmis_);
    guncelleme_.karolar.push_back(Karo{sutun, satir, tur});
    // Tells bitir that there is a frame to end; without payloads the update carries no stream.
    veri_var_ = true;
}

void GuncellemeYazici::jpeg(uint16_t sutun, uint16_t satir, std::span<const Piksel> pikseller,
                            uint32_t genislik, uint32_t yukseklik, int liste, std::size_t tahmin) {
    boyut_denetle(pikseller, genislik, yukseklik);
    // Taken before the tile record is pushed, so the current size is that record's index.
    Hucre hucre{guncelleme_.karolar.size(), std::vector<Piksel>(karo_piksel)};
    // Edge replication: cell pixel (x, y) is tile pixel (min(x, w-1), min(y, h-1)).
    for (uint32_t y = 0; y < karo_kenari; ++y) {
        const Piksel* kaynak =
            pikseller.data() + std::size_t{std::min(y, yukseklik - 1)} * genislik;
        Piksel* hedef = hucre.pikseller.data() + std::size_t{y} * karo_kenari;
        // A 40 x 20 tile in a 64 x 64 cell repeats column 39 to the right and row 19 downwards,
        // which avoids a hard edge that would cost JPEG bytes.
        const uint32_t w = std::min(genislik, karo_kenari);
        std::copy(kaynak, kaynak + w, hedef);
        std::fill(hedef + w, hedef + karo_kenari, kaynak[w - 1]);
    }
    hucreler_[liste == 0 ? 0 : 1].push_back(std::move(hucre));
    // Strip and cell numbers are placeholders until seritleri_kodla knows them.
    guncelleme_.karolar.push_back(Karo{sutun, satir, tur::Jpeg{0, 0}});
    jpeg_tahmini_ += tahmin;
}

// JPEG tiles count by their callers' estimates. 10 tiles, 1 copy and 500 stream bytes give 32 + 40
// + 12 + 500 = 584.
std::size_t GuncellemeYazici::tahmini_boyut() const {
    return tahmin_taban + tahmin_karo * guncelleme_.karolar.size() +
           tahmin_kopya * guncelleme_.kopyalar.size() + sikistirilmis_.size() + jpeg_tahmini_;
}

// Cuts the cells into strips of at most serit_azami_hucre, the last holding the remainder, and
// writes each cell's final place into its tile record.
void GuncellemeYazici::seritleri_kodla(std::vector<Hucre>& hucreler, int kalite) {
    for (std::size_t bas = 0; bas < hucreler.size(); bas += serit_azami_hucre) {
        const std::size_t k = std::min(serit_azami_hucre, hucreler.size() - bas);
        const std::size_t serit_genisligi = k * karo_kenari;
        std::vector<Piksel> goruntu(serit_genisligi * karo_kenari);
        const auto serit_no = static_cast<uint16_t>(guncelleme_.jpeg_seritleri.size());
        for (std::size_t c = 0; c < k; ++c) {
            const Hucre& hucre = hucreler[bas + c];
            for (uint32_t y = 0; y < karo_kenari; ++y) {
                // In a strip of 3 cells of 64 pixels, row 2 of cell 1 starts at 2 * 192 + 64 =
                // 448.
                std::copy_n(hucre.pikseller.data() + std::size_t{y} * karo_kenari, karo_kenari,
                            goruntu.data() + y * serit_genisligi + c * karo_kenari);
            }
            guncelleme_.karolar[hucre.karo_indeksi].tur =
                tur::Jpeg{serit_no, static_cast<uint16_t>(c)};
        }
        // A failed encoding still adds an empty entry, so strip numbers keep matching their
        // positions.
        guncelleme_.jpeg_seritleri.push_back(jpeg_kodla(
            goruntu, static_cast<uint32_t>(serit_genisligi), karo_kenari, kalite, *baglam_));
    }
}

// The last call on a writer: it ends the stream, encodes the waiting cells and moves the update
// out.
KaroGuncelleme GuncellemeYazici::bitir() {
    if (veri_var_) {
        if (!ic::akisa_yaz(baglam_->ic().akis, {}, ZSTD_e_end, sikistirilmis_)) {
            // A stream that could not be ended is dropped whole. The planner then finds its
            // payloads missing when it applies the update and marks all tiles to be sent again.
            sikistirilmis_.clear();
        }
        guncelleme_.kayipsiz = std::move(sikistirilmis_);
    }
    sikistirilmis_.clear();
    seritleri_kodla(hucreler_[0], jpeg_kalite_dusuk);
    seritleri_kodla(hucreler_[1], jpeg_kalite_yuksek);
    hucreler_[0].clear();
    hucreler_[1].clear();
    return std::move(guncelleme_);
}

// ---- Shared helpers ----

namespace ic {

bool akisa_yaz(ZSTD_CCtx* akis, std::span<const uint8_t> girdi, ZSTD_EndDirective yon,
               Baytlar& cikti) {
    ZSTD_inBuffer giris{girdi.data(), girdi.size(), 0};
    for (;;) {
        const std::size_t eski = cikti.size();
        // The extra 64 bytes leave room for output even with no input, as when bitir ends the
        // frame.
        const std::size_t pay = ZSTD_compressBound(girdi.size() - giris.pos) + 64;
        cikti.resize(eski + pay);
        ZSTD_outBuffer cikis{cikti.data() + eski, pay, 0};
        const std::size_t kalan = ZSTD_compressStream2(akis, &cikis, &giris, yon);
        cikti.resize(eski + cikis.pos);
        if (ZSTD_isError(kalan)) return false;
        // Zero means nothing is left in the compressor's own buffers; until then the loop offers
        // more room. On an error, output produced so far stays in `cikti`.
        if (kalan == 0 && giris.pos == giris.size) return true;
    }
}

}  // namespace ic

}  // namespace cekirdek::karo
