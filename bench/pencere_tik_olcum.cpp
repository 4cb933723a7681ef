// Click to visible answer in the real main window: the built executable with
// the sample data on a private Xvfb (Mesa's software OpenGL), clicked through
// XTest the way xdotool clicks (press and release sent together, a fast
// click), then the screen polled at one spot until the answer shows. Four
// clicks: a tab switch (the yardstick), a dialog opening ("+ Bilgisayar"), a
// record's context menu (right button) and the copy feedback ("Kopyalandı
// ✓"). Each reports p50 and p99 over its rounds; the window is idle between
// rounds. The places come from the same layout code run headless.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "surec_calistir.h"
#include "xvfb.h"

namespace {

using namespace movra_connect;
using namespace movra_connect::arayuz;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

constexpr int genislik = 1280, yukseklik = 760;
constexpr int tur = 25;

// Where the widgets lie in the window, by the kit's recorded ids.
std::map<std::string, ImRect, std::less<>> alanlar(const char* ornek) {
    GeciciKlasor k("pencere-tik-olcum");
    Kosucu kosucu({genislik, yukseklik});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), ornek, std::nullopt, std::nullopt});
    // The window runs a host: its card has the copy and renew buttons.
    a->host.emplace();
    a->host->gecici_sifre = cekirdek::paylas<std::string>("abc123");
    a->host->numara = std::make_shared<std::atomic<uint32_t>>(300000001);
    kosucu.kare([&] { a->ui(); });
    kosucu.kare([&] { a->ui(); });
    return kosucu.kayit().alanlar;
}

class Pencere {
  public:
    Pencere() {
        d_ = XOpenDisplay(x_.ad().c_str());
        if (!d_) throw std::runtime_error("X açılamadı");
        auto ortam = sinama::pencere_ortami(
            x_.ad(), ev_.yol(),
            {"MOVRA_ORNEK=1", "MOVRA_TEMA=acik", "DBUS_SESSION_BUS_ADDRESS=",
             "MOVRA_ARAYUZ_BOYUT=" + std::to_string(genislik) + "x" + std::to_string(yukseklik)});
        pid_ = sinama::sessiz_baslat({host_destek::program().string(), "--port", "0",
                                      "--sunucu-yok", "--sentetik", "--sinama", "--pano-kapali"},
                                     ortam, ev_.yol() / "pencere.log");
        const std::vector<std::string> xdo = {"DISPLAY=" + x_.ad()};
        std::optional<std::string> kimlik;
        if (!host_destek::kosul_bekle([&] {
                kimlik = sinama::ilk_kimlik(
                    sinama::komut_ciktisi({"xdotool", "search", "--name", "^Movra Zoredez$"}, xdo,
                                          ev_.yol() / "xdo.txt"));
                return kimlik.has_value();
            }))
            throw std::runtime_error("pencere açılmadı");
        const std::string geo = sinama::komut_ciktisi(
            {"xdotool", "getwindowgeometry", "--shell", *kimlik}, xdo, ev_.yol() / "geo.txt");
        auto deger = [&](const std::string& ad) {
            auto n = geo.find(ad + "=");
            return n == std::string::npos ? 0 : std::stoi(geo.substr(n + ad.size() + 1));
        };
        ox_ = deger("X");
        oy_ = deger("Y");
        std::this_thread::sleep_for(5s);  // shaders and the font atlas settle
    }
    ~Pencere() {
        kill(pid_, SIGTERM);
        sinama::bitmesini_bekle(pid_, 60s);
        XCloseDisplay(d_);
    }

