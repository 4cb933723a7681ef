// etiket: arayuz
// maliyet: 31
// The connect page in the real program on a private Xvfb with Mesa's
// software OpenGL: screenshots with sample data in both looks at two
// widths, probed at the published palette colours where the same layout
// code run headless puts the page's parts; and a number typed with xdotool
// that opens the suggestion pop-up, whose Enter (and the password dialog's)
// starts the viewer child.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "gecici_klasor.h"
#include "pano.h"
#include "sessiz_udp.h"
#include "surec_calistir.h"
#include "x11_resim.h"
#include "xvfb.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include "x11_ekran.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sinama::bekle;
using sinama::cocuk_bul;
using sinama::ekran;
using sinama::ekrani_kaydet;
using sinama::kanallar;
using sinama::komut_ciktisi;
using sinama::kosul_bekle;
using sinama::piksel;
using sinama::png_oku;
using sinama::Renk;
using sinama::sessiz_baslat;
using sinama::sessiz_calistir;
using sinama::SessizSunucu;

fs::path program() {
    return fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
}

std::vector<std::string> pencere_ortami(const std::string& ekran, const fs::path& ev) {
    return sinama::pencere_ortami(
        ekran, ev,
        {"XDG_CONFIG_HOME=" + (ev / "ayar").string(),
         "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (ev / "calisma").string()});
}

// Pixels of exactly this colour inside a rectangle.
int say(const pano::RgbaResim& r, const ImRect& alan, Renk renk) {
    int n = 0;
    for (int y = static_cast<int>(alan.Min.y); y < static_cast<int>(alan.Max.y); ++y)
        for (int x = static_cast<int>(alan.Min.x); x < static_cast<int>(alan.Max.x); ++x)
            if (x >= 0 && y >= 0 && x < static_cast<int>(r.genislik) &&
                y < static_cast<int>(r.yukseklik) && piksel(r, x, y) == renk)
                ++n;
    return n;
}

// Pixels within `pay` of this colour on every channel, on the whole picture.
int yakin_say(const pano::RgbaResim& r, Renk renk, int pay) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < r.pikseller.size(); i += 4) {
        bool yakin = true;
        for (int k = 0; k < 3; ++k) yakin = yakin && std::abs(r.pikseller[i + k] - renk[k]) <= pay;
        n += yakin;
    }
    return n;
}

// The sample state's layout at this width, by the same code run headless.
struct Yerlesim {
    std::map<std::string, ImRect, std::less<>> alanlar;
    std::vector<CizilenYazi> yazilar;
};

Yerlesim yerlesim(int genislik, const char* ornek) {
    GeciciKlasor k("baglan-x11");
    Kosucu kosucu({static_cast<float>(genislik), 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), ornek, "acik", std::nullopt});
    for (int i = 0; i < 4; ++i) kosucu.kare([&] { a->ui(); });
    return {kosucu.kayit().alanlar, kosucu.kayit().yazilar};
}

