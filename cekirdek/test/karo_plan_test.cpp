// etiket: karo
// maliyet: 110
// The tile planner: change tracking, budgets, refinement, the sent-update
// queue, loss recovery and round trips to a viewer canvas.
#include "cekirdek/karo_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cekirdek/mesaj_temel.h"
#include "masaustu.h"

namespace cekirdek::karo_plan {
namespace {

using karo::KaroGuncelleme;
using karo::Tuval;

const Zaman t0 = Zaman{} + std::chrono::hours(1);
constexpr std::size_t sinirsiz = std::size_t(-1);

std::vector<Piksel> piksel(const yakalama::Ekran& e) {
    std::vector<Piksel> p(e.pikseller.size() / 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = Piksel{e.pikseller[4 * i]} | Piksel{e.pikseller[4 * i + 1]} << 8 |
               Piksel{e.pikseller[4 * i + 2]} << 16;
    }
    return p;
}

// A picture of distinct rows drawn from 200 colours, so every tile is an exact
// palette tile: (x, y) -> colour of hash(x, y + kayma).
yakalama::Ekran satirli(uint32_t w, uint32_t h, uint32_t kayma = 0) {
    std::vector<Piksel> p(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t v =
                (uint64_t{y + kayma} + 1) * 0x9E3779B97F4A7C15 ^ (x + 1) * 0xBF58476D1CE4E5B9;
            v = (v ^ (v >> 29)) * 0x94D049BB133111EB;
            p[y * w + x] = static_cast<Piksel>((v >> 40) % 200) * 0x010305;
        }
    }
    return fikstur::ekrana(p, w, h);
}

// Random noise: every tile becomes a large lossless or JPEG tile.
yakalama::Ekran gurultu(uint32_t w, uint32_t h, uint32_t tohum) {
    std::mt19937 r(tohum);
    std::vector<Piksel> p(std::size_t{w} * h);
    for (auto& q : p) q = r() & 0xFFFFFF;
    return fikstur::ekrana(p, w, h);
}

std::vector<Piksel> tuval_pikselleri(const Tuval& t) {
    return {t.pikseller().begin(), t.pikseller().end()};
}

// Groups of pictures whose tiles repeat one row (solid colours, vertical
// lines and edges) or a short cycle of rows (stripes): the contents on which
// a linear digest fold collides. Each picture is w x h, its pattern repeated
// in every tile.
using Desen = Piksel (*)(uint32_t x, uint32_t y);
struct ResimGrubu {
    const char* ad;
    std::vector<std::vector<Piksel>> resimler;
};

std::vector<Piksel> desenle(uint32_t w, uint32_t h,
                            const std::function<Piksel(uint32_t, uint32_t)>& f) {
    std::vector<Piksel> p(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = f(x % 64, y % 64);
    }
    return p;
}

std::vector<ResimGrubu> tekrarli_gruplar(uint32_t w, uint32_t h) {
    constexpr Piksel zemin = 0x202124;
    constexpr Piksel cizgi = 0xE8EAED;
    std::vector<ResimGrubu> gruplar(4);
    gruplar[0].ad = "duz";
    for (Piksel r : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, 0x808080u, 0x123456u}) {
        gruplar[0].resimler.push_back(desenle(w, h, [r](uint32_t, uint32_t) { return r; }));
    }
    gruplar[1].ad = "dikey_cizgi";
    gruplar[1].resimler.push_back(desenle(w, h, [](uint32_t, uint32_t) { return zemin; }));
    for (uint32_t cx : {10u, 11u, 12u, 63u}) {
        gruplar[1].resimler.push_back(
            desenle(w, h, [cx](uint32_t x, uint32_t) { return x == cx ? cizgi : zemin; }));
    }
    gruplar[2].ad = "dikey_kenar";
    for (uint32_t k : {1u, 20u, 21u, 40u}) {
        gruplar[2].resimler.push_back(
            desenle(w, h, [k](uint32_t x, uint32_t) { return x < k ? cizgi : zemin; }));
    }
    gruplar[3].ad = "seritler";  // rows repeating every 1, 2 or 4 lines, shifted
    for (uint32_t donem : {2u, 4u}) {
        for (uint32_t faz = 0; faz < donem; ++faz) {
            gruplar[3].resimler.push_back(desenle(w, h, [donem, faz](uint32_t x, uint32_t y) {
                return (y + faz) % donem == 0 ? cizgi : (x % 2 ? zemin : 0x303134);
            }));
        }
    }
    return gruplar;
}

