// etiket: arayuz
// maliyet: 60
// The main window's pieces that only show in the real window, on a private
// Xvfb with Mesa's software OpenGL, in both looks: the update strip on the
// connect page, the top bar's host status of a real in-process host ("Hazır",
// then "Oturum açık" once a real viewer process has connected to it), the
// record form of the sample value "ekle", and the address-book record menu
// opened with a right click through xdotool, whose entries keep inside its
// border. Screenshots are kept beside the build; the checks probe them at the
// published palette colours.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "arayuz/ana_pencere.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "pano.h"
#include "surec_calistir.h"
#include "x11_resim.h"
#include "xvfb.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include "x11_ekran.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sinama::kanallar;
using sinama::png_oku;
using sinama::Renk;

constexpr int genislik = 1280, yukseklik = 760;

// Pixels of exactly colour `c` inside [x0, x1) × [y0, y1).
int say(const pano::RgbaResim& r, Renk c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min<int>(y1, static_cast<int>(r.yukseklik)); ++y)
        for (int x = std::max(x0, 0); x < std::min<int>(x1, static_cast<int>(r.genislik)); ++x) {
            const uint8_t* p =
                r.pikseller.data() + (static_cast<std::size_t>(y) * r.genislik + x) * 4;
            n += p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
        }
    return n;
}

Renk piksel(const pano::RgbaResim& r, int x, int y) {
    const uint8_t* p = r.pikseller.data() + (static_cast<std::size_t>(y) * r.genislik + x) * 4;
    return {p[0], p[1], p[2]};
}

bool yakin(Renk a, Renk b, int pay) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > pay) return false;
    return true;
}

// The published colours, the ground truth the screenshots are held to.
struct Renkler {
    Renk zemin, yuzey, kenar, vurgu, cevrimici, tehlike, yazi;
};
Renkler renkler(bool koyu) {
    if (koyu)
        return {{11, 16, 32},
                {20, 27, 45},
                {36, 45, 69},
                {111, 134, 255},
                {61, 220, 151},
                {255, 107, 94},
                kanallar(Palet::sec(true).yazi)};
    return {{255, 255, 255},
            {255, 255, 255},
            {228, 231, 238},
            {59, 91, 253},
            {22, 163, 74},
            {201, 40, 28},
            kanallar(Palet::sec(false).yazi)};
}

fs::path kayit_yolu(const std::string& ad) {
    return fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / ("ana-pencere-" + ad + ".png");
}

// ---- Screenshots of the window drawing itself ----

// Runs one scene in a child of this binary (see AnaPencereX11Cocuk.Sahne)
// and reads its screenshot.
pano::RgbaResim sahne(const platform::sinama::XvfbSunucusu& x, const fs::path& ev,
                      const std::string& ad, const std::string& tema) {
    const fs::path png = kayit_yolu(ad + "-" + tema);
    fs::remove(png);
    auto ortam =
        sinama::pencere_ortami(x.ad(), ev,
                               {"MOVRA_ANA_COCUK=1", "MOVRA_SAHNE=" + ad, "MOVRA_TEMA=" + tema,
                                "MOVRA_ARAYUZ_KAYDET=" + png.string(), "MOVRA_YEREL_YOK=1",
                                "MOVRA_ORNEK=" + std::string(ad == "ekle" ? "ekle" : "1")});
    EXPECT_EQ(
        sinama::calistir({"/proc/self/exe", "--gtest_filter=AnaPencereX11Cocuk.Sahne"}, ortam), 0);
    auto r = png_oku(png);
    if (!r) throw std::runtime_error("ekran görüntüsü yok: " + png.string());
    EXPECT_EQ(r->genislik, static_cast<uint32_t>(genislik));
    return std::move(*r);
}