TEST(BaglanSayfasiX11, EkranGoruntuleriIkiGorunumIkiGenislik) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("baglan-x11");
    fs::create_directories(ev.yol() / "calisma");
    fs::permissions(ev.yol() / "calisma", fs::perms::owner_all);
    for (int genislik : {1280, 1000}) {
        const Yerlesim y = yerlesim(genislik, "yaz");
        const ImRect& kart = y.alanlar.at("bu-bilgisayar");
        const ImRect& acilir = y.alanlar.at("hedef-oneriler");
        const ImRect& satir = y.alanlar.at("oneri/0");
        const ImRect& kisayol = y.alanlar.at("kisayol/0");
        for (const char* tema : {"acik", "koyu"}) {
            const bool koyu = std::string_view(tema) == "koyu";
            const Palet& p = Palet::sec(koyu);
            SCOPED_TRACE(std::to_string(genislik) + " " + tema);
            // Kept beside the build for a person to look at.
            const fs::path png =
                fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                ("baglan-sayfasi-" + std::to_string(genislik) + "-" + tema + ".png");
            fs::remove(png);
            auto ortam = pencere_ortami(x.ad(), ev.yol());
            ortam.push_back("MOVRA_ORNEK=yaz");
            ortam.push_back(std::string("MOVRA_TEMA=") + tema);
            ortam.push_back("MOVRA_ARAYUZ_KAYDET=" + png.string());
            ortam.push_back("MOVRA_ARAYUZ_BOYUT=" + std::to_string(genislik) + "x760");
            ASSERT_EQ(sessiz_calistir({program().string()}, ortam), 0);
            auto resim = png_oku(png);
            ASSERT_TRUE(resim.has_value());
            ASSERT_EQ(resim->genislik, static_cast<uint32_t>(genislik));

            // Ground truth: the published palette at the parts' places.
            EXPECT_EQ(piksel(*resim, kart.Min.x + 6, kart.GetCenter().y), kanallar(p.koyu_kart));
            EXPECT_EQ(piksel(*resim, kart.Max.x - 6, kart.Max.y - 10), kanallar(p.koyu_kart));
            // The highlighted first row's tint and its accent pill.
            EXPECT_EQ(piksel(*resim, satir.Min.x + 8, satir.GetCenter().y),
                      kanallar(p.vurgu_zemin));
            EXPECT_EQ(piksel(*resim, satir.Max.x - 18 - 76, satir.GetCenter().y - 10),
                      kanallar(p.vurgu));
            // The pop-up's card colour below its rows, over the page.
            EXPECT_EQ(piksel(*resim, acilir.Min.x + 8, acilir.Max.y - 20), kanallar(p.yuzey));
            // The shortcut card: its surface inside the border.
            EXPECT_EQ(piksel(*resim, kisayol.Min.x + 8, kisayol.GetCenter().y), kanallar(p.yuzey));
            // The heading in the main text colour.
            const CizilenYazi* baslik = nullptr;
            for (const auto& yz : y.yazilar)
                if (yz.metin == "Nereye bağlanalım?") baslik = &yz;
            ASSERT_NE(baslik, nullptr);
            const ImRect baslik_alani(baslik->konum, {baslik->konum.x + 300, baslik->konum.y + 34});
            EXPECT_GT(say(*resim, baslik_alani, kanallar(p.yazi)), 200);
        }
    }
}

// ---- Typing into the real window ----