TEST(KaroOzeti, TekrarliKarolarAyrisir) {
    for (const auto& grup : tekrarli_gruplar(64, 64)) {
        std::vector<uint64_t> ozetler;
        for (const auto& r : grup.resimler) ozetler.push_back(karo_ozeti(r, 64, 64, 0, 0));
        std::sort(ozetler.begin(), ozetler.end());
        EXPECT_EQ(std::adjacent_find(ozetler.begin(), ozetler.end()), ozetler.end()) << grup.ad;
    }
    // The digest is the tile's own: an edge tile and the picture's first tile differ.
    const auto p = piksel(satirli(100, 70));
    EXPECT_NE(karo_ozeti(p, 100, 70, 1, 1), karo_ozeti(p, 100, 70, 0, 0));
    EXPECT_EQ(karo_ozeti(p, 100, 70, 1, 1), karo_ozeti(p, 100, 70, 1, 1));
}

TEST(DikdortgenKarolari, Kenarlar) {
    using K = KaroKodlayici;
    EXPECT_TRUE(K::dikdortgen_karolari(640, 50, 0, 0, 0, 10).empty());
    EXPECT_TRUE(K::dikdortgen_karolari(640, 0, 0, 0, 10, 10).empty());
    EXPECT_EQ(K::dikdortgen_karolari(640, 50, 60, 0, 10, 1), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(K::dikdortgen_karolari(640, 50, 60, 60, 10, 10),
              (std::vector<uint32_t>{0, 1, 10, 11}));
    // Columns beyond the grid and indices beyond the tile count are left out.
    EXPECT_EQ(K::dikdortgen_karolari(130, 6, 120, 100, 200, 200), (std::vector<uint32_t>{4, 5}));
    // An end that wraps below its start gives nothing.
    EXPECT_TRUE(K::dikdortgen_karolari(640, 50, 0xFFFFFFF0, 0, 0x20, 1).empty());
}

TEST(KaroKodlayici, IlkKareHerSeyiGonderir) {
    KaroKodlayici k(1);
    EXPECT_EQ(k.guncelleme(1, sinirsiz, t0), std::nullopt);
    const fikstur::Masaustu m(640, 360);
    const auto ekran = m.ekran({});
    k.ekran(ekran, t0);
    const auto g = k.guncelleme(0x80000001, sinirsiz, t0);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->karolar.size(), 60u);  // 10 x 6 tiles, in index order
    for (std::size_t i = 0; i < g->karolar.size(); ++i) {
        EXPECT_EQ(g->karolar[i].satir * 10u + g->karolar[i].sutun, i);
    }
    Tuval goruntuleyici;
    goruntuleyici.uygula(g.value());
    EXPECT_EQ(tuval_pikselleri(goruntuleyici), k.ayna_resmi());

    // Exact tiles are bit-exact; JPEG tiles (the photo and video) stay
    // above 30 dB, and the whole picture above 35 dB.
    const auto kaynak = piksel(ekran);
    const auto durumlar = k.durumlar();
    std::size_t jpeg = 0;
    for (std::size_t i = 0; i < durumlar.size(); ++i) {
        const uint32_t x0 = (i % 10) * 64;
        const uint32_t y0 = (i / 10) * 64;
        std::vector<Piksel> a, b;
        for (uint32_t y = y0; y < std::min(360u, y0 + 64); ++y) {
            for (uint32_t x = x0; x < x0 + 64; ++x) {
                a.push_back(kaynak[y * 640 + x]);
                b.push_back(goruntuleyici.pikseller()[y * 640 + x]);
            }
        }
        if (durumlar[i].kalite == Kalite::Tam) {
            EXPECT_EQ(a, b) << "karo " << i;
        } else {
            ++jpeg;
            EXPECT_GT(fikstur::psnr(a, b), 30.0) << "karo " << i;
        }
    }
    EXPECT_GT(jpeg, 0u);
    EXPECT_GT(fikstur::psnr(tuval_pikselleri(goruntuleyici), kaynak), 35.0);
    EXPECT_EQ(k.guncelleme(0x80000002, sinirsiz, t0), std::nullopt);
}

