// The canvas side of the tile stream: validation and decoding of updates.
// Everything here reads what the network delivered, so every size is checked
// before it is used and no allocation exceeds what the canvas limits allow.
#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/karo.h"
#include "karo_ic.h"
#include "vektorel.h"

namespace cekirdek::karo {

namespace {

constexpr Piksel renk_maskesi = 0x00FFFFFF;

// Looks up `piksel` palette indices of B bits, packed from each byte's high
// bits down, into `hedef`; returns the largest index met. `palet` holds
// 1 << B colours, so any index reads a colour: the caller refuses the tile
// when the largest index is beyond its real colours, before the pixels are
// used. Bits after the last index are padding and never read as one.
template <unsigned B>
unsigned dizinleri_coz(const uint8_t* dizin, std::size_t piksel, const Piksel* palet,
                       Piksel* hedef) {
    constexpr unsigned bayt_basina = 8 / B;
    constexpr unsigned maske = (1u << B) - 1;
    unsigned en_buyuk = 0;
    const std::size_t tam = piksel / bayt_basina;
    for (std::size_t b = 0; b < tam; ++b) {
        const unsigned bayt = dizin[b];
        for (unsigned j = 0; j < bayt_basina; ++j) {
            const unsigned indeks = (bayt >> (8 - B * (j + 1))) & maske;
            en_buyuk = std::max(en_buyuk, indeks);
            hedef[b * bayt_basina + j] = palet[indeks];
        }
    }
    for (std::size_t i = tam * bayt_basina; i < piksel; ++i) {
        const unsigned j = static_cast<unsigned>(i % bayt_basina);
        const unsigned indeks = (dizin[tam] >> (8 - B * (j + 1))) & maske;
        en_buyuk = std::max(en_buyuk, indeks);
        hedef[i] = palet[indeks];
    }
    return en_buyuk;
}

// Fills a w x h rectangle whose rows start `adim` pixels apart with one
// colour. Written for the vectoriser: a tile row of one-pixel stores costs
// a screen of solid tiles several times what wide stores do.
MOVRA_VEKTOREL void dikdortgen_doldur(Piksel* __restrict ilk, std::size_t adim, uint32_t w,
                                      uint32_t h, Piksel renk) {
    for (uint32_t y = 0; y < h; ++y) {
        Piksel* __restrict satir = ilk + y * adim;
        for (uint32_t x = 0; x < w; ++x) satir[x] = renk;
    }
}

class JpegCozucu {
  public:
    JpegCozucu() : tj_(tjInitDecompress()) {
        if (!tj_) throw Hata("JPEG kurulamadı");
    }
    ~JpegCozucu() { tjDestroy(tj_); }
    JpegCozucu(const JpegCozucu&) = delete;
    JpegCozucu& operator=(const JpegCozucu&) = delete;

    struct Baslik {
        uint32_t genislik;
        uint32_t yukseklik;
    };

    // Reads the header only; the size limit is applied before any decoding.
    Baslik baslik(std::span<const uint8_t> jpeg) {
        int w = 0;
        int h = 0;
        int ornekleme = 0;
        int renk_uzayi = 0;
        if (jpeg.empty()) throw Hata("JPEG çözülemedi: veri yok");
        if (tjDecompressHeader3(tj_, jpeg.data(), jpeg.size(), &w, &h, &ornekleme, &renk_uzayi) !=
            0) {
            throw Hata(std::string("JPEG çözülemedi: ") + tjGetErrorStr2(tj_));
        }
        if (w <= 0 || h <= 0) throw Hata("JPEG başlığı yok");
        if (static_cast<uint32_t>(w) > jpeg_azami_genislik ||
            static_cast<uint32_t>(h) > jpeg_azami_yukseklik) {
            throw Hata("JPEG çözülemedi: görüntü sınırı aşıyor (" + std::to_string(w) + "×" +
                       std::to_string(h) + ")");
        }
        return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }

