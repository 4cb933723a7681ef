#include "cekirdek/kaydirma.h"

#include <algorithm>
#include <bit>
#include <thread>

#include "cekirdek/hata.h"
#include "karo_paralel.h"
#include "vektorel.h"

namespace cekirdek::kaydirma {

namespace {

// A strip needs at least this many changed, non-uniform rows before it is
// searched, as many votes for its winning shift, and as many moved rows in
// its best run; fewer is too weak a signal to send a copy for.
constexpr std::size_t asgari_satir = 8;
// A hash found on more rows than this (blank or repeated lines) gives no votes.
constexpr std::size_t azami_aday = 4;
// The winning shift also needs a quarter of the candidate rows.
constexpr std::size_t oy_orani_bolen = 4;
// Below this many strip rows in all, a search runs on the calling thread.
constexpr std::size_t az_satir = 4096;

// The index of the old picture's rows: hash -> the first rows (ascending)
// holding it and how many rows hold it. Open addressing keyed through Carpim.
class SatirDizini {
  public:
    explicit SatirDizini(std::size_t adet)
        : kaydirma_(64 - std::bit_width(std::bit_ceil(std::max<std::size_t>(2 * adet, 16)) - 1)),
          yuvalar_(std::size_t{1} << (64 - kaydirma_)) {}

    void ekle(uint64_t ozet, uint32_t satir) {
        Yuva& y = bul_yuva(ozet);
        y.dolu = true;
        y.ozet = ozet;
        if (y.adet < azami_aday) y.satirlar[y.adet] = satir;
        ++y.adet;
    }
    // The rows holding `ozet`, or an empty span when it is absent or too common.
    std::span<const uint32_t> ara(uint64_t ozet) const {
        const Yuva& y = const_cast<SatirDizini*>(this)->bul_yuva(ozet);
        if (!y.dolu || y.adet > azami_aday) return {};
        return {y.satirlar, y.adet};
    }

