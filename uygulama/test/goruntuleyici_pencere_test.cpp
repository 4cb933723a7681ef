// etiket: goruntuleyici
// maliyet: 25
// The viewer window: its layout and input rules without a display, its
// handlers against a fake shell, the file picker as a real process, and the
// real SDL window on a private Xvfb (picture on screen against the source,
// XTest pointer, wheel and keys against the input events that come out).
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "cekirdek/karo.h"
#include "cekirdek/olcekleme.h"
#include "cekirdek/oturum_goruntu.h"
#include "gecici_klasor.h"
#include "goruntuleyici/dosya_secici.h"
#include "goruntuleyici/goruntuleyici.h"
#include "goruntuleyici/sdl_kurulumu.h"
#include "surec_calistir.h"
#include "x11_sizintilari.h"
#include "xvfb.h"

// Last: Xlib's macros (None, Bool, Status) collide with names in the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <SDL_syswm.h>
// clang-format on

namespace movra_connect::goruntuleyici {
namespace {

namespace fs = std::filesystem;
namespace m = cekirdek::mesaj;
using namespace std::chrono_literals;
using arac_cubugu::Dikdortgen;
using arac_cubugu::Dugme;

struct SahteKabuk : Kabuk {
    int gosterilen = 0;
    std::vector<std::string> basliklar;
    std::vector<std::pair<std::string, std::string>> secimler;
    bool bitti = false;
    void goster() override { ++gosterilen; }
    void baslik_koy(const std::string& b) override { basliklar.push_back(b); }
    void dosya_sec(const std::string& b, std::string k) override { secimler.emplace_back(b, k); }
    void bitir() override { bitti = true; }
};

template <class T>
std::vector<T> hepsi(cekirdek::kanal::Alici<T>& a) {
    std::vector<T> v;
    while (auto o = a.dene_al()) v.push_back(std::move(*o));
    return v;
}

uint32_t blok_rengi(uint32_t i, uint32_t j) {
    return (30 * i + 10) << 16 | (40 * j + 20) << 8 | ((i * 37 + j * 91) & 0xFF);
}

// A picture of 240 × 180 blocks, each of its own colour.
cekirdek::oturum::GoruntuOlayi bloklu(uint32_t w, uint32_t h) {
    cekirdek::oturum::GoruntuOlayi g;
    g.genislik = w;
    g.yukseklik = h;
    g.pikseller.resize(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) g.pikseller[y * w + x] = blok_rengi(x / 240, y / 180);
    return g;
}

// A window with real channels and a fake shell.
struct Kurulum {
    std::pair<cekirdek::kanal::Gonderen<m::Girdi>, cekirdek::kanal::Alici<m::Girdi>> girdi =
        cekirdek::kanal::yeni<m::Girdi>(256);
    std::pair<cekirdek::kanal::Gonderen<Komut>, cekirdek::kanal::Alici<Komut>> komut =
        cekirdek::kanal::yeni<Komut>();
    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim =
        std::make_shared<cekirdek::dosya::AktarimDurumu>();
    EkranHucresi ekran = std::make_shared<std::atomic<uint64_t>>(0);
    Goruntuleyici gv =
        Goruntuleyici::yeni("ofis-pc", girdi.first, komut.first, aktarim, "bilinmiyor", ekran);
    SahteKabuk kabuk;