TEST(KaroKodlayici, ButceHerGuncellemedeEnAzBirKaroTasir) {
    for (const std::size_t butce : {std::size_t{1}, std::size_t{8192}}) {
        SCOPED_TRACE(butce);
        KaroKodlayici k(2);
        k.ekran(gurultu(512, 64, 1), t0);
        std::vector<uint32_t> sira;
        for (uint32_t n = 1; sira.size() < 8; ++n) {
            const auto g = k.guncelleme(n, butce, t0);
            ASSERT_TRUE(g) << n;
            ASSERT_GE(g->karolar.size(), 1u);
            // Noise tiles are large: the walk stops once the estimate reaches the budget.
            if (butce == 1) {
                EXPECT_EQ(g->karolar.size(), 1u);
            }
            EXPECT_LT(g->karolar.size(), 4u);
            for (const auto& karo : g->karolar) sira.push_back(karo.sutun);
        }
        EXPECT_EQ(sira, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(k.guncelleme(100, butce, t0), std::nullopt);
    }
}

TEST(KaroKodlayici, JpegKarolariDuraganlasincaInceltilir) {
    KaroKodlayici k(4);
    const fikstur::Masaustu m(640, 360);
    const auto ekran = m.ekran({});
    Tuval goruntuleyici;
    k.ekran(ekran, t0);
    goruntuleyici.uygula(k.guncelleme(1, sinirsiz, t0).value());

    k.ekran(ekran, t0 + 299ms);
    EXPECT_EQ(k.guncelleme(2, sinirsiz, t0 + 299ms), std::nullopt);
    k.ekran(ekran, t0 + 300ms);
    const auto incelt = k.guncelleme(3, sinirsiz, t0 + 300ms);
    ASSERT_TRUE(incelt);
    EXPECT_FALSE(incelt->jpeg_seritleri.empty());
    EXPECT_TRUE(incelt->kayipsiz.empty());
    goruntuleyici.uygula(*incelt);
    // Refined tiles are not sent again while they stay the same.
    k.ekran(ekran, t0 + 5s);
    EXPECT_EQ(k.guncelleme(4, sinirsiz, t0 + 5s), std::nullopt);

    const auto kaynak = piksel(ekran);
    for (const KaroDurumu& d : k.durumlar()) EXPECT_NE(d.kalite, Kalite::Jpeg70);
    EXPECT_EQ(tuval_pikselleri(goruntuleyici), k.ayna_resmi());
    EXPECT_GT(fikstur::psnr(tuval_pikselleri(goruntuleyici), kaynak), 40.0);
}

TEST(KaroKodlayici, KaydirmaAltiDegisenKarodaBaslar) {
    for (const auto& [yukseklik, beklenen] : {std::pair{320u, false}, std::pair{384u, true}}) {
        SCOPED_TRACE(yukseklik);
        KaroKodlayici k(1);
        k.ekran(satirli(64, yukseklik), t0);
        k.guncelleme(1, sinirsiz, t0);
        k.ekran(satirli(64, yukseklik, 10), t0 + 33ms);
        EXPECT_EQ(!k.bekleyen_kopyalar().empty(), beklenen);
        if (beklenen) {
            EXPECT_EQ(k.bekleyen_kopyalar()[0], (karo::Kopya{0, 10, 64, yukseklik - 10, 0, 0}));
            const auto g = k.guncelleme(2, sinirsiz, t0 + 33ms);
            ASSERT_TRUE(g);
            EXPECT_EQ(g->kopyalar.size(), 1u);
            EXPECT_EQ(g->karolar.size(), 1u);  // only the bottom tile needs new rows
        }
    }
    // A size change in the same frame never runs scroll detection.
    KaroKodlayici k(1);
    k.ekran(satirli(64, 384), t0);
    k.guncelleme(1, sinirsiz, t0);
    k.ekran(satirli(64, 448, 10), t0 + 33ms);
    EXPECT_TRUE(k.bekleyen_kopyalar().empty());
}

// Strips whose tiles are each of one colour are not searched for moves;
// strips with text beside them still are. Text scrolls in the left strips
// while the right ones are repainted in another colour: the move is found
// there, exactly, and only there; a whole screen repainted in one colour
// gives no move; the viewer ends on the source picture each time.
TEST(KaroKodlayici, TekRenkSeritlerAranmazYanindakilerAranir) {
    constexpr uint32_t w = 320, h = 384, sol = 192;
    auto resim = [&](uint32_t kayma, Piksel renk) {
        const std::vector<Piksel> metin = piksel(satirli(w, h, kayma));
        std::vector<Piksel> p(std::size_t{w} * h, renk);
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(metin.begin() + std::size_t{y} * w, sol, p.begin() + std::size_t{y} * w);
        return fikstur::ekrana(p, w, h);
    };
    KaroKodlayici k(2);
    Tuval goruntuleyici;
    Zaman simdi = t0;
    uint32_t numara = 0;
    auto gonder = [&](const yakalama::Ekran& e) {
        simdi += 33ms;
        k.ekran(e, simdi);
        const std::vector<karo::Kopya> kopyalar(k.bekleyen_kopyalar().begin(),
                                                k.bekleyen_kopyalar().end());
        while (auto g = k.guncelleme(++numara, sinirsiz, simdi)) {
            goruntuleyici.uygula(*g);
            k.onaylandi(numara);
        }
        EXPECT_TRUE(tuval_pikselleri(goruntuleyici) == piksel(e));
        return kopyalar;
    };
    gonder(resim(0, 0xFF0000));
    EXPECT_EQ(gonder(resim(40, 0x0000FF)),
              (std::vector<karo::Kopya>{karo::Kopya{0, 40, sol, h - 40, 0, 0}}));
    EXPECT_TRUE(
        gonder(fikstur::ekrana(std::vector<Piksel>(std::size_t{w} * h, 0x00FF00), w, h)).empty());
    EXPECT_TRUE(
        gonder(fikstur::ekrana(std::vector<Piksel>(std::size_t{w} * h, 0x123456), w, h)).empty());
}

TEST(KaroKodlayici, OnayVeKayipKuyrugu) {
    KaroKodlayici k(1);
    for (uint32_t n = 1; n <= 3; ++n) {
        k.ekran(satirli(128, 64, n), t0);
        ASSERT_TRUE(k.guncelleme(n, sinirsiz, t0));
    }
    k.onaylandi(2);
    k.onaylandi(3);
    EXPECT_EQ(k.gonderilenler().size(), 3u);
    k.kayboldu(1, t0 + 1s);
    EXPECT_TRUE(k.gonderilenler().empty());
    for (const KaroDurumu& d : k.durumlar()) {
        EXPECT_TRUE(d.kirli);
        EXPECT_EQ(d.bekleme, t0 + 1s);
    }
    k.kayboldu(1, t0 + 2s);  // unknown now: ignored
    k.onaylandi(77);
}

TEST(KaroKodlayici, KayipSonrakiKopyalarinHedefleriniDeKirletir) {
    // Update 2 changes only the top tile and is lost; update 3 scrolls the
    // page, so every tile it copied into may hold the lost content.
    auto satirlar = piksel(satirli(64, 384));
    const auto ust = piksel(satirli(64, 64, 1000));
    std::copy(ust.begin(), ust.end(), satirlar.begin());
    std::vector<Piksel> kaymis(satirlar.begin() + 64 * 10, satirlar.end());
    const auto yeni_satirlar = piksel(satirli(64, 10, 5000));
    kaymis.insert(kaymis.end(), yeni_satirlar.begin(), yeni_satirlar.end());

    KaroKodlayici k(1);
    k.ekran(satirli(64, 384), t0);
    k.guncelleme(1, sinirsiz, t0);
    k.onaylandi(1);
    k.ekran(fikstur::ekrana(satirlar, 64, 384), t0 + 33ms);
    ASSERT_EQ(k.guncelleme(2, sinirsiz, t0 + 33ms)->karolar.size(), 1u);
    k.ekran(fikstur::ekrana(kaymis, 64, 384), t0 + 66ms);
    const auto g3 = k.guncelleme(3, sinirsiz, t0 + 66ms);
    ASSERT_EQ(g3->kopyalar.size(), 1u);
    for (const KaroDurumu& d : k.durumlar()) ASSERT_FALSE(d.kirli);
    k.kayboldu(2, t0 + 100ms);
    for (const KaroDurumu& d : k.durumlar()) EXPECT_TRUE(d.kirli);
}

TEST(KaroKodlayici, KuyrukEnFazla512VeBoyutDegisinceBosalir) {
    KaroKodlayici k(1);
    for (uint32_t n = 1; n <= 513; ++n) {
        k.ekran(satirli(64, 64, n % 2), t0);
        ASSERT_TRUE(k.guncelleme(n, sinirsiz, t0)) << n;
    }
    EXPECT_EQ(k.gonderilenler().size(), 512u);
    EXPECT_EQ(k.gonderilenler().front().numara, 2u);
    k.kayboldu(1, t0);  // dropped with the full queue: ignored
    EXPECT_FALSE(k.durumlar()[0].kirli);

    k.ekran(satirli(128, 64), t0);
    EXPECT_TRUE(k.gonderilenler().empty());
    k.guncelleme(600, sinirsiz, t0);
    k.kayboldu(5, t0);
    EXPECT_FALSE(k.durumlar()[0].kirli);
}

// Drives a planner over a sequence, losing updates at random and learning of
// acknowledgements and losses `gecikme` cycles late, then lets the screen
// stand still until nothing is left to send: the viewer must then hold
// exactly the planner's mirror.
void kayipla_yakinsar(const std::vector<yakalama::Ekran>& dizi, uint32_t tohum, std::size_t butce) {
    std::mt19937 zar(tohum);
    KaroKodlayici k(2);
    Tuval goruntuleyici;
    std::deque<std::pair<uint32_t, bool>> haberler;  // (number, received)
    uint32_t numara = 0x80000000;
    Zaman simdi = t0;
    constexpr std::size_t gecikme = 2;
    auto dongu = [&](const yakalama::Ekran& e, bool kayip_olabilir) {
        while (haberler.size() > gecikme || (!kayip_olabilir && !haberler.empty())) {
            const auto [n, alindi] = haberler.front();
            haberler.pop_front();
            alindi ? k.onaylandi(n) : k.kayboldu(n, simdi);
        }
        k.ekran(e, simdi);
        auto g = k.guncelleme(++numara, butce, simdi);
        if (!g) return false;
        const bool kayip = kayip_olabilir && zar() % 3 == 0;
        if (!kayip) goruntuleyici.uygula(*g);
        haberler.emplace_back(numara, !kayip);
        return true;
    };
    for (const auto& e : dizi) {
        simdi += 33ms;
        dongu(e, true);
    }
    // Still screen: run until a whole second (past the refinement delay)
    // passes without an update and every report has been delivered.
    int sessiz = 0;
    for (int i = 0; i < 400 && (sessiz < 10 || !haberler.empty()); ++i) {
        simdi += 100ms;
        sessiz = dongu(dizi.back(), false) ? 0 : sessiz + 1;
    }
    ASSERT_GE(sessiz, 10);
    ASSERT_EQ(goruntuleyici.genislik(), k.genislik());
    EXPECT_TRUE(tuval_pikselleri(goruntuleyici) == k.ayna_resmi());
    // A still screen ends exact or as quality-90 JPEG.
    for (const KaroDurumu& d : k.durumlar()) EXPECT_NE(d.kalite, Kalite::Jpeg70);
}

TEST(KaroKodlayici, KayiplardanSonraAynaVeGoruntuleyiciBulusur) {
    const fikstur::Masaustu m(640, 360);
    struct Durum {
        const char* ad;
        std::vector<yakalama::Ekran> dizi;
        std::size_t butce;
    };
    const std::vector<Durum> durumlar = {
        {"yazma", fikstur::yazma_dizisi(m, 12), 20000},
        {"kaydirma", fikstur::kaydirma_dizisi(m, 37, 12, true), 30000},
        {"kaydirma_yukari", fikstur::kaydirma_dizisi(m, -90, 8, false), 8192},
        {"surukleme", fikstur::surukleme_dizisi(m, 10), 20000},
        {"video", fikstur::video_dizisi(m, 8), 15000},
    };
    for (const Durum& d : durumlar) {
        for (uint32_t tohum : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << d.ad << " tohum " << tohum);
            kayipla_yakinsar(d.dizi, tohum, d.butce);
        }
    }
}

