// etiket: arayuz
// The real window on a private Xvfb with Mesa's software OpenGL: the
// main-window mode's screenshots in both looks at two widths, probed at the
// published palette colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/ana_pencere.h"
#include "arayuz/cizim.h"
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
using namespace std::chrono_literals;

using sinama::calistir;
using sinama::kanallar;
using sinama::pencere_ortami;
using sinama::piksel;
using sinama::png_oku;

// Where the top bar puts its tabs at this width: the same fonts and layout
// code, run headless.
std::map<std::string, ImRect, std::less<>> sekme_alanlari(int genislik) {
    GeciciKlasor k("arayuz-x11");
    Kosucu kosucu({static_cast<float>(genislik), 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), "1", std::nullopt, std::nullopt});
    kosucu.kare([&] { a->ui(); });
    return kosucu.kayit().alanlar;
}

TEST(PencereX11, EkranGoruntusuIkiGorunumIkiGenislik) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("arayuz-x11");
    // The window mode runs in a child of this test binary (see PencereX11Cocuk.AnaPencere).
    struct Ornek {
        int genislik;
        const char* tema;
    };
    for (auto o :
         {Ornek{1280, "acik"}, Ornek{1280, "koyu"}, Ornek{1000, "acik"}, Ornek{1000, "koyu"}}) {
        const bool koyu = std::string_view(o.tema) == "koyu";
        SCOPED_TRACE(std::to_string(o.genislik) + " " + o.tema);
        // Kept beside the build for a person to look at.
        const fs::path png = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                             ("arayuz-" + std::to_string(o.genislik) + "-" + o.tema + ".png");
        fs::remove(png);
        auto ortam = pencere_ortami(x.ad(), ev.yol());
        ortam.push_back("MOVRA_ORNEK=1");
        ortam.push_back(std::string("MOVRA_TEMA=") + o.tema);
        ortam.push_back("MOVRA_ARAYUZ_KAYDET=" + png.string());
        ortam.push_back("MOVRA_ARAYUZ_BOYUT=" + std::to_string(o.genislik) + "x760");
        ortam.push_back("MOVRA_ARAYUZ_SINAMA_ANA=1");
        ASSERT_EQ(calistir({"/proc/self/exe", "--gtest_filter=PencereX11Cocuk.AnaPencere"}, ortam),
                  0);
        auto resim = png_oku(png);
        ASSERT_TRUE(resim.has_value());
        ASSERT_EQ(resim->genislik, static_cast<uint32_t>(o.genislik));
        ASSERT_EQ(resim->yukseklik, 760u);

        // Ground truth: the published palette values.
        const std::array<int, 3> zemin = koyu ? std::array{11, 16, 32} : std::array{255, 255, 255};
        const std::array<int, 3> ayirici =
            koyu ? std::array{26, 33, 54} : std::array{238, 240, 244};
        const std::array<int, 3> iz = koyu ? std::array{20, 27, 45} : std::array{238, 240, 244};
        const std::array<int, 3> secili = koyu ? std::array{28, 37, 65} : std::array{255, 255, 255};
        EXPECT_EQ(piksel(*resim, 3, 3), zemin);
        EXPECT_EQ(piksel(*resim, o.genislik / 2, 400), zemin);
        EXPECT_EQ(piksel(*resim, 3, 57), ayirici);
        EXPECT_EQ(piksel(*resim, o.genislik - 3, 57), ayirici);
        auto alanlar = sekme_alanlari(o.genislik);
        const ImRect& bagla = alanlar.at("sekme/0");
        const ImRect& gecmis = alanlar.at("sekme/2");
        EXPECT_EQ(piksel(*resim, static_cast<int>(bagla.Min.x) + 6,
                         static_cast<int>(bagla.GetCenter().y)),
                  secili);
        EXPECT_EQ(piksel(*resim, static_cast<int>(gecmis.Min.x) + 4,
                         static_cast<int>(gecmis.GetCenter().y)),
                  iz);
        // The wordmark is drawn: pixels of the main text colour at its left.
        const auto yazi = kanallar(Palet::sec(koyu).yazi);
        int yazi_pikselleri = 0;
        for (int y = 15; y < 45; ++y)
            for (int xx = 22; xx < 80; ++xx)
                if (piksel(*resim, xx, y) == yazi) ++yazi_pikselleri;
        EXPECT_GT(yazi_pikselleri, 40);
    }
}

// Child mode: the main-window mode with its flags, as the dispatcher runs
// it, in its own process so that the sanitizer build's leak report can be
// switched off for Mesa.
TEST(PencereX11Cocuk, AnaPencere) {
    if (!std::getenv("MOVRA_ARAYUZ_SINAMA_ANA")) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    // The window's in-process host stays on this machine: no signalling
    // server, any free port, the synthetic screen.
    arayuz::calistir(Argumanlar{"--sunucu-yok", "--port", "0", "--sentetik"});
}

}  // namespace
}  // namespace movra_connect::arayuz