    std::vector<m::Girdi> girdiler() { return hepsi(girdi.second); }
    std::vector<Komut> komutlar() { return hepsi(komut.second); }
    void olay(Olay o, Saat::time_point t = Saat::now()) { gv.olay_isle(std::move(o), kabuk, t); }
    Dikdortgen dugme(Dugme d) const {
        for (const auto& [b, r] : gv.arac_cubugu().dugmeler())
            if (b == d) return r;
        ADD_FAILURE() << "no such button";
        return {};
    }
    void tikla(double x, double y, uint8_t tus = 0) {
        gv.fare_hareket(x, y);
        gv.fare_tusu(tus, true, 1.0, kabuk);
        gv.fare_tusu(tus, false, 1.0, kabuk);
    }
    void tikla(const Dikdortgen& r) { tikla(r.x + r.w / 2, r.y + r.h / 2); }
};

// ---- Pure rules ----

TEST(PencereKurallari, Yerlesim) {
    struct Durum {
        uint32_t W, H;
        double s;
        bool panel;
        uint32_t iw, ih;
        Dikdortgen alan;
        uint32_t ow, oh;
        double pw;
    };
    const Durum durumlar[] = {
        {1280, 760, 1, false, 1920, 1080, {0, 40, 1280, 720}, 1280, 720, 0},
        {1280, 760, 1, false, 1280, 720, {0, 40, 1280, 720}, 1280, 720, 0},
        // Taller than wide: centred across.
        {1280, 760, 1, false, 720, 1440, {460, 40, 360, 720}, 360, 720, 0},
        // The panel takes 440 points from the right.
        {1280, 760, 1, true, 840, 720, {0, 40, 840, 720}, 840, 720, 440},
        // Narrower than 733 points: only 0.6 of the width goes.
        {700, 760, 1, true, 280, 100, {0, 350, 280, 100}, 280, 100, 420},
        {2560, 1520, 2, false, 1920, 1080, {0, 80, 2560, 1440}, 2560, 1440, 0},
    };
    for (const auto& d : durumlar) {
        const auto y = yerlesim(d.W, d.H, d.s, d.panel, std::pair{d.iw, d.ih});
        ASSERT_TRUE(y.resim_alani.has_value());
        EXPECT_EQ(*y.resim_alani, d.alan) << d.W << "x" << d.H << " " << d.iw << "x" << d.ih;
        EXPECT_EQ(y.olcekli_genislik, d.ow);
        EXPECT_EQ(y.olcekli_yukseklik, d.oh);
        EXPECT_DOUBLE_EQ(y.pw, d.pw);
        EXPECT_DOUBLE_EQ(y.th, 40 * d.s);
    }
    EXPECT_FALSE(yerlesim(1280, 760, 1, false, std::nullopt).resim_alani);
    EXPECT_FALSE(yerlesim(1280, 760, 1, false, std::pair{0u, 10u}).resim_alani);
    // A picture far wider than the window still gets one row.
    const auto ince = yerlesim(100, 41, 1, false, std::pair{100000u, 1u});
    EXPECT_EQ(ince.olcekli_yukseklik, 1u);
    EXPECT_DOUBLE_EQ(yerlesim(100, 100, 1.25, false, std::nullopt).th, 50);
}

TEST(PencereKurallari, FareTekerEkranKare) {
    const Dikdortgen alan{0, 40, 1280, 720};
    EXPECT_EQ(fare_konumu(0, 40, alan), (m::FareKonum{0, 0}));
    EXPECT_EQ(fare_konumu(1280, 760, alan), (m::FareKonum{65535, 65535}));
    EXPECT_EQ(fare_konumu(640, 400, alan), (m::FareKonum{32767, 32767}));
    EXPECT_FALSE(fare_konumu(640, 39.9, alan));
    EXPECT_FALSE(fare_konumu(1280.5, 400, alan));

    EXPECT_EQ(teker_girdisi(0, 1, true), (m::Teker{0, 120}));
    EXPECT_EQ(teker_girdisi(-2, -0.5, true), (m::Teker{-240, -60}));
    EXPECT_EQ(teker_girdisi(3, -7, false), (m::Teker{6, -14}));
    EXPECT_EQ(teker_girdisi(1000, -1000, true), (m::Teker{32767, -32768}));

    EXPECT_EQ(ekran_degeri(1920, 1080, 1), uint64_t{1920} << 32 | 970);
    EXPECT_EQ(ekran_degeri(2880, 1800, 2), uint64_t{1440} << 32 | 790);
    EXPECT_FALSE(ekran_degeri(800, 100, 1));  // no height left
    EXPECT_FALSE(ekran_degeri(1920, 1080, 0));

    struct Kare {
        const char* metin;
        uint32_t n;
    };
    for (const auto& k : {Kare{nullptr, 3}, Kare{"+5", 5}, Kare{"5", 5}, Kare{"-5", 3}, Kare{"", 3},
                          Kare{"x", 3}, Kare{"+", 3}, Kare{"0", 0}, Kare{"4294967295", 4294967295u},
                          Kare{"4294967296", 3}, Kare{"5 ", 3}})
        EXPECT_EQ(kare_sayisi(k.metin), k.n) << (k.metin ? k.metin : "(yok)");
}

// ---- Handlers against a fake shell ----

TEST(PencereDurumu, BaglandiBaslikVeKareHizi) {
    Kurulum k;
    EXPECT_EQ(k.gv.baslik(), "Movra Zoredez — ofis-pc bağlanıyor…");
    EXPECT_EQ(k.gv.arac_cubugu().durum, "Bağlanıyor…");
    const auto t0 = Saat::now();
    k.olay(olay::OnayBekleniyor{30}, t0);
    EXPECT_TRUE(k.gv.onay_suruyor());
    k.olay(olay::Baglandi{"ev", "bilinmiyor", 123456789, true}, t0);
    EXPECT_FALSE(k.gv.onay_suruyor());
    EXPECT_EQ(k.kabuk.gosterilen, 2);
    EXPECT_EQ(k.kabuk.basliklar.back(), "Movra Zoredez — ev · 123 456 789");
    EXPECT_EQ(k.gv.arac_cubugu().numara, "123 456 789");
    EXPECT_TRUE(k.gv.arac_cubugu().yonetici);
    EXPECT_FALSE(k.gv.arac_cubugu().durum.has_value());

    // Frames: the title names the rate once a whole second has passed.
    const auto basla = Saat::now();
    for (int i = 0; i < 5; ++i) k.olay(olay::Goruntu{bloklu(16, 16)}, basla + 200ms * i);
    k.olay(olay::Goruntu{bloklu(16, 16)}, basla + 1100ms);
    EXPECT_EQ(k.kabuk.basliklar.back(), "Movra Zoredez — ev · 123 456 789 · 6 kare/sn");
    EXPECT_EQ(k.gv.goruntu_sayaci(), 6u);
}

TEST(PencereDurumu, DurumYetkiGecikmeVeBitti) {
    Kurulum k;
    k.olay(olay::YetkiYaniti{std::string("gerekçe"), true});
    EXPECT_EQ(k.gv.arac_cubugu().durum, "İzin verildi; yönetici yetkisiyle yeniden bağlanılıyor…");
    EXPECT_FALSE(k.gv.arac_cubugu().durum_hata);
    EXPECT_TRUE(k.gv.arac_cubugu().yetki_bekliyor);
    k.olay(olay::YetkiYaniti{std::nullopt, false});
    EXPECT_EQ(k.gv.arac_cubugu().durum, "Yönetici izni verilmedi");
    EXPECT_TRUE(k.gv.arac_cubugu().durum_hata);

    k.gv.ciz(800, 600, 1);
    k.olay(olay::Gecikme{42});
    EXPECT_TRUE(k.gv.cizim_gerekli());
    k.gv.ciz(800, 600, 1);
    k.olay(olay::Gecikme{42});
    EXPECT_FALSE(k.gv.cizim_gerekli()) << "the same round-trip time draws nothing";
    k.olay(olay::Tik{});
    EXPECT_FALSE(k.gv.cizim_gerekli()) << "a tick with nothing moving draws nothing";

    testing::internal::CaptureStderr();
    k.olay(olay::Bitti{"bitti"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bağlantı bitti: bitti\n");
    EXPECT_TRUE(k.kabuk.bitti);
}

TEST(PencereDurumu, ResimKaynaklaAyniVeOlcekliOnbellek) {
    Kurulum k;
    // 1:1 below the toolbar: the buffer holds the source exactly.
    auto g = bloklu(1280, 720);
    g.pikseller[5] = 0x123456;
    const auto kaynak = g.pikseller;
    k.olay(olay::Goruntu{std::move(g)});
    const auto b = k.gv.ciz(1280, 760, 1);
    ASSERT_EQ(b.size(), 1280u * 760u);
    for (uint32_t y = 0; y < 720; y += 7)
        for (uint32_t x = 0; x < 1280; x += 3)
            ASSERT_EQ(b[(y + 40) * 1280 + x], kaynak[y * 1280 + x]) << x << "," << y;
    EXPECT_EQ(b[40 * 1280 + 5], 0x123456u);
    EXPECT_EQ(k.gv.resim_alani(), (Dikdortgen{0, 40, 1280, 720}));

    // Halved: every block keeps its colour at its centre.
    k.olay(olay::Goruntu{bloklu(1920, 1080)});
    const auto c = k.gv.ciz(1280, 760, 1);
    for (uint32_t j = 0; j < 6; ++j)
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(c[(40 + j * 120 + 60) * 1280 + i * 160 + 80], blok_rengi(i, j)) << i << j;
    // The band beside a narrow picture is the background.
    k.olay(olay::Goruntu{bloklu(100, 720)});
    const auto d = k.gv.ciz(1280, 760, 1);
    EXPECT_EQ(d[400 * 1280 + 10], 0x14171Fu);
}

// The window's buffer is reused from draw to draw: wherever a smaller or
// differently shaped picture leaves room, the background replaces what the
// last picture drew there, beside it, above it and below it.
TEST(PencereDurumu, ResimDisiArkaPlanOncekiResmiBirakmaz) {
    Kurulum k;
    constexpr uint32_t W = 1280, H = 760, ust = 40;
    struct Durum {
        uint32_t w, h;
    };
    for (const Durum d :
         {Durum{1280, 720}, Durum{100, 720}, Durum{1280, 200}, Durum{64, 64}, Durum{1280, 720}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        auto g = bloklu(d.w, d.h);
        for (uint32_t& p : g.pikseller) p |= 0x010101;  // never the background
        k.olay(olay::Goruntu{std::move(g)});
        const auto b = k.gv.ciz(W, H, 1);
        ASSERT_EQ(b.size(), std::size_t{W} * H);
        const Dikdortgen a = k.gv.resim_alani();
        for (uint32_t y = ust; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const bool icinde = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
                ASSERT_EQ(b[y * W + x] == 0x14171Fu, !icinde) << x << "," << y;
            }
    }
}

// The picture stays in the buffer drawn into between redraws and only what
// changed is scaled again from the session's shared canvas: after every
// redraw the picture area equals the whole source scaled anew, and every
// pixel that changed lies in a rectangle the window reports. Covered:
// small and large changes, a copy, the transfer box drawn over the picture
// and then gone, the file panel opened and closed, a resize, and an H.264
// picture in between.
TEST(PencereDurumu, OrtakTuvalResmiHerCizimdeKaynaklaAyni) {
    namespace karo = cekirdek::karo;
    using cekirdek::oturum::GoruntuOlayi;
    Kurulum k;
    constexpr uint32_t w = 1920, h = 1080;
    cekirdek::oturum::GoruntuDurumu durum(3, false, nullptr, true);
    auto [gg, ga] = cekirdek::kanal::yeni<GoruntuOlayi>(1);
    std::vector<uint32_t> kaynak(std::size_t{w} * h, 0);  // what the host shows
    uint32_t numara = 0x80000000;
    uint64_t zaman = 0;
    const auto gonder = [&](const karo::KaroGuncelleme& g) {
        for (const karo::Kopya& c : g.kopyalar) {
            std::vector<uint32_t> parca;
            for (uint32_t y = 0; y < c.yukseklik; ++y)
                for (uint32_t x = 0; x < c.genislik; ++x)
                    parca.push_back(kaynak[(c.kaynak_y + y) * w + c.kaynak_x + x]);
            for (uint32_t y = 0; y < c.yukseklik; ++y)
                for (uint32_t x = 0; x < c.genislik; ++x)
                    kaynak[(c.hedef_y + y) * w + c.hedef_x + x] = parca[y * c.genislik + x];
        }
        for (const karo::Karo& t : g.karolar)
            for (uint32_t y = t.satir * 64u; y < std::min(h, t.satir * 64u + 64); ++y)
                for (uint32_t x = t.sutun * 64u; x < std::min(w, t.sutun * 64u + 64); ++x)
                    kaynak[y * w + x] = std::get<karo::tur::Duz>(t.tur).renk;
        durum.ekle({{++numara, ++zaman, 0, 0, false}, m::kodla(g), false, true});
        (void)durum.isle(1s, gg);
        auto o = ga.dene_al();
        ASSERT_TRUE(o.has_value());
        k.olay(olay::Goruntu{std::move(*o)});
    };
    const auto karolar = [](std::initializer_list<std::array<uint32_t, 3>> l) {
        karo::KaroGuncelleme g{w, h, {}, {}, {}, {}};
        for (const auto& [i, j, renk] : l)
            g.karolar.push_back(
                {static_cast<uint16_t>(i), static_cast<uint16_t>(j), karo::tur::Duz{renk}});
        return g;
    };
    // Draws into one buffer kept from redraw to redraw, as into the window's
    // frame buffer, and sends on only the rectangles the window reports:
    // what is on screen must then be the whole buffer.
    std::vector<uint32_t> tampon, ekran;
    const auto ciz = [&](uint32_t W, uint32_t H) {
        const bool bos = tampon.size() != std::size_t{W} * H;
        if (bos) {
            tampon.assign(std::size_t{W} * H, 0xDEADBE);
            ekran.assign(std::size_t{W} * H, 0);
        }
        for (const Alan& a : k.gv.ciz_icine(tampon, W, H, 1, bos)) {
            EXPECT_TRUE(a.x1 <= W && a.y1 <= H);
            for (uint32_t y = a.y0; y < std::min(a.y1, H); ++y)
                for (uint32_t x = a.x0; x < std::min(a.x1, W); ++x)
                    ekran[y * W + x] = tampon[y * W + x];
        }
        for (std::size_t i = 0; i < tampon.size(); ++i)
            if (ekran[i] != tampon[i]) {
                ADD_FAILURE() << "bildirilmeyen değişiklik: " << i % W << "," << i / W;
                break;
            }
        return std::span<const uint32_t>(tampon);
    };
    // Compares the picture area with the source scaled whole, leaving out
    // what an overlay covers.
    const auto denetle = [&](const std::vector<uint32_t>& resim, uint32_t W, uint32_t H,
                             std::optional<Dikdortgen> ortu = std::nullopt) {
        const auto b = ciz(W, H);
        ASSERT_EQ(b.size(), std::size_t{W} * H);
        const Dikdortgen a = k.gv.resim_alani();
        const auto hg = static_cast<uint32_t>(std::round(a.w));
        const auto hy = static_cast<uint32_t>(std::round(a.h));
        const auto beklenen = cekirdek::olcekleme::olcekle(resim, w, h, hg, hy);
        const auto x0 = static_cast<uint32_t>(a.x), y0 = static_cast<uint32_t>(a.y);
        for (uint32_t y = 0; y < hy && y0 + y < H; ++y)
            for (uint32_t x = 0; x < hg && x0 + x < W; ++x) {
                if (ortu && ortu->icinde_mi(x0 + x + 0.5, y0 + y + 0.5)) continue;
                ASSERT_EQ(b[(y0 + y) * W + x0 + x], beklenen[y * hg + x])
                    << W << "x" << H << ": " << x << "," << y;
            }
    };
    {
        karo::KaroGuncelleme g{w, h, {}, {}, {}, {}};
        for (uint16_t j = 0; j < 17; ++j)
            for (uint16_t i = 0; i < 30; ++i)
                g.karolar.push_back({i, j, karo::tur::Duz{blok_rengi(i, j)}});
        gonder(g);
    }
    denetle(kaynak, 1280, 760);
    gonder(karolar({{5, 5, 0xFF0000}}));
    denetle(kaynak, 1280, 760);
    gonder(karolar({{0, 0, 0x00FF00}, {29, 16, 0x0000FF}}));
    denetle(kaynak, 1280, 760);
    // A scroll: rows move up a tile, the bottom row is new.
    {
        karo::KaroGuncelleme g{w, h, {karo::Kopya{0, 64, w, h - 64, 0, 0}}, {}, {}, {}};
        for (uint16_t i = 0; i < 30; ++i) g.karolar.push_back({i, 16, karo::tur::Duz{0x334455}});
        gonder(g);
    }
    denetle(kaynak, 1280, 760);

    // The transfer box over the picture, a change beneath it, then the box
    // gone: what it covered is the picture again.
    auto& aktarim = *k.aktarim;
    aktarim.alinacak = 1000;
    aktarim.alinan = 100;
    aktarim.gelen_ad.yaz("rapor.pdf");
    ciz(1280, 760);
    ASSERT_TRUE(k.gv.kutu_gorunur());
    const Dikdortgen a = k.gv.kutu_alani();
    const Dikdortgen kutu{a.x - 1, a.y - 1, a.w + 2, a.h + 2};  // with its border
    gonder(karolar({{27, 15, 0x00FFFF}, {28, 16, 0xFF00FF}}));
    denetle(kaynak, 1280, 760, kutu);
    aktarim.alinacak = 0;
    aktarim.alinan = 0;
    denetle(kaynak, 1280, 760);
    EXPECT_FALSE(k.gv.kutu_gorunur());

    // The file panel beside the picture, and closed again.
    k.olay(olay::DosyaVar{true});
    denetle(kaynak, 1280, 760);
    k.tikla(k.dugme({Dugme::Dosyalar}));
    ASSERT_TRUE(k.gv.panel().acik);
    denetle(kaynak, 1280, 760);
    gonder(karolar({{8, 8, 0x203040}}));
    denetle(kaynak, 1280, 760);
    k.tikla(k.dugme({Dugme::Dosyalar}));
    ASSERT_FALSE(k.gv.panel().acik);
    denetle(kaynak, 1280, 760);

    // Another window size, and back.
    denetle(kaynak, 1000, 700);
    gonder(karolar({{10, 3, 0x808080}}));
    denetle(kaynak, 1000, 700);
    denetle(kaynak, 1280, 760);

    // An H.264 picture, then tiles again on the canvas.
    auto h264 = bloklu(w, h);
    const auto h264_kaynak = h264.pikseller;
    k.olay(olay::Goruntu{std::move(h264)});
    denetle(h264_kaynak, 1280, 760);
    gonder(karolar({{3, 3, 0x102030}}));
    denetle(kaynak, 1280, 760);
    gonder(karolar({{4, 3, 0x405060}}));
    denetle(kaynak, 1280, 760);
}

TEST(PencereDurumu, TiklamaOnceligi) {
    Kurulum k;
    k.olay(olay::Goruntu{bloklu(640, 720)});  // half the width: black bands beside it
    k.olay(olay::DosyaVar{true});
    k.gv.ciz(1280, 760, 1);
    EXPECT_EQ(k.gv.resim_alani(), (Dikdortgen{320, 40, 640, 720}));

    // In the picture: position and button.
    k.tikla(640, 400);
    EXPECT_EQ(k.girdiler(), (std::vector<m::Girdi>{m::FareKonum{32767, 32767}, m::FareTus{0, true},
                                                   m::FareTus{0, false}}));
    // In the band beside it: the button only.
    k.tikla(100, 400, 1);
    EXPECT_EQ(k.girdiler(), (std::vector<m::Girdi>{m::FareTus{1, true}, m::FareTus{1, false}}));
    k.tikla(100, 400, 4);  // a fifth button has no wire value here
    EXPECT_TRUE(k.girdiler().empty());
    // A press in the picture released over the toolbar still lets go on
    // the host; a press on the toolbar released over the picture does not.
    k.gv.fare_hareket(640, 400);
    k.gv.fare_tusu(0, true, 1.0, k.kabuk);
    k.gv.fare_hareket(640, 10);
    k.gv.fare_tusu(0, false, 1.0, k.kabuk);
    k.gv.fare_tusu(2, true, 1.0, k.kabuk);
    k.gv.fare_hareket(640, 400);
    k.gv.fare_tusu(2, false, 1.0, k.kabuk);
    EXPECT_EQ(k.girdiler(),
              (std::vector<m::Girdi>{m::FareKonum{32767, 32767}, m::FareTus{0, true},
                                     m::FareTus{0, false}, m::FareKonum{32767, 32767}}));

    // The toolbar's Dosyalar opens the panel and lists the host's top level.
    k.tikla(k.dugme({Dugme::Dosyalar}));
    EXPECT_TRUE(k.girdiler().empty());
    EXPECT_EQ(k.komutlar(), (std::vector<Komut>{komut::DizinIste{""}}));
    EXPECT_TRUE(k.gv.panel().acik);
    EXPECT_TRUE(k.gv.arac_cubugu().panel_acik);
    k.gv.ciz(1280, 760, 1);
    const auto panel = k.gv.panel().alan;
    ASSERT_GT(panel.w, 0);
    // A click in the panel goes to the panel, even over the picture.
    k.tikla(panel.x + 20, panel.y + panel.h - 5, 1);
    k.tikla(panel.x + 20, panel.y + panel.h - 5);
    for (const auto& g : k.girdiler()) ADD_FAILURE() << m::metin(g);
    // The panel's wheel scrolls it and sends nothing.
    k.gv.fare_hareket(panel.x + 20, panel.y + 100);
    k.gv.teker(0, -1, true);
    EXPECT_TRUE(k.girdiler().empty());

    // Toolbar buttons.
    k.olay(olay::Ekranlar{3, 0});
    k.olay(olay::CtrlAltDelVar{true});
    k.gv.ciz(1280, 760, 1);
    k.tikla(k.dugme({Dugme::Ekran, 2}));
    k.gv.ciz(1280, 760, 1);
    k.tikla(k.dugme({Dugme::Ekran, 2}));  // already selected
    k.tikla(k.dugme({Dugme::CtrlAltDel}));
    k.tikla(k.dugme({Dugme::Yetki}));
    k.gv.ciz(1280, 760, 1);
    k.tikla(k.dugme({Dugme::Yetki}));  // a request is pending
    for (const auto& g : k.girdiler()) ADD_FAILURE() << "reached the host: " << m::metin(g);
    EXPECT_EQ(k.komutlar(),
              (std::vector<Komut>{komut::EkranSec{2}, komut::CtrlAltDel{}, komut::YetkiIste{}}));
    EXPECT_EQ(k.gv.arac_cubugu().durum, "Karşı bilgisayarda yönetici izni (UAC) bekleniyor");
    EXPECT_TRUE(k.girdiler().empty());

    // The approval card: only its "İptal" acts.
    k.olay(olay::OnayBekleniyor{20});
    k.gv.ciz(1280, 760, 1);
    k.tikla(400, 300);
    for (const auto& g : k.girdiler())  // the pointer still moves on the host
        EXPECT_TRUE(std::holds_alternative<m::FareKonum>(g)) << m::metin(g);
    k.tikla(k.dugme({Dugme::Bitir}));  // under the card: nothing
    EXPECT_FALSE(k.kabuk.bitti);
    k.tikla(k.dugme({Dugme::OnayIptal}));
    EXPECT_TRUE(k.kabuk.bitti);

    // Without the card, "Bitir" ends the loop.
    Kurulum k2;
    k2.gv.ciz(1280, 760, 1);
    k2.tikla(k2.dugme({Dugme::Bitir}));
    EXPECT_TRUE(k2.kabuk.bitti);
    EXPECT_TRUE(k2.girdiler().empty());
}

TEST(PencereDurumu, PanelIstekleriVeBirakilanDosyalar) {
    Kurulum k;
    // Without a folder on the host the drop only explains.
    k.gv.dosyalar_birakildi({"/tmp/a.txt"});
    EXPECT_TRUE(k.komutlar().empty());
    EXPECT_TRUE(k.gv.arac_cubugu().durum_hata);

    setenv("MOVRA_DOSYALAR", "/srv/paylasim", 1);
    k.olay(olay::DosyaVar{true});
    unsetenv("MOVRA_DOSYALAR");
    EXPECT_EQ(k.komutlar(), (std::vector<Komut>{komut::DizinIste{"/srv/paylasim"}}));
    k.olay(olay::Dizin{"/srv/paylasim", {{"a.txt", false, 10, 0}}, std::nullopt});
    k.gv.dosyalar_birakildi({"/tmp/a.txt", "/tmp/b.txt"});
    EXPECT_EQ(k.komutlar(),
              (std::vector<Komut>{komut::Yukle{{"/tmp/a.txt", "/tmp/b.txt"}, "/srv/paylasim"}}));
    EXPECT_EQ(k.gv.panel().bildirim, "2 dosya yükleniyor…");

    // The panel's upload button asks the shell for a picker; its answer
    // becomes the upload.
    k.gv.ciz(1280, 760, 1);
    const auto alanlar = k.gv.panel().alanlar;
    const auto yukle = std::find_if(alanlar.begin(), alanlar.end(),
                                    [](const auto& a) { return a.anahtar == "yukle"; });
    ASSERT_NE(yukle, alanlar.end());
    k.tikla(yukle->d);
    ASSERT_EQ(k.kabuk.secimler.size(), 1u);
    EXPECT_EQ(k.kabuk.secimler[0], (std::pair<std::string, std::string>{
                                       "Karşıya yüklenecek dosyalar", "/srv/paylasim"}));
    k.gv.secim_geldi("/srv/paylasim", {});  // cancelled
    EXPECT_TRUE(k.komutlar().empty());
    k.gv.secim_geldi("/srv/paylasim", {"/home/u/x.bin"});
    EXPECT_EQ(k.komutlar(), (std::vector<Komut>{komut::Yukle{{"/home/u/x.bin"}, "/srv/paylasim"}}));
    EXPECT_EQ(k.gv.panel().bildirim, "1 dosya yükleniyor…");
    k.gv.secici_yok("Dosya seçici bulunamadı (zenity kurulu değil)");
    EXPECT_EQ(k.gv.panel().bildirim, "Dosya seçici bulunamadı (zenity kurulu değil)");

    // Tik hands over a saved file's path.
    k.aktarim->son_klasor.yaz(fs::path("/home/u/İndirilenler/r.png"));
    k.olay(olay::Tik{});
    EXPECT_EQ(k.gv.panel().bildirim, "Kaydedildi: /home/u/İndirilenler/r.png");
    EXPECT_FALSE(k.aktarim->son_klasor.oku().has_value());
}

TEST(PencereDurumu, Tuslar) {
    Kurulum k;
    k.olay(olay::Baglandi{"ev", "bilinmiyor", 1, false});
    // Same layout text on both sides: scan codes, text or not.
    k.gv.tus({SDL_SCANCODE_A, true, KMOD_NONE, "a"});
    k.gv.tus({SDL_SCANCODE_A, false, KMOD_NONE, ""});
    k.gv.tus({SDL_SCANCODE_RIGHT, true, KMOD_NONE, ""});
    k.gv.tus({SDL_SCANCODE_PAUSE, true, KMOD_NONE, ""});  // no code: nothing
    k.gv.tus({SDL_SCANCODE_LGUI, true, KMOD_LGUI, ""});   // Command goes as Control
    EXPECT_EQ(k.girdiler(),
              (std::vector<m::Girdi>{m::Tus{0x1E, false, true}, m::Tus{0x1E, false, false},
                                     m::Tus{0x4D, true, true}, m::Tus{0x1D, false, true}}));

    // Another layout: typed text goes as characters, its release as nothing.
    k.olay(olay::Baglandi{"ev", "tr-q", 1, false});
    k.gv.tus({SDL_SCANCODE_APOSTROPHE, true, KMOD_NONE, "i"});
    k.gv.tus({SDL_SCANCODE_APOSTROPHE, false, KMOD_NONE, ""});
    k.gv.tus({SDL_SCANCODE_Q, true, KMOD_RALT, "@"});  // Option held: the scan code
    k.gv.tus({SDL_SCANCODE_RETURN, true, KMOD_NONE, "\r"});
    EXPECT_EQ(k.girdiler(), (std::vector<m::Girdi>{m::Karakter{U'i'}, m::Tus{0x10, false, true},
                                                   m::Tus{0x1C, false, true}}));
}

TEST(PencereDurumu, DoluKanalGirdiyiDusurur) {
    Kurulum k;
    k.olay(olay::Baglandi{"ev", "bilinmiyor", 1, false});
    for (int i = 0; i < 300; ++i) k.gv.tus({SDL_SCANCODE_A, i % 2 == 0, KMOD_NONE, ""});
    EXPECT_EQ(k.girdiler().size(), 256u);
    // A closed channel is ignored the same way.
    { auto birak = std::move(k.girdi.second); }
    k.gv.tus({SDL_SCANCODE_A, true, KMOD_NONE, ""});
    { auto birak = std::move(k.komut.second); }
    k.olay(olay::DosyaVar{true});
    k.gv.ciz(1280, 760, 1);
    k.tikla(k.dugme({Dugme::Dosyalar}));
}

TEST(PencereDurumu, AktarimKutusu) {
    Kurulum k;
    auto& a = *k.aktarim;
    const auto t0 = Saat::now();
    k.gv.ciz(1280, 760, 1, t0);
    EXPECT_FALSE(k.gv.kutu_gorunur());

    a.alinacak = 1000;
    a.alinan = 100;
    a.gelen_ad.yaz("rapor.pdf");
    k.olay(olay::Tik{}, t0);
    EXPECT_TRUE(k.gv.cizim_gerekli());
    k.gv.ciz(1280, 760, 1, t0);
    EXPECT_TRUE(k.gv.kutu_gorunur());
    const auto kutu = k.gv.kutu_alani();

    // Done: still shown, then after 4 s the counters go back to 0.
    a.alinan = 1000;
    k.gv.ciz(1280, 760, 1, t0 + 1s);
    EXPECT_TRUE(k.gv.kutu_gorunur());
    k.gv.ciz(1280, 760, 1, t0 + 4900ms);
    EXPECT_TRUE(k.gv.kutu_gorunur());
    k.gv.ciz(1280, 760, 1, t0 + 5s);
    EXPECT_FALSE(k.gv.kutu_gorunur());
    EXPECT_EQ(a.alinan.load(), 0u);
    EXPECT_EQ(a.alinacak.load(), 0u);

    // An offer waiting for approval: "aktar" sends the go-ahead; "×" hides
    // the box until the total changes.
    a.istek.yaz(cekirdek::dosya::BuyukGrup{7, 5'000'000'000, 120, true});
    k.gv.ciz(1280, 760, 1, t0 + 6s);
    ASSERT_TRUE(k.gv.kutu_gorunur());
    k.tikla(k.dugme({Dugme::Aktar}));
    EXPECT_EQ(k.komutlar(), (std::vector<Komut>{komut::AktarimOnayla{}}));
    a.gonderilecek = 500;
    k.tikla(k.dugme({Dugme::KutuKapat}));
    EXPECT_FALSE(k.gv.kutu_gorunur());
    EXPECT_FALSE(a.istek.oku().has_value());
    k.gv.ciz(1280, 760, 1, t0 + 7s);
    EXPECT_FALSE(k.gv.kutu_gorunur());
    a.gonderilecek = 900;
    k.gv.ciz(1280, 760, 1, t0 + 8s);
    EXPECT_TRUE(k.gv.kutu_gorunur());
    for (const auto& g : k.girdiler()) ADD_FAILURE() << "reached the host: " << m::metin(g);
    (void)kutu;
}

TEST(PencereDurumu, EkranKaydiPpm) {
    const auto dosya = fs::temp_directory_path() / ("pencere-" + std::to_string(getpid()) + ".ppm");
    setenv("MOVRA_EKRAN_KAYDET", dosya.c_str(), 1);
    setenv("MOVRA_EKRAN_KAYDET_KARE", "+2", 1);
    Kurulum k;
    k.olay(olay::Goruntu{bloklu(320, 180)});
    k.gv.ciz(320, 220, 1);
    EXPECT_FALSE(fs::exists(dosya)) << "one picture is below the count";
    k.olay(olay::Goruntu{bloklu(320, 180)});
    const auto b = k.gv.ciz(320, 220, 1);
    const std::vector<uint32_t> tampon(b.begin(), b.end());
    unsetenv("MOVRA_EKRAN_KAYDET");
    unsetenv("MOVRA_EKRAN_KAYDET_KARE");
    std::ifstream f(dosya, std::ios::binary);
    const std::string icerik((std::istreambuf_iterator<char>(f)), {});
    fs::remove(dosya);
    const std::string bas = "P6 320 220 255\n";
    ASSERT_EQ(icerik.size(), bas.size() + 320 * 220 * 3);
    EXPECT_EQ(icerik.substr(0, bas.size()), bas);
    for (std::size_t i = 0; i < tampon.size(); i += 97) {
        const auto* p = reinterpret_cast<const unsigned char*>(icerik.data() + bas.size() + i * 3);
        EXPECT_EQ(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], tampon[i]) << i;
    }
    // The picture's pixels are the source's.
    EXPECT_EQ(tampon[(40 + 10) * 320 + 10], blok_rengi(0, 0));
}

// ---- The file picker as a process ----

std::optional<Secim> secimi_bekle(DosyaSecici& s) {
    std::optional<Secim> sonuc;
    platform::sinama::kosulu_bekle([&] { return (sonuc = s.al()).has_value(); }, 60s);
    return sonuc;
}

TEST(DosyaSecici, ArgumanlarCiktiVeEksikProgram) {
    EXPECT_EQ(secici_argumanlari("zenity", "Başlık; rm -rf ~"),
              (std::vector<std::string>{"zenity", "--file-selection", "--multiple",
                                        "--separator=\n", "--title=Başlık; rm -rf ~"}));
    EXPECT_EQ(secim_coz("/a b/c|d\n/e\n\n"), (std::vector<fs::path>{"/a b/c|d", "/e"}));
    EXPECT_TRUE(secim_coz("").empty());

    // A stand-in picker that records its arguments and answers by its
    // title: "iptal" cancels, anything else picks two files.
    GeciciKlasor k("secici");
    const auto program = k.yol() / "secici";
    {
        std::ofstream f(program);
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arg\"\n"
             "case \"$4\" in *iptal) exit 1;; esac\n"
             "printf '/tmp/bir dosya\\n/tmp/iki|dosya\\n'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    std::atomic<int> uyandirma{0};
    DosyaSecici secici([&] { ++uyandirma; }, program.string());
    ASSERT_TRUE(secici.ac("Karşıya yüklenecek dosyalar", "/srv"));
    auto s = secimi_bekle(secici);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->klasor, "/srv");
    EXPECT_EQ(std::get<std::vector<fs::path>>(s->sonuc),
              (std::vector<fs::path>{"/tmp/bir dosya", "/tmp/iki|dosya"}));
    std::ifstream arg(program.string() + ".arg");
    const std::string argumanlar((std::istreambuf_iterator<char>(arg)), {});
    EXPECT_EQ(
        argumanlar,
        "--file-selection\n--multiple\n--separator=\n\n--title=Karşıya yüklenecek dosyalar\n");

    ASSERT_TRUE(secici.ac("iptal", "/srv"));
    s = secimi_bekle(secici);
    ASSERT_TRUE(s);
    EXPECT_TRUE(std::get<std::vector<fs::path>>(s->sonuc).empty());
    EXPECT_GE(uyandirma.load(), 2);

    DosyaSecici yok([] {}, (k.yol() / "olmayan-secici").string());
    ASSERT_TRUE(yok.ac("x", "/srv"));
    s = secimi_bekle(yok);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::get<std::string>(s->sonuc), "Dosya seçici bulunamadı (zenity kurulu değil)");
}

TEST(DosyaSecici, AcikSeciciSahibiyleKapanir) {
    GeciciKlasor k("secici");
    const auto program = k.yol() / "secici";
    {
        std::ofstream f(program);
        f << "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    pid_t pid = 0;
    {
        DosyaSecici secici([] {}, program.string());
        ASSERT_TRUE(secici.ac("a", "/"));
        EXPECT_FALSE(secici.ac("b", "/")) << "one picker at a time";
        ASSERT_TRUE(platform::sinama::kosulu_bekle(
            [&] {
                std::ifstream f(program.string() + ".pid");
                return static_cast<bool>(f >> pid);
            },
            60s));
    }
    // The destructor ended and reaped it.
    EXPECT_NE(kill(pid, 0), 0);
}

// ---- The real window on a private X server ----

using sinama::calistir;

// Xlib has one error handler for the whole process, and its default prints
// and ends the process. The test's own connection walks the top-level
// windows, and SDL makes and drops short-lived ones of its own: one gone
// between the walk and the read of its attributes gave a BadWindow, which
// ended the test mid-way with its words lost in the captured standard
// error (under load, about one run in ten). Errors on the test's connection
// make the read fail instead; every other error goes on to the handler that
// was there before.
struct XHataSuzgeci {
    static inline std::atomic<Display*> ekran{nullptr};
    static inline XErrorHandler onceki = nullptr;

    static int isle(Display* d, XErrorEvent* e) {
        if (d == ekran.load()) return 0;
        return onceki ? onceki(d, e) : 0;
    }
    explicit XHataSuzgeci(Display* d) {
        ekran = d;
        onceki = XSetErrorHandler(isle);
    }
    ~XHataSuzgeci() {
        XSetErrorHandler(onceki);
        ekran = nullptr;
    }
};

class PencereX11 : public testing::Test {
  protected:
    void SetUp() override {
        setenv("DISPLAY", x_.ad().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ekran_ = XOpenDisplay(x_.ad().c_str());
        ASSERT_NE(ekran_, nullptr);
        suzgec_.emplace(ekran_);
    }
    void TearDown() override {
        suzgec_.reset();
        if (ekran_) XCloseDisplay(ekran_);
    }

    // The viewer's mapped top-level window of 1280 × 760, if any.
    std::optional<std::pair<Window, XWindowAttributes>> pencere() {
        Window kok = DefaultRootWindow(ekran_), ust = 0, *cocuklar = nullptr;
        unsigned n = 0;
        std::optional<std::pair<Window, XWindowAttributes>> bulunan;
        if (!XQueryTree(ekran_, kok, &kok, &ust, &cocuklar, &n)) return bulunan;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(ekran_, cocuklar[i], &a) && a.map_state == IsViewable &&
                a.width == 1280 && a.height == 760)
                bulunan = std::pair{cocuklar[i], a};
        }
        if (cocuklar) XFree(cocuklar);
        return bulunan;
    }

    // Pixels of the window as 0x00RRGGBB.
    std::vector<uint32_t> goruntu(Window w) {
        std::vector<uint32_t> p;
        XImage* r = XGetImage(ekran_, w, 0, 0, 1280, 760, AllPlanes, ZPixmap);
        if (!r) return p;
        p.resize(1280 * 760);
        for (int y = 0; y < 760; ++y)
            for (int x = 0; x < 1280; ++x) p[y * 1280 + x] = XGetPixel(r, x, y) & 0xFFFFFF;
        XDestroyImage(r);
        return p;
    }

    platform::sinama::XvfbSunucusu x_{1920, 1080};
    Display* ekran_ = nullptr;
    std::optional<XHataSuzgeci> suzgec_;
};

bool yakin(uint32_t a, uint32_t b, int sinir) {
    for (int k = 0; k < 24; k += 8)
        if (std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF)) > sinir)
            return false;
    return true;
}

TEST_F(PencereX11, ResimEkrandaGirdilerCikar) {
    auto girdi = cekirdek::kanal::yeni<m::Girdi>(256);
    auto komut = cekirdek::kanal::yeni<Komut>();
    auto& girdi_g = girdi.first;
    auto& girdi_a = girdi.second;
    auto& komut_g = komut.first;
    auto& komut_a = komut.second;
    auto ekran = std::make_shared<std::atomic<uint64_t>>(0);
    OlayDongusu dongu;
    auto vekil = dongu.vekil();
    auto gv = Goruntuleyici::yeni("127.0.0.1", girdi_g, komut_g, nullptr, "bilinmiyor", ekran);

    // Every input event that came out, collected by the driver.
    std::vector<m::Girdi> gelen;
    auto bekle_girdi = [&](const std::vector<m::Girdi>& beklenen) {
        std::vector<m::Girdi> yalin;  // without pointer moves
        const bool tamam = platform::sinama::kosulu_bekle(
            [&] {
                while (auto g = girdi_a.dene_al()) {
                    gelen.push_back(*g);
                    if (!std::holds_alternative<m::FareKonum>(*g)) yalin.push_back(*g);
                }
                return yalin.size() >= beklenen.size();
            },
            60s);
        EXPECT_TRUE(tamam);
        EXPECT_EQ(yalin, beklenen);
    };

    std::thread surucu([&] {
        struct Son {
            OlayVekili& v;
            ~Son() { v.gonder(olay::Bitti{"sınama bitti"}); }
        } son{vekil};
        ASSERT_TRUE(vekil.gonder(olay::Baglandi{"ofis", "bilinmiyor", 123456789, false}));
        ASSERT_TRUE(vekil.gonder(olay::Goruntu{bloklu(1920, 1080)}));
        ASSERT_TRUE(vekil.gonder(olay::DosyaVar{true}));
        ASSERT_TRUE(vekil.gonder(olay::Dizin{"/srv", {}, std::nullopt}));

        // The window appears and shows the source, scaled by 2/3.
        std::optional<std::pair<Window, XWindowAttributes>> p;
        ASSERT_TRUE(
            platform::sinama::kosulu_bekle([&] { return (p = pencere()).has_value(); }, 60s));
        std::vector<uint32_t> resim;
        const bool goruldu = platform::sinama::kosulu_bekle(
            [&] {
                // Looked up again each time: the window found first may
                // have been replaced since.
                if (!(p = pencere())) return false;
                resim = goruntu(p->first);
                return !resim.empty() && yakin(resim[(40 + 60) * 1280 + 80], blok_rengi(0, 0), 2);
            },
            60s);
        ASSERT_TRUE(goruldu);
        for (uint32_t j = 0; j < 6; ++j)
            for (uint32_t i = 0; i < 8; ++i)
                for (auto [dx, dy] : {std::pair{80, 60}, std::pair{20, 15}, std::pair{140, 105}}) {
                    const uint32_t px = resim[(40 + j * 120 + dy) * 1280 + i * 160 + dx];
                    EXPECT_TRUE(yakin(px, blok_rengi(i, j), 2))
                        << i << "," << j << " " << std::hex << px << " " << blok_rengi(i, j);
                }
        EXPECT_EQ(resim[2 * 1280 + 2], arac_cubugu::renk::yuzey) << "toolbar surface";

        // Pointer, buttons, wheel and keys through XTest.
        const int wx = p->second.x, wy = p->second.y;
        ASSERT_EQ(
            calistir({"xdotool", "mousemove", std::to_string(wx + 640), std::to_string(wy + 400)}),
            0);
        ASSERT_TRUE(platform::sinama::kosulu_bekle(
            [&] {
                while (auto g = girdi_a.dene_al()) gelen.push_back(*g);
                return !gelen.empty() && gelen.back() == m::Girdi{m::FareKonum{32767, 32767}};
            },
            60s));
        calistir({"xdotool", "click", "1"});
        calistir({"xdotool", "click", "3"});
        bekle_girdi(
            {m::FareTus{0, true}, m::FareTus{0, false}, m::FareTus{1, true}, m::FareTus{1, false}});
        calistir({"xdotool", "click", "4"});
        calistir({"xdotool", "click", "5"});
        bekle_girdi({m::Teker{0, 120}, m::Teker{0, -120}});
        calistir({"xdotool", "key", "a", "Right", "ctrl+c", "KP_Enter"});
        bekle_girdi({m::Tus{0x1E, false, true}, m::Tus{0x1E, false, false},
                     m::Tus{0x4D, true, true}, m::Tus{0x4D, true, false}, m::Tus{0x1D, false, true},
                     // xdotool lets go of the modifier first.
                     m::Tus{0x2E, false, true}, m::Tus{0x1D, false, false},
                     m::Tus{0x2E, false, false}, m::Tus{0x1C, true, true},
                     m::Tus{0x1C, true, false}});

        // A click on the toolbar's "Dosyalar" asks for the folder shown last,
        // and nothing reaches the host. The button's place comes from a
        // toolbar in the same state drawn at the same size.
        arac_cubugu::AracCubugu ikiz("ofis", arac_cubugu::yazi_yukle_onbellek());
        ikiz.numara = "123 456 789";
        ikiz.dosyalar = true;
        std::vector<uint32_t> t(1280 * 760);
        arac_cubugu::Tuval tuval(t, 1280, 760);
        ikiz.ciz(1, tuval);
        Dikdortgen d;
        for (const auto& [b, r] : ikiz.dugmeler())
            if (b.tur == Dugme::Dosyalar) d = r;
        calistir({"xdotool", "mousemove", std::to_string(wx + static_cast<int>(d.x + d.w / 2)),
                  std::to_string(wy + static_cast<int>(d.y + d.h / 2)), "click", "1"});
        std::optional<Komut> k;
        ASSERT_TRUE(platform::sinama::kosulu_bekle(
            [&] { return (k = komut_a.dene_al()).has_value(); }, 60s));
        EXPECT_EQ(*k, Komut{komut::DizinIste{"/srv"}});

        // Files dropped on the window (the events SDL makes of a drop), into
        // the folder listed before.
        for (const char* dosya : {"/tmp/bir", "/tmp/iki"}) {
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            e.drop.file = SDL_strdup(dosya);
            SDL_PushEvent(&e);
        }
        SDL_Event e{};
        e.type = SDL_DROPCOMPLETE;
        SDL_PushEvent(&e);
        ASSERT_TRUE(platform::sinama::kosulu_bekle(
            [&] { return (k = komut_a.dene_al()).has_value(); }, 60s));
        EXPECT_EQ(*k, (Komut{komut::Yukle{{"/tmp/bir", "/tmp/iki"}, "/srv"}}));
        // The toolbar click never reached the host: only the four button
        // events of the picture went out.
        while (auto g = girdi_a.dene_al()) gelen.push_back(*g);
        EXPECT_EQ(
            std::count_if(gelen.begin(), gelen.end(),
                          [](const m::Girdi& g) { return std::holds_alternative<m::FareTus>(g); }),
            4);
    });

    testing::internal::CaptureStderr();
    dongu.calistir(gv);
    const auto hata = testing::internal::GetCapturedStderr();
    surucu.join();
    EXPECT_NE(hata.find("Bağlantı bitti: sınama bitti\n"), std::string::npos) << hata;
    EXPECT_FALSE(vekil.gonder(olay::Tik{})) << "posts fail once the loop has ended";
    // The display value: 1920 × (1080 − 110).
    EXPECT_EQ(ekran->load(), uint64_t{1920} << 32 | 970);
}

// A click that comes with the window's taking the focus in reaches the
// program, as in the desktop's other programs: SDL dropped a press that it
// read within 10 ms of a focus change (a window manager focusing the window
// on that very click, or the window raising itself as it appears).
TEST_F(PencereX11, OdakGelirkenTiklamaKaybolmaz) {
    sdl_kur();
    struct Son {
        ~Son() { SDL_Quit(); }
    } son;
    SDL_Window* w = SDL_CreateWindow("odak", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &bilgi));
    const Window xw = bilgi.info.x11.window;
    SDL_Event e;
    auto bosalt = [&] {
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) {
        }
    };
    // The focus elsewhere, the pointer over the window; then the focus
    // comes and the press with it, so that SDL reads both in one go.
    XSetInputFocus(ekran_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XWarpPointer(ekran_, 0, xw, 0, 0, 0, 0, 100, 100);
    XSync(ekran_, False);
    std::this_thread::sleep_for(50ms);
    bosalt();
    XSetInputFocus(ekran_, xw, RevertToPointerRoot, CurrentTime);
    XTestFakeButtonEvent(ekran_, 1, True, CurrentTime);
    XTestFakeButtonEvent(ekran_, 1, False, CurrentTime);
    XSync(ekran_, False);
    bool basildi = false;
    platform::sinama::kosulu_bekle(
        [&] {
            SDL_PumpEvents();
            while (SDL_PollEvent(&e))
                if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
                    basildi = true;
            return basildi;
        },
        5s);
    EXPECT_TRUE(basildi);
    SDL_DestroyWindow(w);
}

}  // namespace
}  // namespace movra_connect::goruntuleyici