// The changed area a source gives with a frame spares the planner the rest
// of the screen. After each update the viewer holds the source frame exactly
// (palette tiles are lossless), with areas that are exact, loose, empty or
// reach past the edge, and across a size change, where the area is ignored.
// Outside the area nothing is looked at: a change there stays unseen.
TEST(KaroKodlayici, DegisenAlanlaGoruntuleyiciKaynagiTutar) {
    using yakalama::Alan;
    constexpr uint32_t w = 300, h = 200;  // not multiples of the tile side
    KaroKodlayici k(2);
    Tuval goruntuleyici;
    uint32_t numara = 0;
    Zaman simdi = t0;
    auto gonder = [&](const yakalama::Ekran& e) {
        simdi += 33ms;
        k.ekran(e, simdi);
        while (auto g = k.guncelleme(++numara, sinirsiz, simdi)) {
            goruntuleyici.uygula(*g);
            k.onaylandi(numara);
        }
    };
    auto boya = [](yakalama::Ekran& e, Alan a, uint32_t renk) {
        for (uint32_t y = a.y0; y < a.y1; ++y) {
            for (uint32_t x = a.x0; x < a.x1; ++x) {
                uint8_t* p = e.pikseller.data() + (std::size_t{y} * e.genislik + x) * 4;
                p[0] = renk & 0xFF, p[1] = (renk >> 8) & 0xFF, p[2] = renk >> 16, p[3] = 0xFF;
            }
        }
    };
    yakalama::Ekran e = satirli(w, h);
    gonder(e);
    ASSERT_EQ(tuval_pikselleri(goruntuleyici), piksel(e));
    struct Adim {
        Alan boyanan;
        std::optional<Alan> bildirilen;
    };
    const std::vector<Adim> adimlar{
        {{10, 10, 15, 15}, Alan{10, 10, 15, 15}},          // exact, inside one tile
        {{60, 60, 70, 70}, Alan{60, 60, 70, 70}},          // exact, across four tiles
        {{100, 70, 190, 130}, Alan{0, 0, w, h}},           // loose
        {{250, 150, 300, 200}, Alan{250, 150, 750, 650}},  // past the edges
        {{0, 0, 0, 0}, Alan{}},                            // nothing changed
        {{0, 190, w, 200}, std::nullopt},                  // unknown
    };
    uint32_t renk = 0x102030;
    for (const Adim& a : adimlar) {
        SCOPED_TRACE(testing::Message() << a.boyanan.x0 << "," << a.boyanan.y0);
        boya(e, a.boyanan, renk += 0x0A0B0C);
        e.degisen = a.bildirilen;
        gonder(e);
        EXPECT_EQ(tuval_pikselleri(goruntuleyici), piksel(e));
    }
    yakalama::Ekran buyuk = satirli(w + 64, h, 7);
    buyuk.degisen = Alan{0, 0, 1, 1};
    gonder(buyuk);
    EXPECT_EQ(tuval_pikselleri(goruntuleyici), piksel(buyuk)) << "yeni boyutta alan sayılmamalı";
    const auto gorunen = tuval_pikselleri(goruntuleyici);
    boya(buyuk, {200, 100, 210, 110}, 0xFFFFFF);
    gonder(buyuk);
    EXPECT_EQ(tuval_pikselleri(goruntuleyici), gorunen) << "alanın dışına bakılmamalı";
}