    // Decodes an image whose header `b` was already checked.
    void coz(std::span<const uint8_t> jpeg, Baslik b, JpegGoruntu& cikti) {
        cikti.genislik = b.genislik;
        cikti.yukseklik = b.yukseklik;
        cikti.pikseller.resize(std::size_t{b.genislik} * b.yukseklik);
        // Decoded straight into pixel layout (B, G, R, unused); the unused
        // byte is cleared below. Warnings count as failures: a strip that
        // decodes only in part must not reach the canvas. Chroma is
        // upsampled by replication: smoothing upsampling would blend each
        // cell's edge columns with its neighbour in the strip, which is
        // usually an unrelated part of the screen (on photo tiles up to 8 dB
        // worse than the cell alone); this way every cell decodes as if it
        // were on its own.
        if (tjDecompress2(tj_, jpeg.data(), jpeg.size(),
                          reinterpret_cast<unsigned char*>(cikti.pikseller.data()),
                          static_cast<int>(b.genislik),
                          static_cast<int>(b.genislik * sizeof(Piksel)),
                          static_cast<int>(b.yukseklik), TJPF_BGRX,
                          TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_FASTUPSAMPLE) != 0) {
            throw Hata(std::string("JPEG çözülemedi: ") + tjGetErrorStr2(tj_));
        }
        if (cikti.pikseller.size() != std::size_t{b.genislik} * b.yukseklik) {
            throw Hata("JPEG boyutu tutmuyor");
        }
        for (Piksel& p : cikti.pikseller) p &= renk_maskesi;
    }

  private:
    tjhandle tj_;
};

std::string boyut_metni(uint32_t w, uint32_t h) {
    return std::to_string(w) + "×" + std::to_string(h);
}

struct KaroAlani {
    uint32_t x, y, w, h;
};

KaroAlani karo_alani(const Karo& k, uint32_t genislik, uint32_t yukseklik) {
    const uint32_t x = uint32_t{k.sutun} * karo_kenari;
    const uint32_t y = uint32_t{k.satir} * karo_kenari;
    return {x, y, std::min(karo_kenari, genislik - x), std::min(karo_kenari, yukseklik - y)};
}

bool palet_gecerli_mi(const tur::Palet& p) {
    const bool bit_gecerli = p.bit == 1 || p.bit == 2 || p.bit == 4 || p.bit == 8;
    return p.renk_sayisi >= 2 && p.renk_sayisi <= 256 && bit_gecerli &&
           (1u << p.bit) >= p.renk_sayisi;
}

std::size_t palet_yuku_boyutu(const tur::Palet& p, std::size_t piksel) {
    return std::size_t{3} * p.renk_sayisi + (piksel * p.bit + 7) / 8;
}

// The largest zstd window accepted. The tile writer's frames use 512 KiB
// windows; a frame asking for more would only make the decoder reserve it.
constexpr int azami_pencere_log = 23;
// Growth of the lossless buffer: from this, doubling.
constexpr std::size_t ilk_kayipsiz_tamponu = 64 * 1024;
// Decoding buffers up to this size are kept for the next update (a whole
// 1920 x 1080 screen of lossless tiles needs 6 MB); larger ones, which only
// a huge canvas or a hostile update needs, are given back after each update.
constexpr std::size_t tutulan_tampon = 8 * 1024 * 1024;

// Decompresses the zstd frame `girdi` into `cikti`, which grows only as far
// as data actually comes out and never beyond `azami` bytes: an update's
// tile list alone must not make the viewer reserve memory, since a few
// hundred bytes of tiles can claim hundreds of megabytes. Throws Hata when
// the frame is corrupt, holds less than `azami` bytes or more.
void sinirli_ac(ZSTD_DCtx* z, std::span<const uint8_t> girdi, std::size_t azami,
                std::vector<uint8_t>& cikti) {
    ZSTD_DCtx_reset(z, ZSTD_reset_session_only);
    cikti.clear();
    ZSTD_inBuffer giris{girdi.data(), girdi.size(), 0};
    std::size_t dolu = 0;
    std::size_t r = 1;  // nonzero: the frame goes on
    while (dolu < azami) {
        if (dolu == cikti.size())
            cikti.resize(std::min(azami, std::max(ilk_kayipsiz_tamponu, 2 * cikti.size())));
        ZSTD_outBuffer cikis{cikti.data(), cikti.size(), dolu};
        r = ZSTD_decompressStream(z, &cikis, &giris);
        if (ZSTD_isError(r)) throw Hata(ZSTD_getErrorName(r));
        const bool ilerledi = cikis.pos > dolu;
        dolu = cikis.pos;
        if (r == 0) break;                                // the frame ended
        if (!ilerledi && giris.pos == giris.size) break;  // the input ran out
    }
    if (dolu < azami) throw Hata("kayıpsız veri eksik");
    if (r != 0) {
        // Full: anything more in the frame is more than the tiles can hold.
        uint8_t fazla = 0;
        ZSTD_outBuffer cikis{&fazla, 1, 0};
        const std::size_t son = ZSTD_decompressStream(z, &cikis, &giris);
        if (ZSTD_isError(son)) throw Hata(ZSTD_getErrorName(son));
        if (cikis.pos > 0) throw Hata("kayıpsız veri fazla");
    }
}

}  // namespace

struct Tuval::Ic {
    JpegCozucu jpeg;
    ZSTD_DCtx* zstd = ZSTD_createDCtx();
    std::vector<uint8_t> kayipsiz;
    std::vector<JpegGoruntu> seritler;
    std::vector<Piksel> tampon = std::vector<Piksel>(karo_piksel);
    std::vector<Piksel> palet;

