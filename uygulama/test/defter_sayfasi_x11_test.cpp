// etiket: arayuz
// maliyet: 33
// The address-book page in the real window on a private Xvfb (Mesa's
// software OpenGL): screenshots with the sample data in both looks at 1280
// and 1000 wide, probed at the published palette colours, and the detail
// pane's fill present at 1060 wide and absent at 1059.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "arayuz/ana_pencere.h"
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
using sinama::pencere_ortami;
using sinama::piksel;
using sinama::png_oku;
using Rgb = std::array<int, 3>;

// One screenshot of the window showing the sample data's `ornek` state,
// `genislik` × 760 in the look `tema`; kept beside the build for a person to
// look at.
std::optional<pano::RgbaResim> goruntu(const platform::sinama::XvfbSunucusu& x, int genislik,
                                       const char* tema, const char* ornek) {
    GeciciKlasor ev("defter-x11");
    const fs::path png =
        fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
        ("defter-" + std::string(ornek) + "-" + std::to_string(genislik) + "-" + tema + ".png");
    fs::remove(png);
    const std::vector<std::string> ortam =
        pencere_ortami(x.ad(), ev.yol(),
                       {std::string("MOVRA_ORNEK=") + ornek, std::string("MOVRA_TEMA=") + tema,
                        "MOVRA_ARAYUZ_KAYDET=" + png.string(),
                        "MOVRA_DEFTER_SINAMA_COCUK=" + std::to_string(genislik)});
    if (calistir({"/proc/self/exe", "--gtest_filter=DefterX11Cocuk.AnaPencere"}, ortam) != 0)
        return std::nullopt;
    return png_oku(png);
}

// The published palette values the probes compare against.
struct Renkler {
    Rgb zemin, yan, yuzey_uzeri, kenar;
};
Renkler renkler(bool koyu) {
    if (koyu) return {{11, 16, 32}, {14, 20, 38}, {26, 34, 56}, {36, 45, 69}};
    return {{255, 255, 255}, {243, 244, 247}, {246, 247, 250}, {228, 231, 238}};
}

TEST(DefterX11, IkiGorunumIkiGenislik) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    for (int genislik : {1280, 1000})
        for (const char* tema : {"acik", "koyu"}) {
            SCOPED_TRACE(std::to_string(genislik) + " " + tema);
            const bool koyu = std::string_view(tema) == "koyu";
            auto r = goruntu(x, genislik, tema, "sube");
            ASSERT_TRUE(r);
            ASSERT_EQ(r->genislik, static_cast<uint32_t>(genislik));
            const Renkler c = renkler(koyu);
            const int alt = static_cast<int>(r->yukseklik) - 4;
            // Side bar: its fill below the small card, its border line on
            // the panel's right edge (x = 243).
            EXPECT_EQ(piksel(*r, 4, alt), c.yan);
            EXPECT_EQ(piksel(*r, 243, 400), c.kenar);
            EXPECT_EQ(piksel(*r, 250, alt), c.zemin);
            // The detail pane only at 1280: its fill in the look's colour.
            EXPECT_EQ(piksel(*r, genislik - 4, alt),
                      genislik >= 1060 ? (koyu ? c.yan : c.yuzey_uzeri) : c.zemin);
        }
}

TEST(DefterX11, AyrintiBolmesi1059ve1060) {
    platform::sinama::XvfbSunucusu x(1200, 800);
    const Renkler c = renkler(false);
    auto genis = goruntu(x, 1060, "acik", "defter");
    ASSERT_TRUE(genis);
    const int alt = static_cast<int>(genis->yukseklik) - 4;
    EXPECT_EQ(piksel(*genis, 1056, alt), c.yuzey_uzeri);
    EXPECT_EQ(piksel(*genis, 1060 - 318, 400), c.kenar);  // the pane's left border
    auto dar = goruntu(x, 1059, "acik", "defter");
    ASSERT_TRUE(dar);
    EXPECT_EQ(piksel(*dar, 1055, alt), c.zemin);
    EXPECT_EQ(piksel(*dar, 1059 - 318, alt), c.zemin);
}

// The window with the sample data, as the main-window mode builds it but
// without the in-process host (the page does not need one): one frame at a
// time until its screenshot is written.
class DefterPenceresi : public Uygulama {
  public:
    explicit DefterPenceresi(std::unique_ptr<Arayuz> a) : a_(std::move(a)) {}
    void kare() override { a_->ui(); }
    void goruntu(uint32_t g, uint32_t y, std::span<const uint8_t> rgba) override {
        a_->onizleme_kaydi(g, y, rgba);
    }
    bool kapanmali() const override { return a_->bitti; }

  private:
    std::unique_ptr<Arayuz> a_;
};

// Child mode: the window in its own process, so that the sanitizer build's
// leak report can be switched off for Mesa.
TEST(DefterX11Cocuk, AnaPencere) {
    const char* genislik = std::getenv("MOVRA_DEFTER_SINAMA_COCUK");
    if (!genislik) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    PencereAyari ayar;
    ayar.genislik = std::atoi(genislik);
    ayar.en_az_genislik = 640;
    pencere_calistir(ayar, [](Baglam& b) -> std::unique_ptr<Uygulama> {
        Ortam ortam = Ortam::surecten();
        tema::gorunum(b);
        b.tercih_ata(tema::tercih_oku(ortam.veri_klasoru));
        return std::make_unique<DefterPenceresi>(Arayuz::yeni(b, std::move(ortam)));
    });
}

}  // namespace
}  // namespace movra_connect::arayuz