TEST(KaroKodlayici, KaydirmaAlgilamaBaytlariAzaltir) {
    const fikstur::Masaustu m(1920, 1080);
    const auto dizi = fikstur::kaydirma_dizisi(m, 40, 3, true);
    auto adim_baytlari = [&](bool algila) {
        KaroKodlayici k(2, algila);
        Zaman simdi = t0;
        uint32_t numara = 0;
        k.ekran(dizi[0], simdi);
        while (k.guncelleme(++numara, sinirsiz, simdi)) {
            k.onaylandi(numara);
            simdi += 1s;
            k.ekran(dizi[0], simdi);
        }
        std::size_t bayt = 0;
        for (std::size_t i = 1; i < dizi.size(); ++i) {
            simdi += 33ms;
            k.ekran(dizi[i], simdi);
            bayt += mesaj::kodla(k.guncelleme(++numara, sinirsiz, simdi).value()).size();
            k.onaylandi(numara);
        }
        return bayt;
    };
    const std::size_t algilayarak = adim_baytlari(true);
    const std::size_t algilamadan = adim_baytlari(false);
    EXPECT_GE(algilamadan, 5 * algilayarak) << algilayarak << " / " << algilamadan;
}

// Every ordered pair within each group: after the second picture's update
// the viewer holds exactly the second picture. Holds whatever the digest
// constants are, since a tile is compared with the mirror, not trusted by
// its digest.
TEST(KaroKodlayici, SiraliCiftlerdeGoruntuleyiciYeniResmiTutar) {
    for (const auto& [w, h] : {std::pair{64u, 64u}, std::pair{130u, 70u}}) {
        for (const auto& grup : tekrarli_gruplar(w, h)) {
            const auto& r = grup.resimler;
            for (std::size_t a = 0; a < r.size(); ++a) {
                for (std::size_t b = 0; b < r.size(); ++b) {
                    if (a == b) continue;
                    SCOPED_TRACE(testing::Message()
                                 << w << "x" << h << " " << grup.ad << " " << a << " -> " << b);
                    KaroKodlayici k(1);
                    Tuval goruntuleyici;
                    k.ekran(fikstur::ekrana(r[a], w, h), t0);
                    goruntuleyici.uygula(k.guncelleme(1, sinirsiz, t0).value());
                    ASSERT_EQ(tuval_pikselleri(goruntuleyici), r[a]);
                    k.ekran(fikstur::ekrana(r[b], w, h), t0 + 33ms);
                    const auto g = k.guncelleme(2, sinirsiz, t0 + 33ms);
                    ASSERT_TRUE(g);
                    goruntuleyici.uygula(*g);
                    EXPECT_EQ(tuval_pikselleri(goruntuleyici), r[b]);
                }
            }
        }
    }
}