    Ic() {
        if (!zstd) throw Hata("zstd kurulamadı");
        ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, azami_pencere_log);
    }
    ~Ic() { ZSTD_freeDCtx(zstd); }
    Ic(const Ic&) = delete;
    Ic& operator=(const Ic&) = delete;

    // Gives back the decoding buffers that grew beyond tutulan_tampon.
    void buyukleri_birak() {
        if (kayipsiz.capacity() > tutulan_tampon) std::vector<uint8_t>().swap(kayipsiz);
        std::size_t serit_bayti = 0;
        for (const JpegGoruntu& s : seritler)
            serit_bayti += s.pikseller.capacity() * sizeof(Piksel);
        if (serit_bayti > tutulan_tampon) std::vector<JpegGoruntu>().swap(seritler);
    }
};

JpegGoruntu jpeg_coz(std::span<const uint8_t> jpeg) {
    JpegCozucu cozucu;
    JpegGoruntu goruntu;
    cozucu.coz(jpeg, cozucu.baslik(jpeg), goruntu);
    return goruntu;
}

std::vector<Piksel> palet_coz(std::span<const uint8_t> renkler) {
    std::vector<Piksel> palet(renkler.size() / 3);
    for (std::size_t i = 0; i < palet.size(); ++i) {
        palet[i] = Piksel{renkler[3 * i]} | Piksel{renkler[3 * i + 1]} << 8 |
                   Piksel{renkler[3 * i + 2]} << 16;
    }
    return palet;
}

Tuval::Tuval() : ic_(std::make_unique<Ic>()) {}
Tuval::~Tuval() = default;
Tuval::Tuval(Tuval&&) noexcept = default;
Tuval& Tuval::operator=(Tuval&&) noexcept = default;