  private:
    struct Yuva {
        uint64_t ozet = 0;
        uint32_t satirlar[azami_aday] = {};
        uint32_t adet = 0;
        bool dolu = false;
    };
    Yuva& bul_yuva(uint64_t ozet) {
        const std::size_t maske = yuvalar_.size() - 1;
        std::size_t i = Carpim{}(ozet) >> kaydirma_;
        while (yuvalar_[i].dolu && yuvalar_[i].ozet != ozet) i = (i + 1) & maske;
        return yuvalar_[i];
    }
    int kaydirma_;
    std::vector<Yuva> yuvalar_;
};

void serit_denetle(std::span<const Piksel> resim, uint32_t genislik, uint32_t yukseklik,
                   uint32_t x0, uint32_t x1) {
    if (resim.size() != std::size_t{genislik} * yukseklik || x0 > x1 || x1 > genislik) {
        throw Hata("şerit resmin dışında");
    }
}

// True when shift a beats shift b with equal votes: the larger absolute
// value wins, and between +s and -s the upward move (+s).
bool ustun_mu(int64_t a, int64_t b) {
    const int64_t ma = a < 0 ? -a : a;
    const int64_t mb = b < 0 ? -b : b;
    return ma != mb ? ma > mb : a > b;
}

}  // namespace

namespace {

// The summaries of K rows of n pixels each (hash and uniformity), in one
// pass: the K hash chains are independent, so the processor overlaps their
// multiplications where one chain would wait on each.
template <std::size_t K>
void satirlari_ozetle(const Piksel* const (&p)[K], std::size_t n, SatirOzeti* const (&cikti)[K]) {
    uint64_t v[K];
    Piksel fark[K];
    Piksel ilk[K];
    for (std::size_t k = 0; k < K; ++k) {
        v[k] = static_cast<uint64_t>(n) ^ ozet_tohumu;
        fark[k] = 0;
        ilk[k] = n == 0 ? 0 : p[k][0];
    }
    auto kat = [](uint64_t& v, uint64_t kelime) {
        const uint64_t x = (v ^ kelime) * ozet_carpani;
        v = (x << ozet_dondurme) | (x >> (64 - ozet_dondurme));
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        for (std::size_t k = 0; k < K; ++k) {
            fark[k] |= (p[k][i] ^ ilk[k]) | (p[k][i + 1] ^ ilk[k]);
            kat(v[k], uint64_t{p[k][i]} | uint64_t{p[k][i + 1]} << 32);
        }
    }
    if (i < n) {
        for (std::size_t k = 0; k < K; ++k) {
            fark[k] |= p[k][i] ^ ilk[k];
            kat(v[k], p[k][i]);
        }
    }
    for (std::size_t k = 0; k < K; ++k) *cikti[k] = SatirOzeti{v[k], fark[k] == 0};
}

// The summary of the n pixels at p: hash and uniformity in one pass.
SatirOzeti satir_ozetle(const Piksel* p, std::size_t n) {
    SatirOzeti sonuc;
    satirlari_ozetle<1>({p}, n, {&sonuc});
    return sonuc;
}

// True when the n pixels at p are all equal: what satir_ozetle reports as
// `duz`, without the hash.
bool duz_mu(const Piksel* p, std::size_t n) {
    return n == 0 || vektorel::hepsi_mi(p, n, p[0]);
}

// True when at least asgari_satir rows of the strip's window in the new
// picture are not uniform. A strip with fewer cannot have enough candidate
// rows for a search, so neither picture's rows need hashing there: a window
// filled with one colour (a cleared or repainted screen) then costs one
// plain read instead of two hashed ones.
bool aranabilir_mi(const Piksel* yeni, uint32_t genislik, std::size_t x0, std::size_t n,
                   const Pencere& p) {
    std::size_t duz_olmayan = 0;
    for (uint32_t y = p.bas; y < p.son && duz_olmayan < asgari_satir; ++y) {
        if (!duz_mu(yeni + std::size_t{y} * genislik + x0, n)) ++duz_olmayan;
    }
    return duz_olmayan >= asgari_satir;
}

// The move of one strip from the row summaries of both pictures.
std::optional<SeritSonucu> ozetlerden_kayma(std::span<const SatirOzeti> es,
                                            std::span<const SatirOzeti> ys) {
    const auto yukseklik = static_cast<uint32_t>(es.size());
    const int64_t h = yukseklik;

    std::vector<uint32_t> adaylar;
    for (uint32_t y = 0; y < yukseklik; ++y) {
        if (es[y].ozet != ys[y].ozet && !ys[y].duz) adaylar.push_back(y);
    }
    if (adaylar.size() < asgari_satir) return std::nullopt;

    SatirDizini dizin(yukseklik);
    for (uint32_t y = 0; y < yukseklik; ++y) {
        if (!es[y].duz) dizin.ekle(es[y].ozet, y);
    }

    // Votes per shift s in (-h, h), stored at s + h.
    std::vector<uint32_t> oylar(2 * static_cast<std::size_t>(h) + 1, 0);
    for (uint32_t y : adaylar) {
        for (uint32_t p : dizin.ara(ys[y].ozet)) {
            if (p != y) ++oylar[static_cast<std::size_t>(int64_t{p} - y + h)];
        }
    }
    int64_t kazanan = 0;
    uint32_t en_cok = 0;
    for (int64_t s = -h; s <= h; ++s) {
        const uint32_t oy = oylar[static_cast<std::size_t>(s + h)];
        if (s == 0 || oy == 0) continue;
        if (oy > en_cok || (oy == en_cok && ustun_mu(s, kazanan))) {
            en_cok = oy;
            kazanan = s;
        }
    }
    if (en_cok < std::max(asgari_satir, adaylar.size() / oy_orani_bolen)) return std::nullopt;

    std::optional<SeritSonucu> en_iyi;
    std::size_t en_iyi_puan = 0;
    int64_t bas = -1;
    std::size_t puan = 0;
    for (int64_t y = 0; y <= h; ++y) {
        const int64_t k = y + kazanan;
        const bool eslesir = y < h && k >= 0 && k < h && es[k].ozet == ys[y].ozet;
        if (eslesir) {
            if (bas < 0) bas = y, puan = 0;
            if (es[y].ozet != es[k].ozet && !ys[y].duz) ++puan;
        } else if (bas >= 0) {
            if (puan >= asgari_satir && puan > en_iyi_puan) {
                en_iyi_puan = puan;
                en_iyi = SeritSonucu{kazanan, static_cast<uint32_t>(bas), static_cast<uint32_t>(y)};
            }
            bas = -1;
        }
    }
    return en_iyi;
}

}  // namespace

std::vector<SatirOzeti> satirlar(std::span<const Piksel> resim, uint32_t genislik,
                                 uint32_t yukseklik, uint32_t x0, uint32_t x1) {
    serit_denetle(resim, genislik, yukseklik, x0, x1);
    std::vector<SatirOzeti> sonuc(yukseklik);
    for (uint32_t y = 0; y < yukseklik; ++y) {
        sonuc[y] = satir_ozetle(resim.data() + std::size_t{y} * genislik + x0, x1 - x0);
    }
    return sonuc;
}

std::optional<SeritSonucu> serit_kaymasi(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                                         uint32_t genislik, uint32_t yukseklik, uint32_t x0,
                                         uint32_t x1) {
    return ozetlerden_kayma(satirlar(eski, genislik, yukseklik, x0, x1),
                            satirlar(yeni, genislik, yukseklik, x0, x1));
}

unsigned is_parcacigi_sayisi() {
    constexpr unsigned azami_is_parcacigi = 4;
    const unsigned islemci = std::thread::hardware_concurrency();
    return islemci == 0 ? 1 : std::min(islemci, azami_is_parcacigi);
}

std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik, unsigned is_parcacigi) {
    const std::vector<Pencere> tam(karo::karo_sayisi(genislik), Pencere{0, yukseklik});
    return bul(eski, yeni, genislik, yukseklik, tam, is_parcacigi);
}