// A tile as a viewer shows it after a JPEG of it at `kalite`: the cell
// padded by edge replication as the writer does, encoded alone, decoded and
// cut back to the tile. A strip decodes each cell as if it were alone.
std::vector<Piksel> jpeg_gibi(const std::vector<Piksel>& karo, uint32_t tw, uint32_t th,
                              int kalite) {
    std::vector<Piksel> hucre(std::size_t{64} * 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            hucre[y * 64 + x] = karo[std::min(y, th - 1) * tw + std::min(x, tw - 1)];
        }
    }
    const auto resim = karo::jpeg_coz(karo::jpeg_kodla(hucre, 64, 64, kalite));
    std::vector<Piksel> kirpik;
    for (uint32_t y = 0; y < th; ++y) {
        for (uint32_t x = 0; x < tw; ++x) kirpik.push_back(resim.pikseller[y * 64 + x]);
    }
    return kirpik;
}

// A dialog dragged across a 1080p desktop for 60 frames, each update without
// a byte budget: after every update each tile of the viewer equals the
// source frame's tile, or what a quality-70 or quality-90 JPEG of it
// decodes to. Checked against the source, not the mirror, which would go
// stale together with the viewer.
TEST(KaroKodlayici, SuruklemedeGoruntuleyiciKaynagiIzler) {
    constexpr uint32_t w = 1920;
    constexpr uint32_t h = 1080;
    const fikstur::Masaustu m(w, h);
    const auto dizi = fikstur::surukleme_dizisi(m, 60, 23, 11);
    KaroKodlayici k(2);
    Tuval goruntuleyici;
    Zaman simdi = t0;
    uint32_t numara = 0;
    for (std::size_t f = 0; f < dizi.size(); ++f) {
        simdi += 33ms;
        k.ekran(dizi[f], simdi);
        if (auto g = k.guncelleme(++numara, sinirsiz, simdi)) {
            goruntuleyici.uygula(mesaj::coz<KaroGuncelleme>(mesaj::kodla(*g)));
            k.onaylandi(numara);
        }
        const auto kaynak = piksel(dizi[f]);
        const auto gosterilen = goruntuleyici.pikseller();
        std::size_t farkli = 0;
        for (uint32_t i = 0; i < k.durumlar().size(); ++i) {
            const uint32_t x0 = (i % 30) * 64;
            const uint32_t y0 = (i / 30) * 64;
            std::vector<Piksel> a, b;
            for (uint32_t y = y0; y < std::min(h, y0 + 64); ++y) {
                a.insert(a.end(), kaynak.begin() + y * w + x0, kaynak.begin() + y * w + x0 + 64);
                b.insert(b.end(), gosterilen.begin() + y * w + x0,
                         gosterilen.begin() + y * w + x0 + 64);
            }
            if (a == b) continue;
            const uint32_t th = std::min(h - y0, 64u);
            if (b == jpeg_gibi(a, 64, th, karo::jpeg_kalite_dusuk) ||
                b == jpeg_gibi(a, 64, th, karo::jpeg_kalite_yuksek)) {
                continue;
            }
            ++farkli;
            ADD_FAILURE() << "kare " << f << " karo " << i << " (" << x0 << ", " << y0 << ") psnr "
                          << fikstur::psnr(b, a);
        }
        ASSERT_EQ(farkli, 0u) << "kare " << f;
    }
}

