// Glass to glass: the built `movra-connect host` captures its own private Xvfb
// display and `movra-connect baglan` shows it on a second one, two processes
// over loopback QUIC. At random moments the tool paints the host's screen
// (all of it, or a 256 × 256 square in its middle) with a new solid colour
// and polls the viewer window's middle pixel until that colour shows there.
// Reported per case: p50, p90 and p99 of 100 changes, and the processor
// share of host and viewer. The yardstick, from the same run, is the same
// paint-and-poll loop on one display with no session in between: what the
// tool itself costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "host_destek.h"
#include "xvfb.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr unsigned ekran_genisligi = 1920, ekran_yuksekligi = 1080;
constexpr int degisim_sayisi = 100;
constexpr auto degisim_siniri = 5s;  // a change not seen by then counts as lost
constexpr int renk_payi = 24;        // H.264 shifts colours a little

bool yakin(uint32_t a, uint32_t b) {
    for (int k = 0; k < 24; k += 8)
        if (std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF)) >
            renk_payi)
            return false;
    return true;
}

// A connection to one display; errors (a window gone) make reads fail.
class Baglanti {
  public:
    explicit Baglanti(const std::string& ad) : d_(XOpenDisplay(ad.c_str())) {
        if (!d_) throw std::runtime_error("ekran açılamadı: " + ad);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Baglanti() { XCloseDisplay(d_); }
    Baglanti(const Baglanti&) = delete;
    Baglanti& operator=(const Baglanti&) = delete;
    Display* d() const { return d_; }

    std::optional<uint32_t> piksel(Window w, int x, int y) {
        XImage* r = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!r) return std::nullopt;
        const auto p = static_cast<uint32_t>(XGetPixel(r, 0, 0)) & 0xFFFFFF;
        XDestroyImage(r);
        return p;
    }

  private:
    Display* d_;
};

// An override-redirect window that the tool fills with solid colours.
class Boya {
  public:
    Boya(Baglanti& b, int x, int y, unsigned w, unsigned h) : b_(b) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0;
        pencere_ = XCreateWindow(b.d(), DefaultRootWindow(b.d()), x, y, w, h, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(b.d(), pencere_);
        XSync(b.d(), False);
    }
    ~Boya() {
        XDestroyWindow(b_.d(), pencere_);
        XSync(b_.d(), False);
    }
    Boya(const Boya&) = delete;
    Boya& operator=(const Boya&) = delete;

    void boya(uint32_t renk) {
        XSetWindowBackground(b_.d(), pencere_, renk);
        XClearWindow(b_.d(), pencere_);
        XSync(b_.d(), False);
    }

  private:
    Baglanti& b_;
    Window pencere_;
};

// The processor time of a process so far (user + system).
std::chrono::duration<double> islemci(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    std::getline(f, satir);
    std::istringstream s(satir.substr(satir.rfind(')') + 2));
    std::string alan;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && s >> alan; ++i) {
        if (i == 14) utime = std::stoull(alan);
        if (i == 15) stime = std::stoull(alan);
    }
    return std::chrono::duration<double>(double(utime + stime) / double(::sysconf(_SC_CLK_TCK)));
}

struct Sonuclar {
    std::vector<double> ms;  // each change, in milliseconds
    int kayip = 0;
};

// Paints `degisim_sayisi` colours at random pauses and times each until the
// pixel at (x, y) of `izlenen` shows it.
Sonuclar olc(Boya& boya, Baglanti& okunan, Window izlenen, int x, int y, uint32_t onceki) {
    std::mt19937 uretec(7);
    std::uniform_int_distribution<int> ara(50, 250);
    Sonuclar s;
    for (int i = 0; i < degisim_sayisi; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ara(uretec)));
        uint32_t renk;
        do {
            renk = uretec() & 0xFFFFFF;
        } while (yakin(renk, onceki));
        onceki = renk;
        boya.boya(renk);
        const auto bas = Saat::now();
        bool goruldu = false;
        while (Saat::now() - bas < degisim_siniri) {
            auto p = okunan.piksel(izlenen, x, y);
            if (p && yakin(*p, renk)) {
                goruldu = true;
                break;
            }
        }
        if (goruldu)
            s.ms.push_back(std::chrono::duration<double, std::milli>(Saat::now() - bas).count());
        else
            ++s.kayip;
    }
    return s;
}

double yuzdelik(std::vector<double> v, double oran) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(oran * double(v.size())))];
}

void raporla(benchmark::State& state, const Sonuclar& s) {
    state.counters["p50_ms"] = yuzdelik(s.ms, 0.50);
    state.counters["p90_ms"] = yuzdelik(s.ms, 0.90);
    state.counters["p99_ms"] = yuzdelik(s.ms, 0.99);
    state.counters["kayip"] = s.kayip;
}

// The host and the viewer, each on its own display, connected.
struct Oturum {
    platform::sinama::XvfbSunucusu host_ekrani{ekran_genisligi, ekran_yuksekligi};
    platform::sinama::XvfbSunucusu izleyen_ekrani{ekran_genisligi, ekran_yuksekligi};
    std::unique_ptr<host_destek::Surec> host;
    std::unique_ptr<host_destek::Surec> izleyen;
    fs::path host_evi, izleyen_evi;