namespace {

// bul's search with the old picture's rows read through `eski_satir`
// (y, x0, n, room for n pixels) -> the pixels.
template <class EskiSatir>
std::vector<karo::Kopya> bul_satirlardan(const EskiSatir& eski_satir, std::span<const Piksel> yeni,
                                         uint32_t genislik, uint32_t yukseklik,
                                         std::span<const Pencere> pencereler,
                                         unsigned is_parcacigi) {
    serit_denetle(yeni, genislik, yukseklik, 0, genislik);
    const std::size_t serit_sayisi = karo::karo_sayisi(genislik);
    if (pencereler.size() != serit_sayisi) throw Hata("şerit pencereleri şeritlerle tutmuyor");
    std::size_t toplam_satir = 0;
    for (const Pencere& p : pencereler) {
        if (p.son > yukseklik || (p.bas > p.son)) throw Hata("şerit penceresi resmin dışında");
        toplam_satir += p.son - p.bas;
    }
    std::vector<std::optional<SeritSonucu>> sonuclar(serit_sayisi);
    // A few strips' rows cost less than handing them to other threads.
    const unsigned t = toplam_satir < az_satir ? 1 : is_parcacigi;
    karo::ic::parcalara_bol(serit_sayisi, t, [&](std::size_t bas, std::size_t son) {
        // Strips that cannot yield a move are left out (an empty window).
        std::vector<Pencere> aranan(pencereler.begin() + static_cast<std::ptrdiff_t>(bas),
                                    pencereler.begin() + static_cast<std::ptrdiff_t>(son));
        for (std::size_t i = bas; i < son; ++i) {
            Pencere& p = aranan[i - bas];
            const std::size_t x0 = i * karo::karo_kenari;
            const std::size_t n = std::min<std::size_t>(karo::karo_kenari, genislik - x0);
            if (p.bas < p.son && !aranabilir_mi(yeni.data(), genislik, x0, n, p)) p = Pencere{};
        }
        // The chunk's strips are summarised row by row, so both pictures are
        // read along their rows rather than down 64-pixel columns.
        std::vector<std::size_t> konum(son - bas + 1, 0);
        uint32_t ilk = yukseklik;
        uint32_t son_satir = 0;
        for (std::size_t i = bas; i < son; ++i) {
            const Pencere& p = aranan[i - bas];
            konum[i - bas + 1] = konum[i - bas] + (p.son - p.bas);
            if (p.bas < p.son) ilk = std::min(ilk, p.bas), son_satir = std::max(son_satir, p.son);
        }
        std::vector<SatirOzeti> es(konum.back());
        std::vector<SatirOzeti> ys(konum.back());
        // Both pictures' rows of two strips of one width are hashed at once;
        // an old row piece read into a buffer keeps it until hashed.
        std::vector<Piksel> tampon(2 * std::size_t{karo::karo_kenari});
        for (uint32_t y = ilk; y < son_satir; ++y) {
            const std::size_t satir = std::size_t{y} * genislik;
            const Piksel* bekleyen[2] = {};
            SatirOzeti* bekleyen_cikti[2] = {};
            std::size_t bekleyen_n = 0;
            std::size_t bekleyen_yuva = 0;
            for (std::size_t i = bas; i < son; ++i) {
                const Pencere& p = aranan[i - bas];
                if (y < p.bas || y >= p.son) continue;
                const std::size_t x0 = i * karo::karo_kenari;
                const std::size_t n = std::min<std::size_t>(karo::karo_kenari, genislik - x0);
                const std::size_t k = konum[i - bas] + (y - p.bas);
                const std::size_t yuva = bekleyen[0] != nullptr && bekleyen_yuva == 0 ? 1 : 0;
                const Piksel* e = eski_satir(y, static_cast<uint32_t>(x0), static_cast<uint32_t>(n),
                                             tampon.data() + yuva * karo::karo_kenari);
                const Piksel* yr = yeni.data() + satir + x0;
                if (bekleyen[0] != nullptr && bekleyen_n == n) {
                    satirlari_ozetle<4>({bekleyen[0], bekleyen[1], e, yr}, n,
                                        {bekleyen_cikti[0], bekleyen_cikti[1], &es[k], &ys[k]});
                    bekleyen[0] = nullptr;
                    continue;
                }
                if (bekleyen[0] != nullptr) {
                    satirlari_ozetle<2>(bekleyen, bekleyen_n, bekleyen_cikti);
                }
                bekleyen[0] = e;
                bekleyen[1] = yr;
                bekleyen_cikti[0] = &es[k];
                bekleyen_cikti[1] = &ys[k];
                bekleyen_n = n;
                bekleyen_yuva = yuva;
            }
            if (bekleyen[0] != nullptr) satirlari_ozetle<2>(bekleyen, bekleyen_n, bekleyen_cikti);
        }
        for (std::size_t i = bas; i < son; ++i) {
            const Pencere& p = aranan[i - bas];
            const std::size_t k = konum[i - bas];
            const std::size_t n = konum[i - bas + 1] - k;
            if (n == 0) continue;
            auto r = ozetlerden_kayma(std::span(es).subspan(k, n), std::span(ys).subspan(k, n));
            if (!r) continue;
            r->baslangic += p.bas;  // window rows to picture rows; the shift stays
            r->bitis += p.bas;
            sonuclar[i] = r;
        }
    });

    std::vector<karo::Kopya> kopyalar;
    for (std::size_t i = 0; i < serit_sayisi; ++i) {
        if (!sonuclar[i]) continue;
        const SeritSonucu& r = *sonuclar[i];
        const auto x0 = static_cast<uint32_t>(i * karo::karo_kenari);
        const uint32_t x1 = std::min(genislik, x0 + karo::karo_kenari);
        const karo::Kopya yeni_kopya{x0,      static_cast<uint32_t>(r.baslangic + r.kayma),
                                     x1 - x0, r.bitis - r.baslangic,
                                     x0,      r.baslangic};
        if (!kopyalar.empty()) {
            karo::Kopya& onceki = kopyalar.back();
            if (onceki.kaynak_x + onceki.genislik == x0 && onceki.kaynak_y == yeni_kopya.kaynak_y &&
                onceki.yukseklik == yeni_kopya.yukseklik && onceki.hedef_y == yeni_kopya.hedef_y) {
                onceki.genislik += x1 - x0;
                continue;
            }
        }
        kopyalar.push_back(yeni_kopya);
    }
    return kopyalar;
}

}  // namespace

std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik,
                             std::span<const Pencere> pencereler, unsigned is_parcacigi) {
    serit_denetle(eski, genislik, yukseklik, 0, genislik);
    const Piksel* e = eski.data();
    return bul_satirlardan([e, genislik](uint32_t y, uint32_t x0, uint32_t,
                                         Piksel*) { return e + std::size_t{y} * genislik + x0; },
                           yeni, genislik, yukseklik, pencereler, is_parcacigi);
}

std::vector<karo::Kopya> bul(const SatirOkuyucu& eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik,
                             std::span<const Pencere> pencereler, unsigned is_parcacigi) {
    return bul_satirlardan(eski, yeni, genislik, yukseklik, pencereler, is_parcacigi);
}

std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik) {
    return bul(eski, yeni, genislik, yukseklik, is_parcacigi_sayisi());
}

}  // namespace cekirdek::kaydirma