// The tiles of an update are encoded on the planner's workers; the bytes
// must not depend on how many there are, with or without a budget that
// stops the walk in the middle of a batch, nor on a warm start.
TEST(KaroKodlayici, IsParcacigiSayisiBaytlariDegistirmez) {
    const fikstur::Masaustu m(640, 360);
    std::vector<yakalama::Ekran> dizi = fikstur::yazma_dizisi(m, 4);
    for (auto& e : fikstur::surukleme_dizisi(m, 4)) dizi.push_back(std::move(e));
    for (auto& e : fikstur::video_dizisi(m, 4)) dizi.push_back(std::move(e));
    for (auto& e : fikstur::kaydirma_dizisi(m, 37, 4, true)) dizi.push_back(std::move(e));
    for (const std::size_t butce : {std::size_t{8192}, std::size_t{30000}, sinirsiz}) {
        // `on`: the size the planner is readied for before the first frame.
        auto baytlar = [&](unsigned is_parcacigi, std::pair<uint32_t, uint32_t> on = {}) {
            KaroKodlayici k(is_parcacigi);
            if (on.first > 0) k.on_hazirla(on.first, on.second);
            std::vector<std::vector<uint8_t>> sonuc;
            Zaman simdi = t0;
            uint32_t numara = 0;
            auto dongu = [&](const yakalama::Ekran& e) {
                k.ekran(e, simdi);
                auto g = k.guncelleme(++numara, butce, simdi);
                sonuc.push_back(g ? mesaj::kodla(*g) : std::vector<uint8_t>{});
                k.onaylandi(numara);
            };
            for (const auto& e : dizi) {
                simdi += 33ms;
                dongu(e);
            }
            for (int i = 0; i < 20; ++i) {  // still screen: the rest, then refinements
                simdi += 100ms;
                dongu(dizi.back());
            }
            return sonuc;
        };
        const auto tek = baytlar(1);
        EXPECT_TRUE(baytlar(4) == tek) << "bütçe " << butce;
        EXPECT_TRUE(baytlar(3) == tek) << "bütçe " << butce;
        // Warm start, for the frames' size, a larger and a smaller one.
        EXPECT_TRUE(baytlar(4, {640, 360}) == tek) << "bütçe " << butce;
        EXPECT_TRUE(baytlar(1, {1280, 720}) == tek) << "bütçe " << butce;
        EXPECT_TRUE(baytlar(4, {320, 200}) == tek) << "bütçe " << butce;
    }
}