TEST(BaglanSayfasiX11, XdotoolIleNumaraOneriVeGoruntuleyici) {
    // No key repeat: a key is held until its effect shows, which under load
    // outlasts the repeat delay, and a repeated K of Control+K would land in
    // the box the shortcut focuses.
    platform::sinama::XvfbSunucusu x(1400, 900, {"-r"});
    GeciciKlasor ev("baglan-x11");
    SessizSunucu sunucu;
    auto ortam = pencere_ortami(x.ad(), ev.yol());
    ortam.push_back("MOVRA_ORNEK=1");  // no scan, no presence polling
    ortam.push_back("MOVRA_TEMA=acik");
    ortam.push_back("MOVRA_ARAYUZ_BOYUT=1280x760");
    ortam.push_back("MOVRA_SUNUCU=127.0.0.1:" + std::to_string(sunucu.port));
    ortam.push_back("MOVRA_YEREL_YOK=1");  // the viewer sends no broadcast
    fs::create_directories(ev.yol() / "calisma");
    fs::permissions(ev.yol() / "calisma", fs::perms::owner_all);
    const pid_t pencere = sessiz_baslat({program().string()}, ortam, ev.yol() / "pencere.log");
    ASSERT_GT(pencere, 0);
    struct Bitir {
        pid_t pid;
        ~Bitir() {
            kill(pid, SIGTERM);
            bekle(pid);
        }
    } bitir{pencere};

    const std::vector<std::string> xdo = {"DISPLAY=" + x.ad()};
    const fs::path cikti = ev.yol() / "xdotool.txt";
    std::optional<std::string> kimlik;
    ASSERT_TRUE(kosul_bekle([&] {
        kimlik = sinama::ilk_kimlik(
            komut_ciktisi({"xdotool", "search", "--name", "^Movra Zoredez$"}, xdo, cikti));
        return kimlik.has_value();
    })) << "pencere açılmadı";

    Display* d = XOpenDisplay(x.ad().c_str());
    ASSERT_NE(d, nullptr);
    struct Kapat {
        Display* d;
        ~Kapat() { XCloseDisplay(d); }
    } kapat{d};
    const Palet& p = Palet::sec(false);
    const ImRect tum({0, 0}, {1400, 900});
    auto ekran_say = [&](ImU32 renk) {
        auto r = ekran(d);
        return r ? say(*r, tum, kanallar(renk)) : -1;
    };
    // Before typing: no highlighted row anywhere.
    ASSERT_TRUE(kosul_bekle([&] { return ekran_say(p.koyu_kart) > 10000; })) << "sayfa çizilmedi";
    const int once = ekran_say(p.vurgu_zemin);

    ASSERT_EQ(sessiz_calistir({"xdotool", "windowfocus", "--sync", *kimlik}, xdo), 0);
    // The window reads key states once per frame (ImGui 1.86 has no input
    // queue), so a press and its release that arrive between two frames
    // are lost: each key is held until its effect is on the screen.
    auto tus = [&](const std::string& ad, const std::function<bool()>& etki) {
        EXPECT_EQ(sessiz_calistir({"xdotool", "keydown", ad}, xdo), 0);
        const bool oldu = kosul_bekle(etki);
        EXPECT_EQ(sessiz_calistir({"xdotool", "keyup", ad}, xdo), 0);
        return oldu;
    };
    // Control+K gives the target box the focus: its 2-point accent stroke
    // appears (under the 8 % accent halo, so compared with a small margin).
    auto vurgu_say = [&] {
        auto r = ekran(d);
        return r ? yakin_say(*r, kanallar(p.vurgu), 3) : -1;
    };
    const int vurgu_once = vurgu_say();
    ASSERT_TRUE(tus("ctrl+k", [&] { return vurgu_say() > vurgu_once + 1500; }))
        << "kutu odak almadı";
    ASSERT_EQ(sessiz_calistir({"xdotool", "type", "--delay", "40", "123 456 789"}, xdo), 0);
    // The pop-up: its highlighted row (accent tint, about 50 × 700 points)
    // and the accent pill appear.
    const bool acildi = kosul_bekle([&] { return ekran_say(p.vurgu_zemin) > once + 20000; });
    if (!acildi)
        ekrani_kaydet(
            d, fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "baglan-sayfasi-xdotool-hata.png");
    ASSERT_TRUE(acildi) << "öneri listesi açılmadı";

    // Enter connects the typed number: the list closes and the window asks
    // for its password.
    ASSERT_TRUE(tus("Return", [&] { return ekran_say(p.vurgu_zemin) <= once + 1000; }))
        << "liste kapanmadı";
    // The password dialog's backdrop dims the dark support card; typing
    // before the dialog's first frame would reach no field (the field takes
    // the focus on that frame).
    const bool diyalog = kosul_bekle([&] { return ekran_say(p.koyu_kart) < 1000; });
    if (!diyalog)
        ekrani_kaydet(d, fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                             "baglan-sayfasi-xdotool-sifre-hata.png");
    ASSERT_TRUE(diyalog) << "şifre penceresi açılmadı";
    ASSERT_EQ(sessiz_calistir({"xdotool", "type", "--delay", "40", "gizli-sifre"}, xdo), 0);

    // The viewer child: this window's own child, with the number as typed
    // and the password on its standard input; it asks our server.
    std::optional<pid_t> cocuk;
    EXPECT_TRUE(tus("Return", [&] {
        cocuk = cocuk_bul(pencere, {"baglan", "123 456 789", "--sifre-stdin"});
        return cocuk.has_value();
    })) << "görüntüleyici başlamadı";
    EXPECT_TRUE(kosul_bekle([&] { return sunucu.geldi_mi(); })) << "sunucuya sorulmadı";
    if (cocuk) kill(*cocuk, SIGTERM);
}

}  // namespace
}  // namespace movra_connect::arayuz