void Tuval::uygula(const KaroGuncelleme& g) {
    if (g.genislik < 1 || g.genislik > azami_genislik || g.yukseklik < 1 ||
        g.yukseklik > azami_yukseklik) {
        throw Hata("geçersiz ekran boyutu " + boyut_metni(g.genislik, g.yukseklik));
    }
    if (g.genislik == genislik_ && g.yukseklik == yukseklik_) {
        for (const Kopya& k : g.kopyalar) kopyala(k);
        karolari_uygula(g);
        return;
    }
    // The large decoding buffers go back when the update is done, whichever
    // way it ends.
    struct Birakici {
        Ic& ic;
        ~Birakici() { ic.buyukleri_birak(); }
    } birakici{*ic_};
    // A new size rescales the canvas (the first time: clears it, 8 MB of
    // fresh pages at 1080p, tens of milliseconds in a virtual machine) on
    // a thread while the update is decoded.
    std::exception_ptr boyut_hatasi;
    {
        std::jthread boyutlama([this, &g, &boyut_hatasi] {
            try {
                boyutla(g.genislik, g.yukseklik);
            } catch (...) {
                boyut_hatasi = std::current_exception();
            }
        });
        karolari_coz(g);
    }
    if (boyut_hatasi) std::rethrow_exception(boyut_hatasi);
    for (const Kopya& k : g.kopyalar) kopyala(k);
    karolari_yaz(g);
}

void Tuval::uygula(const KaroGuncelleme& g, std::unique_lock<std::mutex>& kilit) {
    if (g.genislik < 1 || g.genislik > azami_genislik || g.yukseklik < 1 ||
        g.yukseklik > azami_yukseklik) {
        throw Hata("geçersiz ekran boyutu " + boyut_metni(g.genislik, g.yukseklik));
    }
    struct Birakici {
        Ic& ic;
        ~Birakici() { ic.buyukleri_birak(); }
    } birakici{*ic_};
    // Reading the canvas needs no lock here: this thread alone writes it.
    const bool yeni_boyut = g.genislik != genislik_ || g.yukseklik != yukseklik_;
    std::vector<Piksel> yeni;
    std::exception_ptr boyut_hatasi, cozme_hatasi;
    {
        std::jthread boyutlama;
        if (yeni_boyut) {
            boyutlama = std::jthread([this, &g, &yeni, &boyut_hatasi] {
                try {
                    yeni = boyutlanmis(g.genislik, g.yukseklik);
                } catch (...) {
                    boyut_hatasi = std::current_exception();
                }
            });
        }
        try {
            karolari_coz(g);
        } catch (...) {
            cozme_hatasi = std::current_exception();
        }
    }
    if (boyut_hatasi) std::rethrow_exception(boyut_hatasi);
    // Written in the order of the unlocked uygula, which leaves the same
    // canvas behind when the decoding failed.
    kilit.lock();
    if (yeni_boyut) {
        pikseller_ = std::move(yeni);
        genislik_ = g.genislik;
        yukseklik_ = g.yukseklik;
        if (cozme_hatasi) std::rethrow_exception(cozme_hatasi);
    }
    for (const Kopya& k : g.kopyalar) kopyala(k);
    if (cozme_hatasi) std::rethrow_exception(cozme_hatasi);
    karolari_yaz(g);
}

void Tuval::boyutla(uint32_t genislik, uint32_t yukseklik) {
    if (genislik == genislik_ && yukseklik == yukseklik_) return;
    pikseller_ = boyutlanmis(genislik, yukseklik);
    genislik_ = genislik;
    yukseklik_ = yukseklik;
}

std::vector<Piksel> Tuval::boyutlanmis(uint32_t genislik, uint32_t yukseklik) const {
    std::vector<Piksel> yeni(std::size_t{genislik} * yukseklik, 0);
    if (genislik_ > 0 && yukseklik_ > 0 && genislik > 0 && yukseklik > 0) {
        for (uint32_t y = 0; y < yukseklik; ++y) {
            const std::size_t eski_y = std::size_t{y} * yukseklik_ / yukseklik;
            const Piksel* kaynak = pikseller_.data() + eski_y * genislik_;
            Piksel* hedef = yeni.data() + std::size_t{y} * genislik;
            for (uint32_t x = 0; x < genislik; ++x) {
                hedef[x] = kaynak[std::size_t{x} * genislik_ / genislik];
            }
        }
    }
    return yeni;
}