TEST(AnaPencereX11, SeritDurumVeKayitFormu) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("ana-pencere-x11");
    for (const char* tema : {"acik", "koyu"}) {
        SCOPED_TRACE(tema);
        const Renkler r = renkler(std::string_view(tema) == "koyu");
        // The centre of the connect page, between the top bar and the footer.
        const int orta_ust = 60, orta_alt = yukseklik - 178;

        // "Hazır": a green dot left of "Menü", no red one.
        const auto hazir = sahne(x, ev.yol(), "hazir", tema);
        EXPECT_GE(say(hazir, r.cevrimici, genislik - 260, 10, genislik - 22, 48), 12);
        EXPECT_EQ(say(hazir, r.tehlike, genislik - 260, 10, genislik - 22, 48), 0);

        // The update strip: its badge and its "İndir ve kur" button in the
        // accent colour, below the target box; none without the update.
        const auto guncelleme = sahne(x, ev.yol(), "guncelleme", tema);
        const int onceki = say(hazir, r.vurgu, 0, orta_ust, genislik, orta_alt);
        const int sonraki = say(guncelleme, r.vurgu, 0, orta_ust, genislik, orta_alt);
        EXPECT_GT(sonraki - onceki, 2000) << onceki << " → " << sonraki;

        // "Oturum açık": the red dot, and the live-session bar under the top
        // bar, once a viewer process has connected to the window's host.
        const auto oturum = sahne(x, ev.yol(), "oturum", tema);
        EXPECT_GE(say(oturum, r.tehlike, genislik - 260, 10, genislik - 22, 48), 12);
        EXPECT_EQ(say(oturum, r.cevrimici, genislik - 260, 10, genislik - 22, 48), 0);
        EXPECT_EQ(piksel(oturum, 3, 62), r.tehlike);

        // "ekle": the record form over the dimmed window (black at 100/255
        // over the page), its own surface undimmed in the middle.
        const auto ekle = sahne(x, ev.yol(), "ekle", tema);
        Renk karartilmis;
        for (int i = 0; i < 3; ++i) karartilmis[i] = r.zemin[i] * 155 / 255;
        EXPECT_TRUE(yakin(piksel(ekle, 3, 200), karartilmis, 2))
            << testing::PrintToString(piksel(ekle, 3, 200));
        EXPECT_GT(say(ekle, r.yuzey, genislik / 2 - 150, 200, genislik / 2 + 150, 500), 20000);
    }
}

// The sample value "ekle" opens the record form on branch "g6" with a copy
// of record "r1".
TEST(AnaPencereX11, OrnekEkleKayitFormu) {
    GeciciKlasor k("ana-pencere-ekle");
    Kosucu kosucu({genislik, yukseklik});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), "ekle", std::nullopt, std::nullopt});
    ASSERT_TRUE(a->pencere);
    const auto* form = std::get_if<pencereler::KayitFormu>(&*a->pencere);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->form.grup, "g6");
    EXPECT_FALSE(form->form.id);
    const auto& kayitlar = a->defter->kayitlar;
    auto r1 = std::find_if(kayitlar.begin(), kayitlar.end(),
                           [](const defter::Kayit& k) { return k.id == "r1"; });
    ASSERT_NE(r1, kayitlar.end());
    EXPECT_EQ(form->form.icerik, r1->icerik);
    EXPECT_EQ(form->form.port_metni, "3389");
}