    unsigned long piksel(int x, int y) {
        XImage* r =
            XGetImage(d_, DefaultRootWindow(d_), ox_ + x, oy_ + y, 1, 1, AllPlanes, ZPixmap);
        if (!r) return 0;
        const unsigned long p = XGetPixel(r, 0, 0);
        XDestroyImage(r);
        return p;
    }
    void tikla(ImVec2 n, unsigned dugme) {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), ox_ + static_cast<int>(n.x),
                             oy_ + static_cast<int>(n.y), 0);
        XTestFakeButtonEvent(d_, dugme, True, 0);
        XTestFakeButtonEvent(d_, dugme, False, 0);
        XFlush(d_);
    }
    void tus(KeySym k) {
        const KeyCode kod = XKeysymToKeycode(d_, k);
        XTestFakeKeyEvent(d_, kod, True, 0);
        XFlush(d_);
        std::this_thread::sleep_for(30ms);
        XTestFakeKeyEvent(d_, kod, False, 0);
        XFlush(d_);
    }
    // Waits until the spot's colour satisfies `kosul`; the time it took.
    std::optional<double> bekle(ImVec2 n, const std::function<bool(unsigned long)>& kosul,
                                Saat::time_point bas) {
        while (Saat::now() - bas < 10s) {
            if (kosul(piksel(static_cast<int>(n.x), static_cast<int>(n.y))))
                return std::chrono::duration<double, std::milli>(Saat::now() - bas).count();
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

  private:
    platform::sinama::XvfbSunucusu x_{1400, 900};
    GeciciKlasor ev_{"pencere-tik-olcum"};
    Display* d_ = nullptr;
    pid_t pid_ = -1;
    int ox_ = 0, oy_ = 0;
};

struct Tur {
    ImVec2 tik;
    unsigned dugme;
    ImVec2 yokla;
    std::function<void(Pencere&)> geri;  // undoes the click's answer
    std::function<void(Pencere&)> hazirla = [](Pencere&) {};
};

void olc(benchmark::State& durum, const Tur& t) {
    Pencere p;
    t.hazirla(p);
    std::vector<double> sureler;
    for (auto _ : durum) {
        for (int i = 0; i < tur; ++i) {
            std::this_thread::sleep_for(300ms);  // idle before the click
            const unsigned long once =
                p.piksel(static_cast<int>(t.yokla.x), static_cast<int>(t.yokla.y));
            const auto bas = Saat::now();
            p.tikla(t.tik, t.dugme);
            auto s = p.bekle(
                t.yokla, [&](unsigned long c) { return c != once; }, bas);
            if (!s) {
                durum.SkipWithError("yanıt görünmedi");
                return;
            }
            sureler.push_back(*s);
            t.geri(p);
            if (!p.bekle(
                    t.yokla, [&](unsigned long c) { return c == once; }, Saat::now())) {
                durum.SkipWithError("geri alınamadı");
                return;
            }
        }
        std::sort(sureler.begin(), sureler.end());
        durum.SetIterationTime(sureler[sureler.size() / 2] / 1000);
    }
    auto yuzdelik = [&](double q) {
        return sureler[std::min(sureler.size() - 1, static_cast<std::size_t>(q * sureler.size()))];
    };
    durum.counters["p50_ms"] = yuzdelik(0.5);
    durum.counters["p99_ms"] = yuzdelik(0.99);
    durum.counters["en_cok_ms"] = sureler.back();
}

const std::map<std::string, ImRect, std::less<>>& baglan_alanlari() {
    static const auto a = alanlar("1");
    return a;
}
const std::map<std::string, ImRect, std::less<>>& defter_alanlari() {
    static const auto a = alanlar("defter");
    return a;
}

ImVec2 orta(const ImRect& r) {
    return r.GetCenter();
}

void BM_SekmeDegisimi(benchmark::State& durum) {
    const ImVec2 defter = orta(baglan_alanlari().at("sekme/1"));
    const ImVec2 baglan = orta(baglan_alanlari().at("sekme/0"));
    // The side bar of the address book, where the connect page is blank.
    olc(durum, {defter, Button1, {100, 400}, [&](Pencere& p) { p.tikla(baglan, Button1); }});
}
BENCHMARK(BM_SekmeDegisimi)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PencereAcilisi(benchmark::State& durum) {
    const ImVec2 defter = orta(baglan_alanlari().at("sekme/1"));
    const ImVec2 ekle = orta(defter_alanlari().at("+ Bilgisayar"));
    // The backdrop dims the page's left edge.
    olc(durum, {ekle,
                Button1,
                {3, 300},
                [](Pencere& p) { p.tus(XK_Escape); },
                [&](Pencere& p) {
                    p.tikla(defter, Button1);
                    std::this_thread::sleep_for(1s);
                }});
}
BENCHMARK(BM_PencereAcilisi)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SagTikMenusu(benchmark::State& durum) {
    const ImVec2 defter = orta(baglan_alanlari().at("sekme/1"));
    const ImRect satir = defter_alanlari().at("satir/k0-2");
    const ImVec2 tik{satir.Min.x + 300, satir.GetCenter().y};
    // The menu's surface, below and right of the pointer.
    olc(durum, {tik,
                Button3,
                {tik.x + 100, tik.y + 20},
                [](Pencere& p) { p.tus(XK_Escape); },
                [&](Pencere& p) {
                    p.tikla(defter, Button1);
                    std::this_thread::sleep_for(1s);
                }});
}
BENCHMARK(BM_SagTikMenusu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KopyalandiIsareti(benchmark::State& durum) {
    const ImRect k = baglan_alanlari().at("Kopyala");
    // "Kopyalandı ✓" is wider: the white button grows to the left over the
    // dark card; it goes back by itself after 1.5 s.
    olc(durum, {k.GetCenter(), Button1, {k.Min.x - 4, k.GetCenter().y}, [](Pencere&) {
                    std::this_thread::sleep_for(1s);
                }});
}
BENCHMARK(BM_KopyalandiIsareti)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