void Tuval::temizle(uint32_t genislik, uint32_t yukseklik) {
    pikseller_.assign(std::size_t{genislik} * yukseklik, 0);
    genislik_ = genislik;
    yukseklik_ = yukseklik;
}

void Tuval::yukle(std::vector<Piksel> pikseller, uint32_t genislik, uint32_t yukseklik) {
    if (genislik < 1 || genislik > azami_genislik || yukseklik < 1 || yukseklik > azami_yukseklik)
        throw Hata("geçersiz ekran boyutu " + boyut_metni(genislik, yukseklik));
    if (pikseller.size() != std::size_t{genislik} * yukseklik) throw Hata("resim boyutu tutmuyor");
    pikseller_ = std::move(pikseller);
    genislik_ = genislik;
    yukseklik_ = yukseklik;
}

void Tuval::kopyala(const Kopya& k) {
    const uint64_t w = k.genislik;
    const uint64_t h = k.yukseklik;
    if (k.kaynak_x + w > genislik_ || k.kaynak_y + h > yukseklik_ || k.hedef_x + w > genislik_ ||
        k.hedef_y + h > yukseklik_) {
        throw Hata("kopya ekran dışında");
    }
    if (h == 0 || w == 0) return;
    auto satir_tasi = [&](uint64_t i) {
        std::memmove(pikseller_.data() + (k.hedef_y + i) * genislik_ + k.hedef_x,
                     pikseller_.data() + (k.kaynak_y + i) * genislik_ + k.kaynak_x,
                     w * sizeof(Piksel));
    };
    // Moving down reads the source from the bottom up, so overlapping rows
    // are read before they are overwritten.
    if (k.kaynak_y < k.hedef_y) {
        for (uint64_t i = h; i-- > 0;) satir_tasi(i);
    } else {
        for (uint64_t i = 0; i < h; ++i) satir_tasi(i);
    }
}

namespace {

// How much JPEG an update's tiles can use: per strip, the distinct cells
// its tiles name (no bound for a strip no tile names: the tile walk reports
// a missing strip by name); in all, the distinct positions of JPEG tiles.
struct JpegSiniri {
    std::vector<uint64_t> hucreler;
    uint64_t konumlar = 0;
};

JpegSiniri jpeg_siniri(const KaroGuncelleme& g, uint64_t karo_x) {
    std::vector<std::pair<uint16_t, uint16_t>> hucreler;  // (strip, cell)
    std::vector<uint64_t> konumlar;
    for (const Karo& k : g.karolar) {
        const auto* j = std::get_if<tur::Jpeg>(&k.tur);
        if (!j) continue;
        konumlar.push_back(uint64_t{k.satir} * karo_x + k.sutun);
        if (j->serit < g.jpeg_seritleri.size()) hucreler.emplace_back(j->serit, j->hucre);
    }
    std::sort(hucreler.begin(), hucreler.end());
    hucreler.erase(std::unique(hucreler.begin(), hucreler.end()), hucreler.end());
    std::sort(konumlar.begin(), konumlar.end());
    konumlar.erase(std::unique(konumlar.begin(), konumlar.end()), konumlar.end());
    JpegSiniri s;
    s.hucreler.assign(g.jpeg_seritleri.size(), 0);
    for (const auto& h : hucreler) ++s.hucreler[h.first];
    s.konumlar = konumlar.size();
    return s;
}

}  // namespace

void Tuval::karolari_uygula(const KaroGuncelleme& g) {
    if (g.genislik != genislik_ || g.yukseklik != yukseklik_) {
        throw Hata("güncelleme tuvalle aynı boyutta değil");
    }
    // The large decoding buffers go back when the update is done, whichever
    // way it ends.
    struct Birakici {
        Ic& ic;
        ~Birakici() { ic.buyukleri_birak(); }
    } birakici{*ic_};
    karolari_coz(g);
    karolari_yaz(g);
}

