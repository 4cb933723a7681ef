// etiket: arayuz
// The real window on a private Xvfb with Mesa's software OpenGL: the
// main-window mode's screenshots in both looks at two widths, probed at the
// published palette colours.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/cizim.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/pencere.h"
#include "arayuz/tema.h"
#include "pano.h"
#include "xvfb.h"

extern char** environ;

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct GeciciKlasor {
    fs::path yol;
    GeciciKlasor() {
        std::string sablon = (fs::temp_directory_path() / "arayuz-x11-XXXXXX").string();
        yol = mkdtemp(sablon.data());
    }
    ~GeciciKlasor() { fs::remove_all(yol); }
};

// Runs a program with extra environment entries; returns its exit status
// (128 + signal when killed). Waits for it without a limit: the callers'
// programs end by themselves, and CTest's time-out stops a hung one.
int calistir(const std::vector<std::string>& argv, const std::vector<std::string>& ortam) {
    // Inherited entries of the same names are dropped: the first of two
    // DISPLAY entries would win, and it must be our own server's.
    auto ad = [](std::string_view giris) { return giris.substr(0, giris.find('=')); };
    std::vector<std::string> tum;
    for (char** e = environ; *e; ++e) {
        bool ezilir = false;
        for (const auto& o : ortam) ezilir = ezilir || ad(o) == ad(*e);
        if (!ezilir) tum.emplace_back(*e);
    }
    for (const auto& o : ortam) tum.push_back(o);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : tum) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    int durum = 0;
    waitpid(pid, &durum, 0);
    return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
}

// Environment of a window run: the private display, Mesa's software
// renderer, a fresh home and data folder, and no leak report (Mesa and the
// X libraries keep process-lifetime allocations).
std::vector<std::string> pencere_ortami(const std::string& ekran, const fs::path& ev) {
    return {"DISPLAY=" + ekran,
            "LIBGL_ALWAYS_SOFTWARE=1",
            "HOME=" + ev.string(),
            "XDG_DATA_HOME=" + (ev / "veri").string(),
            "ASAN_OPTIONS=detect_leaks=0",
            "SDL_VIDEODRIVER=x11"};
}

std::array<int, 3> piksel(const pano::RgbaResim& r, int x, int y) {
    std::size_t i = (static_cast<std::size_t>(y) * r.genislik + x) * 4;
    return {r.pikseller[i], r.pikseller[i + 1], r.pikseller[i + 2]};
}

std::array<int, 3> kanallar(ImU32 c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>((c >> 16) & 0xFF)};
}

// Where the top bar puts its tabs at this width: the same fonts and layout
// code, run headless.
std::map<std::string, ImRect, std::less<>> sekme_alanlari(int genislik) {
    GeciciKlasor k;
    Kosucu kosucu({static_cast<float>(genislik), 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol, "1", std::nullopt, std::nullopt});
    kosucu.kare([&] { a->ui(); });
    return kosucu.kayit().alanlar;
}

TEST(PencereX11, EkranGoruntusuIkiGorunumIkiGenislik) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev;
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
        auto ortam = pencere_ortami(x.ad(), ev.yol);
        ortam.push_back("MOVRA_ORNEK=1");
        ortam.push_back(std::string("MOVRA_TEMA=") + o.tema);
        ortam.push_back("MOVRA_ARAYUZ_KAYDET=" + png.string());
        ortam.push_back("MOVRA_ARAYUZ_BOYUT=" + std::to_string(o.genislik) + "x760");
        ortam.push_back("MOVRA_ARAYUZ_SINAMA_ANA=1");
        ASSERT_EQ(calistir({"/proc/self/exe", "--gtest_filter=PencereX11Cocuk.AnaPencere"}, ortam),
                  0);
        std::ifstream d(png, std::ios::binary);
        std::string baytlar((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
        auto resim = pano::png_coz(
            std::span(reinterpret_cast<const uint8_t*>(baytlar.data()), baytlar.size()));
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