    Oturum() {
        host_evi = gecici("movra-g2g-host");
        izleyen_evi = gecici("movra-g2g-izleyen");
        fs::create_directory(izleyen_evi / "calisma");
        fs::permissions(izleyen_evi / "calisma", fs::perms::owner_all);
        const std::vector<std::string> veri_yolu_yok{
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
        host_destek::Surec kayit({"host", "--kalici-sifre-belirle", "olcum-sifresi"}, host_evi,
                                 veri_yolu_yok);
        kayit.bitmesini_bekle();
        host = std::make_unique<host_destek::Surec>(
            std::vector<std::string>{"host", "--sinama", "--sunucu-yok", "--port", "0"}, host_evi,
            std::vector<std::string>{"DISPLAY=" + host_ekrani.ad(), veri_yolu_yok[0]});
        const host_destek::Afis afis = host_destek::afis_oku(*host);
        izleyen = std::make_unique<host_destek::Surec>(
            std::vector<std::string>{"baglan", "127.0.0.1:" + std::to_string(afis.port),
                                     "--sunucu-yok", "--sifre", "olcum-sifresi"},
            izleyen_evi,
            std::vector<std::string>{"DISPLAY=" + izleyen_ekrani.ad(), veri_yolu_yok[0],
                                     "XDG_RUNTIME_DIR=" + (izleyen_evi / "calisma").string(),
                                     "MOVRA_YEREL_YOK=1"});
        if (!izleyen->satir_bekle([](const std::string& l) { return l.starts_with("@yol "); }))
            throw std::runtime_error("izleyen bağlanamadı: " + izleyen->hata_metni());
    }
    ~Oturum() {
        izleyen.reset();
        host.reset();
        std::error_code e;
        fs::remove_all(host_evi, e);
        fs::remove_all(izleyen_evi, e);
    }

    static fs::path gecici(const std::string& onek) {
        std::string sablon = (fs::temp_directory_path() / (onek + "-XXXXXX")).string();
        if (!::mkdtemp(sablon.data())) throw std::runtime_error("geçici klasör açılamadı");
        return sablon;
    }
};

// The viewer's top-level window (the largest mapped one) on its display.
std::optional<std::pair<Window, XWindowAttributes>> izleyen_penceresi(Baglanti& b) {
    Window kok = DefaultRootWindow(b.d()), ust = 0, *cocuklar = nullptr;
    unsigned n = 0;
    std::optional<std::pair<Window, XWindowAttributes>> bulunan;
    if (!XQueryTree(b.d(), kok, &kok, &ust, &cocuklar, &n)) return bulunan;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(b.d(), cocuklar[i], &a) && a.map_state == IsViewable &&
            (!bulunan || a.width * a.height > bulunan->second.width * bulunan->second.height))
            bulunan = std::pair{cocuklar[i], a};
    }
    if (cocuklar) XFree(cocuklar);
    return bulunan;
}

void cam_camdan(benchmark::State& state, unsigned kare) {
    Oturum o;
    Baglanti host(o.host_ekrani.ad()), izleyen(o.izleyen_ekrani.ad());
    std::optional<std::pair<Window, XWindowAttributes>> p;
    const auto son = Saat::now() + 60s;
    while (!(p = izleyen_penceresi(izleyen)) && Saat::now() < son)
        std::this_thread::sleep_for(50ms);
    if (!p) {
        state.SkipWithError("izleyen penceresi yok");
        return;
    }
    // The middle of the picture area: below the 40-point toolbar.
    const int x = p->second.width / 2, y = 40 + (p->second.height - 40) / 2;
    const unsigned w = kare ? kare : ekran_genisligi, h = kare ? kare : ekran_yuksekligi;
    Boya boya(host, static_cast<int>(ekran_genisligi - w) / 2,
              static_cast<int>(ekran_yuksekligi - h) / 2, w, h);
    // The host draws its pointer into the picture: out of the way, into a
    // corner that no change covers.
    XWarpPointer(host.d(), None, DefaultRootWindow(host.d()), 0, 0, 0, 0, 2, 2);
    XSync(host.d(), False);
    // The first picture takes the session's start: one change not counted.
    boya.boya(0x00FF00);
    const auto ilk = Saat::now() + 60s;
    while (Saat::now() < ilk) {
        auto px = izleyen.piksel(p->first, x, y);
        if (px && yakin(*px, 0x00FF00)) break;
    }
    for (auto _ : state) {
        const pid_t host_pid = o.host->pid(), izleyen_pid = o.izleyen->pid();
        const auto h0 = islemci(host_pid), i0 = islemci(izleyen_pid);
        const auto t0 = Saat::now();
        const Sonuclar s = olc(boya, izleyen, p->first, x, y, 0x00FF00);
        const std::chrono::duration<double> gecen = Saat::now() - t0;
        raporla(state, s);
        state.counters["host_islemci_%"] = 100 * (islemci(host_pid) - h0) / gecen;
        state.counters["izleyen_islemci_%"] = 100 * (islemci(izleyen_pid) - i0) / gecen;
    }
}

void BM_CamdanCamaTamEkran(benchmark::State& state) {
    cam_camdan(state, 0);
}
BENCHMARK(BM_CamdanCamaTamEkran)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CamdanCama256(benchmark::State& state) {
    cam_camdan(state, 256);
}
BENCHMARK(BM_CamdanCama256)->Iterations(1)->Unit(benchmark::kSecond);

// Yardstick: the same painting and polling on one display, no session.
void BM_Olcut_AyniEkran(benchmark::State& state) {
    platform::sinama::XvfbSunucusu x(ekran_genisligi, ekran_yuksekligi);
    Baglanti b(x.ad());
    Boya boya(b, 0, 0, ekran_genisligi, ekran_yuksekligi);
    for (auto _ : state)
        raporla(state, olc(boya, b, DefaultRootWindow(b.d()), ekran_genisligi / 2,
                           ekran_yuksekligi / 2, 0));
}
BENCHMARK(BM_Olcut_AyniEkran)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