// Steps 1-3 read only the update and the decoding buffers, never the
// canvas, so they can run while the canvas is being resized.
void Tuval::karolari_coz(const KaroGuncelleme& g) {
    const uint64_t karo_x = karo_sayisi(g.genislik);
    const uint64_t karo_y = karo_sayisi(g.yukseklik);
    if (g.karolar.size() > 2 * karo_x * karo_y) throw Hata("çok fazla karo");

    // 1. Check every tile and size the lossless stream they need.
    std::size_t gereken = 0;
    std::vector<uint64_t> veri_konumlari;  // positions of palette and lossless tiles
    for (const Karo& k : g.karolar) {
        if (k.sutun >= karo_x || k.satir >= karo_y) throw Hata("karo ekran dışında");
        const KaroAlani a = karo_alani(k, g.genislik, g.yukseklik);
        const std::size_t piksel = std::size_t{a.w} * a.h;
        if (std::holds_alternative<tur::Kayipsiz>(k.tur)) {
            gereken += 3 * piksel;
        } else if (const auto* p = std::get_if<tur::Palet>(&k.tur)) {
            if (!palet_gecerli_mi(*p)) throw Hata("geçersiz palet");
            gereken += palet_yuku_boyutu(*p, piksel);
        } else {
            continue;
        }
        veri_konumlari.push_back(uint64_t{k.satir} * karo_x + k.sutun);
    }
    // An honest update names each position once, so its stream holds at most
    // the larger of a lossless and a full palette tile's worth per position
    // it touches (a palette of up to 256 colours outweighs the lossless form
    // on an edge tile of a few hundred pixels). The tile list alone
    // may otherwise name every position twice and claim, through a few
    // kilobytes of run-length zstd, twice the largest canvas in lossless
    // bytes.
    std::sort(veri_konumlari.begin(), veri_konumlari.end());
    veri_konumlari.erase(std::unique(veri_konumlari.begin(), veri_konumlari.end()),
                         veri_konumlari.end());
    std::size_t veri_siniri = 0;
    for (const uint64_t konum : veri_konumlari) {
        const Karo k{static_cast<uint16_t>(konum % karo_x), static_cast<uint16_t>(konum / karo_x),
                     tur::Kayipsiz{}};
        const KaroAlani a = karo_alani(k, g.genislik, g.yukseklik);
        const std::size_t piksel = std::size_t{a.w} * a.h;
        veri_siniri += std::max(3 * piksel, 3 * std::min<std::size_t>(256, piksel) + piksel);
    }
    if (gereken > veri_siniri) throw Hata("kayıpsız veri karolardan büyük");

    // 2. Decompress the stream once; it must fill exactly that size.
    Ic& ic = *ic_;
    if (gereken > 0) sinirli_ac(ic.zstd, g.kayipsiz, gereken, ic.kayipsiz);

    // 3. Decode every strip. An honest update's strips hold exactly the
    // cells its JPEG tiles name, one per tile position, so no strip is
    // larger than the cells named in it, and all strips together are no
    // larger than the positions those tiles cover. Anything more is refused
    // from each strip's header, before that strip is decoded: a strip of
    // 16384 x 64 pixels costs 4 MiB to decode however few bytes it takes.
    const JpegSiniri sinir = jpeg_siniri(g, karo_x);
    uint64_t alan = 0;
    ic.seritler.resize(g.jpeg_seritleri.size());
    for (std::size_t i = 0; i < g.jpeg_seritleri.size(); ++i) {
        const auto baslik = ic.jpeg.baslik(g.jpeg_seritleri[i]);
        const uint64_t serit_alani = uint64_t{baslik.genislik} * baslik.yukseklik;
        alan += serit_alani;
        const bool adli = sinir.hucreler[i] > 0;
        if ((adli && serit_alani > sinir.hucreler[i] * karo_piksel) ||
            alan > sinir.konumlar * karo_piksel)
            throw Hata("JPEG çözülemedi: şeritler karolardan büyük");
        ic.jpeg.coz(g.jpeg_seritleri[i], baslik, ic.seritler[i]);
    }
}

