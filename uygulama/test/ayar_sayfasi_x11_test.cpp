// etiket: arayuz
// maliyet: 90
// The settings page in the real window on a private Xvfb with Mesa's
// software OpenGL: a screenshot of every section in both looks at two
// widths, probed at the published palette colours, and a setting saved
// through the page that the next start of the window reads from the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/ana_pencere.h"
#include "arayuz/ayar_sayfasi.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "gecici_klasor.h"
#include "pano.h"
#include "surec_calistir.h"
#include "x11_resim.h"
#include "xvfb.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;

using sinama::calistir;
using sinama::kanallar;
using sinama::pencere_ortami;
using sinama::piksel;
using sinama::png_oku;
using sinama::Renk;

// The settings view at a width in the window's sample mode: its screenshot
// from the real window, and where the same fonts and layout code put its
// widgets, run headless with the same settings file.
struct Goruntu {
    pano::RgbaResim resim;
    std::map<std::string, ImRect, std::less<>> alanlar;
};

Goruntu goruntu(const platform::sinama::XvfbSunucusu& x, const fs::path& ev, int bolum,
                int genislik, bool koyu, const fs::path& png) {
    const std::string ornek = "ayarlar-" + std::to_string(bolum);
    const char* tema = koyu ? "koyu" : "acik";
    fs::remove(png);
    const std::vector<std::string> ortam = pencere_ortami(
        x.ad(), ev,
        {"XDG_CONFIG_HOME=" + (ev / "yapilandirma").string(), "MOVRA_ORNEK=" + ornek,
         std::string("MOVRA_TEMA=") + tema, "MOVRA_ARAYUZ_KAYDET=" + png.string(),
         "MOVRA_ARAYUZ_BOYUT=" + std::to_string(genislik) + "x760", "MOVRA_AYAR_SINAMA_ANA=1"});
    Goruntu g;
    EXPECT_EQ(calistir({"/proc/self/exe", "--gtest_filter=AyarSayfasiX11Cocuk.AnaPencere"}, ortam),
              0);
    auto resim = png_oku(png);
    if (!resim) {
        ADD_FAILURE() << "ekran görüntüsü yok: " << png;
        return g;
    }
    g.resim = std::move(*resim);

    // The same state headless: this process reads the same files.
    ::setenv("HOME", ev.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (ev / "veri").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (ev / "yapilandirma").c_str(), 1);
    GeciciKlasor k("ayar-x11");
    Kosucu kosucu({static_cast<float>(genislik), 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), ornek, tema, std::nullopt});
    kosucu.kare([&] { a->ui(); });
    g.alanlar = kosucu.kayit().alanlar;
    return g;
}

// The sanitizer build, several times slower, probes one width only.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::array<int, 1> genislikler = {1280};
#else
constexpr std::array<int, 2> genislikler = {1280, 1000};
#endif

TEST(AyarSayfasiX11, HerBolumIkiGorunumIkiGenislik) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("ayar-x11");
    for (int genislik : genislikler)
        for (bool koyu : {false, true})
            for (int bolum = 0; bolum < 7; ++bolum) {
                const std::string ad = "ayarlar-" + std::to_string(bolum) + "-" +
                                       std::to_string(genislik) + "-" + (koyu ? "koyu" : "acik");
                SCOPED_TRACE(ad);
                // Kept beside the build for a person to look at.
                const fs::path png = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / (ad + ".png");
                Goruntu g = goruntu(x, ev.yol(), bolum, genislik, koyu, png);
                ASSERT_EQ(g.resim.genislik, static_cast<uint32_t>(genislik));
                const Palet& p = Palet::sec(koyu);
                // Ground truth: the published palette values.
                const ImRect secili = g.alanlar.at("ayar-bolum/" + std::to_string(bolum));
                const ImRect diger = g.alanlar.at("ayar-bolum/" + std::to_string((bolum + 1) % 7));
                EXPECT_EQ(piksel(g.resim, secili.Min.x + 8, secili.GetCenter().y),
                          kanallar(p.vurgu_zemin));
                EXPECT_EQ(piksel(g.resim, secili.Min.x + 1, secili.GetCenter().y),
                          kanallar(p.vurgu));
                EXPECT_EQ(piksel(g.resim, diger.Min.x + 8, diger.GetCenter().y), kanallar(p.zemin));
                EXPECT_EQ(piksel(g.resim, secili.Min.x + 256, secili.GetCenter().y),
                          kanallar(p.ayirici));
            }
}

TEST(AyarSayfasiX11, KaydedilenAyarSonrakiAcilistaOkunur) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("ayar-x11");
    ::setenv("HOME", ev.yol().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (ev.yol() / "veri").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (ev.yol() / "yapilandirma").c_str(), 1);
    {
        // The page, headless: "Pano paylaşımı" off, then saved.
        GeciciKlasor k("ayar-x11");
        Kosucu kosucu({1280, 760});
        auto a =
            Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), std::nullopt, std::nullopt, std::nullopt});
        a->sayfa = Sayfa::Ayarlar{};
        kosucu.baglam().gecici_yaz("ayar_sekme", 1);
        int yeniden = 0;
        a->yeniden_acici = [&] { ++yeniden; };
        auto kare = [&] { a->ui(); };
        kosucu.tikla("pano", kare);
        kosucu.tikla("Değişiklikleri kaydet", kare);
        ASSERT_EQ(yeniden, 1);
    }
    // The next start: the real window shows the file's settings.
    const fs::path png = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "ayarlar-sonraki.png";
    Goruntu g = goruntu(x, ev.yol(), 1, 1280, false, png);
    ASSERT_EQ(g.resim.genislik, 1280u);
    const Palet& p = Palet::sec(false);
    const ImRect pano = g.alanlar.at("pano");
    const ImRect dosya = g.alanlar.at("dosya");
    // Off: the track in the border colour right of the knob; on: the
    // accent left of it.
    EXPECT_EQ(piksel(g.resim, pano.Min.x + 30, pano.GetCenter().y), kanallar(p.kenar));
    EXPECT_EQ(piksel(g.resim, dosya.Min.x + 4, dosya.GetCenter().y), kanallar(p.vurgu));
}

// Child mode: the main window as the dispatcher runs it, in its own process
// so that the sanitizer build's leak report can be switched off for Mesa.
TEST(AyarSayfasiX11Cocuk, AnaPencere) {
    if (!std::getenv("MOVRA_AYAR_SINAMA_ANA")) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    arayuz::calistir(Argumanlar{});
}

}  // namespace
}  // namespace movra_connect::arayuz