// The mirror keeps what the viewer holds while the screen moves on: a tile
// waiting to be sent, whose screen content then returns to what the viewer
// shows, is not sent again, and one sent in between is. Tile 0 is one
// colour, tile 1 a palette picture; the viewer's canvas is the ground truth.
TEST(KaroKodlayici, BekleyenKaroEskiHalineDonerseGitmez) {
    const auto resim = [](Piksel renk, uint32_t kayma) {
        const std::vector<Piksel> desen = piksel(satirli(64, 64, kayma));
        std::vector<Piksel> p(128 * 64, renk);
        for (uint32_t y = 0; y < 64; ++y)
            std::copy_n(desen.begin() + y * 64, 64, p.begin() + y * 128 + 64);
        return fikstur::ekrana(p, 128, 64);
    };
    const yakalama::Ekran a = resim(0x336699, 0), b = resim(0xFF0000, 5);
    struct Durum {
        const char* ad;
        bool aradaki_guncelleme;            // one tile goes out while B is shown
        std::vector<uint32_t> son_karolar;  // what the update after A's return carries
    };
    for (const Durum& d :
         {Durum{"arada_gonderim_yok", false, {}}, Durum{"arada_bir_karo_gider", true, {0}}}) {
        SCOPED_TRACE(d.ad);
        KaroKodlayici k(1);
        Tuval goruntuleyici;
        k.ekran(a, t0);
        auto g = k.guncelleme(1, sinirsiz, t0);
        ASSERT_TRUE(g);
        goruntuleyici.uygula(*g);
        k.ekran(b, t0 + 33ms);
        if (d.aradaki_guncelleme) {
            g = k.guncelleme(2, 1, t0 + 33ms);  // the first tile only
            ASSERT_TRUE(g);
            ASSERT_EQ(g->karolar.size(), 1u);
            EXPECT_EQ(g->karolar[0].sutun, 0u);
            goruntuleyici.uygula(*g);
        }
        k.ekran(a, t0 + 66ms);
        g = k.guncelleme(3, sinirsiz, t0 + 66ms);
        std::vector<uint32_t> giden;
        if (g) {
            for (const karo::Karo& karo : g->karolar) giden.push_back(karo.sutun);
            goruntuleyici.uygula(*g);
        }
        EXPECT_EQ(giden, d.son_karolar);
        EXPECT_EQ(tuval_pikselleri(goruntuleyici), piksel(a));
        EXPECT_EQ(k.ayna_resmi(), piksel(a));
    }
}

// The host sends an update before its mirror takes it: planning with the
// mirror left for later gives the same bytes as planning with it at once,
// through losses, copies and refinements, and the viewer ends on the source
// picture. Until the mirror has the update, the planner takes nothing else.
TEST(KaroKodlayici, AynaSonraAlincaBaytlarAyni) {
    const fikstur::Masaustu m(640, 360);
    std::vector<yakalama::Ekran> dizi = fikstur::yazma_dizisi(m, 6);
    for (auto& e : fikstur::kaydirma_dizisi(m, 37, 6, true)) dizi.push_back(std::move(e));
    for (auto& e : fikstur::video_dizisi(m, 4)) dizi.push_back(std::move(e));
    for (auto& e : fikstur::surukleme_dizisi(m, 6)) dizi.push_back(std::move(e));
    const yakalama::Ekran son = satirli(640, 360, 7);  // lossless: the viewer must end on it
    dizi.push_back(son);
    auto calistir = [&](bool ertele, Tuval& goruntuleyici) {
        KaroKodlayici k(2);
        std::vector<std::vector<uint8_t>> baytlar;
        Zaman simdi = t0;
        uint32_t numara = 0;
        auto dongu = [&](const yakalama::Ekran& e) {
            k.ekran(e, simdi);
            auto g = ertele ? k.guncelleme_ertele(++numara, 30000, simdi)
                            : k.guncelleme(++numara, 30000, simdi);
            baytlar.push_back(g ? mesaj::kodla(*g) : std::vector<uint8_t>{});
            if (!g) return;
            const bool kayip = numara % 5 == 0;
            if (!kayip) goruntuleyici.uygula(*g);
            if (ertele) {
                EXPECT_THROW(k.ekran(e, simdi), Hata);
                EXPECT_THROW(k.guncelleme_ertele(numara + 1, 30000, simdi), Hata);
                EXPECT_THROW(k.onaylandi(numara), Hata);
                EXPECT_THROW(k.kayboldu(numara, simdi), Hata);
                k.ayna_guncelle(*g, simdi);
            }
            kayip ? k.kayboldu(numara, simdi) : k.onaylandi(numara);
        };
        for (const auto& e : dizi) {
            simdi += 33ms;
            dongu(e);
        }
        for (int i = 0; i < 30; ++i) {  // still screen: the rest, the losses, refinements
            simdi += 100ms;
            dongu(dizi.back());
        }
        EXPECT_THROW(k.ayna_guncelle(KaroGuncelleme{}, simdi), Hata);  // nothing waits
        EXPECT_TRUE(tuval_pikselleri(goruntuleyici) == k.ayna_resmi());
        return baytlar;
    };
    Tuval hemen, sonra;
    const auto beklenen = calistir(false, hemen);
    EXPECT_TRUE(calistir(true, sonra) == beklenen);
    EXPECT_TRUE(tuval_pikselleri(sonra) == piksel(son));
}

TEST(KaroKodlayici, KareBoyutuTutmazsaHata) {
    KaroKodlayici k;
    yakalama::Ekran e;
    e.genislik = 10;
    e.yukseklik = 10;
    e.pikseller.resize(399);
    EXPECT_THROW(k.ekran(e, t0), Hata);
    for (auto [w, h] :
         {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{7681u, 10u}, std::pair{10u, 4321u}}) {
        EXPECT_THROW(k.on_hazirla(w, h), Hata) << w << "x" << h;
    }
}

}  // namespace
}  // namespace cekirdek::karo_plan