void Tuval::karolari_yaz(const KaroGuncelleme& g) {
    Ic& ic = *ic_;
    // 4. Apply the tiles in order; a failing tile stops the walk and leaves
    // the tiles before it applied.
    std::size_t konum = 0;
    for (const Karo& k : g.karolar) {
        const KaroAlani a = karo_alani(k, genislik_, yukseklik_);
        const std::size_t piksel = std::size_t{a.w} * a.h;
        const Piksel* kaynak = ic.tampon.data();
        std::size_t kaynak_adim = a.w;
        if (const auto* d = std::get_if<tur::Duz>(&k.tur)) {
            // Straight onto the canvas: a screen of one colour is a
            // screen of such tiles.
            dikdortgen_doldur(pikseller_.data() + std::size_t{a.y} * genislik_ + a.x, genislik_,
                              a.w, a.h, d->renk & renk_maskesi);
            continue;
        } else if (const auto* p = std::get_if<tur::Palet>(&k.tur)) {
            const uint8_t* yuk = ic.kayipsiz.data() + konum;
            const std::size_t renk_bayti = std::size_t{3} * p->renk_sayisi;
            ic.palet = palet_coz({yuk, renk_bayti});
            ic.palet.resize(std::size_t{1} << p->bit, 0);  // every index the width can hold
            const uint8_t* dizin = yuk + renk_bayti;
            unsigned en_buyuk = 0;
            switch (p->bit) {
                case 1:
                    en_buyuk = dizinleri_coz<1>(dizin, piksel, ic.palet.data(), ic.tampon.data());
                    break;
                case 2:
                    en_buyuk = dizinleri_coz<2>(dizin, piksel, ic.palet.data(), ic.tampon.data());
                    break;
                case 4:
                    en_buyuk = dizinleri_coz<4>(dizin, piksel, ic.palet.data(), ic.tampon.data());
                    break;
                default:
                    en_buyuk = dizinleri_coz<8>(dizin, piksel, ic.palet.data(), ic.tampon.data());
                    break;
            }
            if (en_buyuk >= p->renk_sayisi) throw Hata("palet dışı indeks");
            konum += palet_yuku_boyutu(*p, piksel);
        } else if (std::holds_alternative<tur::Kayipsiz>(k.tur)) {
            const uint8_t* d0 = ic.kayipsiz.data() + konum;
            const uint8_t* d1 = d0 + piksel;
            const uint8_t* d2 = d1 + piksel;
            for (uint32_t y = 0; y < a.h; ++y) {
                const std::size_t taban = std::size_t{y} * a.w;
                Piksel tahmin = y == 0 ? 0 : ic.tampon[taban - a.w];
                for (uint32_t x = 0; x < a.w; ++x) {
                    const std::size_t i = taban + x;
                    const uint32_t artik =
                        uint32_t{d0[i]} | uint32_t{d1[i]} << 8 | uint32_t{d2[i]} << 16;
                    tahmin = ic::bayt_topla(tahmin, artik);
                    ic.tampon[i] = tahmin;
                }
            }
            konum += 3 * piksel;
        } else {
            const auto& j = std::get<tur::Jpeg>(k.tur);
            if (j.serit >= ic.seritler.size()) throw Hata("JPEG şeridi yok");
            const JpegGoruntu& serit = ic.seritler[j.serit];
            if (serit.yukseklik < a.h || serit.genislik < uint64_t{karo_kenari} * j.hucre + a.w) {
                throw Hata("JPEG hücresi şeridin dışında");
            }
            kaynak = serit.pikseller.data() + std::size_t{karo_kenari} * j.hucre;
            kaynak_adim = serit.genislik;
        }
        for (uint32_t y = 0; y < a.h; ++y) {
            std::copy_n(kaynak + y * kaynak_adim, a.w,
                        pikseller_.data() + std::size_t{a.y + y} * genislik_ + a.x);
        }
    }
}

}  // namespace cekirdek::karo