// Child mode: the main window with a real in-process host (no server, any
// free port, the synthetic screen, printing input), sample data, and the
// scene's state; it writes one screenshot and closes.
class AnaSahne : public Uygulama {
  public:
    AnaSahne(Baglam& b, const std::string& ad) : b_(b), ad_(ad) {
        Ortam ortam = Ortam::surecten();
        png_ = ortam.kaydet_yolu.value_or("");
        // The screenshot is taken here, when the scene is ready.
        ortam.kaydet_yolu.reset();
        HostBaslatma h;
        h.secenek.port = 0;
        h.secenek.sinama = true;
        h.secenek.sentetik = true;
        h.secenek.pano = false;
        h.secenek.arayuz = true;
        a_ = Arayuz::yeni(b, std::move(ortam), h);
        if (!a_->host) throw std::runtime_error("host başlamadı: " + a_->host_hatasi.value_or(""));
        if (ad_ == "guncelleme")
            a_->guncelleme.deger =
                Guncelleme::Hazir{{"2.4.0", 1'795'700'000, 48'000'000, std::string(64, 'a'), ""}};
        if (ad_ == "oturum") izleyici_baslat();
    }
    ~AnaSahne() override {
        if (izleyici_ > 0) {
            kill(izleyici_, SIGKILL);
            sinama::bekle(izleyici_);
        }
    }
    void kare() override {
        a_->ui();
        const bool hazir = ad_ != "oturum" || a_->gelen_oturum;
        if (hazir && ++kareler_ == 20) b_.istekler().ekran_goruntusu = true;
        if (Saat::now() - baslangic_ > 90s) throw std::runtime_error("sahne hazırlanamadı");
        b_.yenileme()->yenile(30ms);
    }
    void goruntu(uint32_t g, uint32_t y, std::span<const uint8_t> rgba) override {
        a_->onizleme_yolu = png_;
        a_->onizleme_kaydi(g, y, rgba);
    }
    bool kapanmali() const override { return a_->bitti; }

  private:
    // A real viewer process connected to the window's host, with the
    // password the window shows.
    void izleyici_baslat() {
        std::string sifre;
        {
            std::lock_guard k(a_->host->gecici_sifre->kilit);
            sifre = a_->host->gecici_sifre->deger;
        }
        std::vector<std::string> ortam;
        for (char** e = environ; *e; ++e) ortam.emplace_back(*e);
        izleyici_ =
            sinama::sessiz_baslat({host_destek::program().string(), "baglan",
                                   "127.0.0.1:" + std::to_string(a_->host->port), "--sifre", sifre},
                                  ortam);
        if (izleyici_ <= 0) throw std::runtime_error("görüntüleyici başlamadı");
    }

    Baglam& b_;
    std::string ad_;
    fs::path png_;
    std::unique_ptr<Arayuz> a_;
    pid_t izleyici_ = -1;
    int kareler_ = 0;
    Saat::time_point baslangic_ = Saat::now();
};

TEST(AnaPencereX11Cocuk, Sahne) {
    if (!std::getenv("MOVRA_ANA_COCUK")) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    PencereAyari ayar;
    ayar.genislik = genislik;
    ayar.yukseklik = yukseklik;
    pencere_calistir(ayar, [&](Baglam& b) -> std::unique_ptr<Uygulama> {
        tema::gorunum(b);
        return std::make_unique<AnaSahne>(b, std::getenv("MOVRA_SAHNE"));
    });
}

// ---- The record menu, opened by a right click ----

// Where the sample address book puts the row of record "k0-1" in a window
// of this size: the same fonts and layout code, run headless.
ImRect satir_alani() {
    GeciciKlasor k("ana-pencere-satir");
    Kosucu kosucu({genislik, yukseklik});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), "defter", std::nullopt, std::nullopt});
    kosucu.kare([&] { a->ui(); });
    const ImRect* r = kosucu.kayit().alan("satir/k0-2");
    if (!r) throw std::runtime_error("satır çizilmedi");
    return *r;
}

TEST(AnaPencereX11, SagTikMenusuKenarlarinIcinde) {
    const ImRect satir = satir_alani();
    for (const char* tema : {"acik", "koyu"}) {
        SCOPED_TRACE(tema);
        const Renkler r = renkler(std::string_view(tema) == "koyu");
        platform::sinama::XvfbSunucusu x(1400, 900);
        GeciciKlasor ev("ana-pencere-menu");
        Display* d = XOpenDisplay(x.ad().c_str());
        ASSERT_NE(d, nullptr);
        const std::vector<std::string> xdo = {"DISPLAY=" + x.ad()};
        auto ortam = sinama::pencere_ortami(
            x.ad(), ev.yol(),
            {"MOVRA_ORNEK=defter", std::string("MOVRA_TEMA=") + tema,
             "MOVRA_ARAYUZ_BOYUT=" + std::to_string(genislik) + "x" + std::to_string(yukseklik),
             "DBUS_SESSION_BUS_ADDRESS="});
        const pid_t pencere =
            sinama::sessiz_baslat({host_destek::program().string(), "--port", "0", "--sunucu-yok",
                                   "--sentetik", "--sinama", "--pano-kapali"},
                                  ortam, ev.yol() / "pencere.log");
        ASSERT_GT(pencere, 0);
        std::optional<std::string> kimlik;
        EXPECT_TRUE(host_destek::kosul_bekle([&] {
            kimlik = sinama::ilk_kimlik(sinama::komut_ciktisi(
                {"xdotool", "search", "--name", "^Movra Zoredez$"}, xdo, ev.yol() / "xdo.txt"));
            return kimlik.has_value();
        }));
        if (kimlik) {
            // The window's place on the screen.
            const std::string geo = sinama::komut_ciktisi(
                {"xdotool", "getwindowgeometry", "--shell", *kimlik}, xdo, ev.yol() / "geo.txt");
            auto deger = [&](const std::string& ad) {
                auto n = geo.find(ad + "=");
                return n == std::string::npos ? 0 : std::stoi(geo.substr(n + ad.size() + 1));
            };
            const int ox = deger("X"), oy = deger("Y");
            // The page is drawn once its side bar's fill shows.
            const Renk yan = kanallar(Palet::sec(std::string_view(tema) == "koyu").yan_zemin);
            ASSERT_TRUE(host_destek::kosul_bekle([&] {
                auto e = sinama::ekran(d);
                return e && say(*e, yan, 0, 0, 1400, 900) > 20000;
            }));
            const int mx = static_cast<int>(satir.Min.x) + 300,
                      my = static_cast<int>(satir.GetCenter().y);
            EXPECT_EQ(
                sinama::sessiz_calistir({"xdotool", "mousemove", "--window", *kimlik,
                                         std::to_string(mx), std::to_string(my), "click", "3"},
                                        xdo),
                0);
            // The menu opens at the pointer: its top border is the first
            // border-coloured row below it, 100 to its right.
            const int sx = ox + mx + 100, sy = oy + my;
            std::optional<pano::RgbaResim> e;
            int ust = -1;
            EXPECT_TRUE(host_destek::kosul_bekle([&] {
                e = sinama::ekran(d);
                if (!e) return false;
                for (int y = sy - 2; y < sy + 6; ++y)
                    if (piksel(*e, sx, y) == r.kenar) {
                        ust = y;
                        return true;
                    }
                return false;
            })) << "menü açılmadı";
            sinama::ekrani_kaydet(d, kayit_yolu(std::string("menu-") + tema));
            if (ust >= 0) {
                // The bottom border: the last border-coloured pixel of the
                // column within the menu's height.
                int alt = -1;
                for (int y = ust + 1; y < ust + 260; ++y)
                    if (piksel(*e, sx, y) == r.kenar) alt = y;
                ASSERT_GT(alt, ust + 120);
                // The entries' text lies inside, 8 points from each border.
                int ilk = -1, son = -1;
                for (int y = ust - 6; y < alt + 6; ++y)
                    if (say(*e, r.yazi, ox + mx + 4, y, ox + mx + 190, y + 1) > 0) {
                        if (ilk < 0) ilk = y;
                        son = y;
                    }
                EXPECT_GE(ilk, ust + 8) << "üst kenar " << ust;
                EXPECT_LE(son, alt - 8) << "alt kenar " << alt;
            }
        }
        kill(pencere, SIGTERM);
        EXPECT_TRUE(sinama::bitmesini_bekle(pencere, 90s).has_value());
        XCloseDisplay(d);
    }
}

}  // namespace
}  // namespace movra_connect::arayuz
