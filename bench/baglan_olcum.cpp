// Glass to glass: the built `movra-connect host` captures its own private Xvfb
// display and `movra-connect baglan` shows it on a second one, two processes
// over loopback QUIC. At random moments the tool paints the host's screen
// (all of it, or a 256 × 256 square in its middle) with a new solid colour
// and polls the viewer window's middle pixel until that colour shows there.
// Reported per case: p50, p90 and p99 of 100 changes, the processor share
// and the peak resident size (VmHWM) of host and viewer.
//
// Cases: ours in tile mode (`Karo`) and in H.264 mode (`H264`, the host
// run with MOVRA_KARO=0), and TigerVNC (`Tiger`: its scraping server, the
// X0tigervnc program itself rather than the x0vncserver wrapper script so
// that its own processor time and memory are read, scraping the
// host's display, xtigervncviewer full screen on the viewer's, both with
// their defaults and no security on loopback) when both programs are
// installed; bench/baglan_olcum.sh installs them. `IlkResim` times connect
// to first picture as a user sees it: from starting the viewer process to
// the host's picture at the middle of the viewer's display (median of 5).
// The yardstick for the tool itself, from the same run, is the same
// paint-and-poll loop on one display with no session in between.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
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
constexpr int yandan = 40;           // the pixel watched, right of and below the middle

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

// The peak resident size of a process so far, in MB (0 when it is gone).
double tepe_rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string satir;
    while (std::getline(f, satir)) {
        if (satir.starts_with("VmHWM:")) return std::stod(satir.substr(6)) / 1024.0;
    }
    return 0;
}

// A program other than ours (the yardstick's), output discarded; stopped
// (SIGTERM, then SIGKILL) and reaped by the destructor.
class DisSurec {
  public:
    DisSurec(std::vector<std::string> argumanlar, const std::string& ekran) {
        posix_spawn_file_actions_t islemler;
        posix_spawn_file_actions_init(&islemler);
        posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&islemler, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&islemler, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : argumanlar) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> ortam{"DISPLAY=" + ekran};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("DISPLAY=")) ortam.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& d : ortam) envp.push_back(d.data());
        envp.push_back(nullptr);
        const int r = posix_spawnp(&pid_, argv[0], &islemler, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&islemler);
        if (r != 0) throw std::runtime_error(argumanlar[0] + " başlatılamadı");
    }
    ~DisSurec() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    DisSurec(const DisSurec&) = delete;
    DisSurec& operator=(const DisSurec&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

bool programi_var(const std::string& ad) {
    std::istringstream yol(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dizin;
    while (std::getline(yol, dizin, ':'))
        if (!dizin.empty() && ::access((fs::path(dizin) / ad).c_str(), X_OK) == 0) return true;
    return false;
}

bool tiger_var() {
    return programi_var("X0tigervnc") && programi_var("xtigervncviewer");
}

// A free TCP port on loopback (taken, read and released).
unsigned bos_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (s >= 0) ::close(s);
        throw std::runtime_error("boş port bulunamadı");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

bool porta_baglanilir(unsigned port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool tamam = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    return tamam;
}

enum class Kip { Karo, H264, Tiger };

// The host and the viewer, each on its own display; the host starts with
// `hostu_baslat`, the viewer with `izleyeni_baslat`.
struct Oturum {
    Kip kip;
    platform::sinama::XvfbSunucusu host_ekrani{ekran_genisligi, ekran_yuksekligi};
    platform::sinama::XvfbSunucusu izleyen_ekrani{ekran_genisligi, ekran_yuksekligi};
    std::unique_ptr<host_destek::Surec> host, izleyen;
    std::unique_ptr<DisSurec> dis_host, dis_izleyen;
    fs::path host_evi, izleyen_evi;
    unsigned port = 0;
    const std::vector<std::string> veri_yolu_yok{"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};

    explicit Oturum(Kip k) : kip(k) {}

    // Starts the host (after the caller has drawn the host's screen: the
    // scraping server reads a still screen once, when it starts).
    void hostu_baslat() {
        if (kip == Kip::Tiger) {
            port = bos_port();
            dis_host = std::make_unique<DisSurec>(
                std::vector<std::string>{"X0tigervnc", "-rfbport", std::to_string(port),
                                         "-SecurityTypes", "None", "-localhost"},
                host_ekrani.ad());
            if (!host_destek::kosul_bekle([&] { return porta_baglanilir(port); }))
                throw std::runtime_error("X0tigervnc dinlemiyor");
            return;
        }
        host_evi = gecici("movra-g2g-host");
        izleyen_evi = gecici("movra-g2g-izleyen");
        fs::create_directory(izleyen_evi / "calisma");
        fs::permissions(izleyen_evi / "calisma", fs::perms::owner_all);
        host_destek::Surec kayit({"host", "--kalici-sifre-belirle", "olcum-sifresi"}, host_evi,
                                 veri_yolu_yok);
        kayit.bitmesini_bekle();
        std::vector<std::string> ortam{"DISPLAY=" + host_ekrani.ad(), veri_yolu_yok[0]};
        if (kip == Kip::H264) ortam.push_back("MOVRA_KARO=0");
        host = std::make_unique<host_destek::Surec>(
            std::vector<std::string>{"host", "--sinama", "--sunucu-yok", "--port", "0"}, host_evi,
            ortam);
        port = host_destek::afis_oku(*host).port;
    }
    ~Oturum() {
        izleyen.reset();
        dis_izleyen.reset();
        host.reset();
        dis_host.reset();
        std::error_code e;
        if (!host_evi.empty()) fs::remove_all(host_evi, e);
        if (!izleyen_evi.empty()) fs::remove_all(izleyen_evi, e);
    }

    void izleyeni_baslat() {
        if (kip == Kip::Tiger) {
            dis_izleyen = std::make_unique<DisSurec>(
                std::vector<std::string>{"xtigervncviewer", "-FullScreen", "-SecurityTypes", "None",
                                         "127.0.0.1::" + std::to_string(port)},
                izleyen_ekrani.ad());
            return;
        }
        izleyen = std::make_unique<host_destek::Surec>(
            std::vector<std::string>{"baglan", "127.0.0.1:" + std::to_string(port), "--sunucu-yok",
                                     "--sifre", "olcum-sifresi"},
            izleyen_evi,
            std::vector<std::string>{"DISPLAY=" + izleyen_ekrani.ad(), veri_yolu_yok[0],
                                     "XDG_RUNTIME_DIR=" + (izleyen_evi / "calisma").string(),
                                     "MOVRA_YEREL_YOK=1"});
    }
    void izleyeni_durdur() {
        izleyen.reset();
        dis_izleyen.reset();
    }
    pid_t host_pid() const { return host ? host->pid() : dis_host->pid(); }
    pid_t izleyen_pid() const { return izleyen ? izleyen->pid() : dis_izleyen->pid(); }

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

// The host draws its pointer into the picture: out of the way, into a
// corner that no change covers.
void imleci_kenara_al(Baglanti& host) {
    XWarpPointer(host.d(), None, DefaultRootWindow(host.d()), 0, 0, 0, 0, 2, 2);
    XSync(host.d(), False);
}

void cam_camdan(benchmark::State& state, Kip kip, unsigned kare) {
    if (kip == Kip::Tiger && !tiger_var()) {
        state.SkipWithError("TigerVNC kurulu değil (bench/baglan_olcum.sh kurar)");
        return;
    }
    Oturum o(kip);
    Baglanti host(o.host_ekrani.ad()), izleyen(o.izleyen_ekrani.ad());
    const unsigned w = kare ? kare : ekran_genisligi, h = kare ? kare : ekran_yuksekligi;
    Boya boya(host, static_cast<int>(ekran_genisligi - w) / 2,
              static_cast<int>(ekran_yuksekligi - h) / 2, w, h);
    imleci_kenara_al(host);
    boya.boya(0x00FF00);
    o.hostu_baslat();
    o.izleyeni_baslat();
    std::optional<std::pair<Window, XWindowAttributes>> p;
    const auto son = Saat::now() + 60s;
    while (!(p = izleyen_penceresi(izleyen)) && Saat::now() < son)
        std::this_thread::sleep_for(50ms);
    if (!p) {
        state.SkipWithError("izleyen penceresi yok");
        return;
    }
    // Near the middle of the picture area (ours has a 40-point toolbar
    // above it), a little aside: TigerVNC's viewer leaves a few dark pixels
    // at the very middle of a still picture.
    const int ust = kip == Kip::Tiger ? 0 : 40;
    const int x = p->second.width / 2 + yandan, y = ust + (p->second.height - ust) / 2 + yandan;
    // The first picture takes the session's start: one change not counted.
    const auto ilk = Saat::now() + 60s;
    while (Saat::now() < ilk) {
        auto px = izleyen.piksel(p->first, x, y);
        if (px && yakin(*px, 0x00FF00)) break;
    }
    for (auto _ : state) {
        const pid_t host_pid = o.host_pid(), izleyen_pid = o.izleyen_pid();
        const auto h0 = islemci(host_pid), i0 = islemci(izleyen_pid);
        const auto t0 = Saat::now();
        const Sonuclar s = olc(boya, izleyen, p->first, x, y, 0x00FF00);
        const std::chrono::duration<double> gecen = Saat::now() - t0;
        raporla(state, s);
        state.counters["host_islemci_%"] = 100 * (islemci(host_pid) - h0) / gecen;
        state.counters["izleyen_islemci_%"] = 100 * (islemci(izleyen_pid) - i0) / gecen;
        state.counters["host_tepe_MB"] = tepe_rss_mb(host_pid);
        state.counters["izleyen_tepe_MB"] = tepe_rss_mb(izleyen_pid);
    }
}

// Fills the root window's background with rows of small dark marks on
// light grey, like lines of text, so the first picture is not trivially
// small (a viewer that judges its link by the first update's throughput
// would otherwise think it slow).
void metinli_arka_plan(Baglanti& b) {
    Display* d = b.d();
    const Window kok = DefaultRootWindow(d);
    const Pixmap resim = XCreatePixmap(d, kok, ekran_genisligi, ekran_yuksekligi,
                                       static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    const GC gc = XCreateGC(d, resim, 0, nullptr);
    XSetForeground(d, gc, 0xE8E8E8);
    XFillRectangle(d, resim, gc, 0, 0, ekran_genisligi, ekran_yuksekligi);
    std::mt19937 uretec(3);
    XSetForeground(d, gc, 0x202020);
    for (int y = 8; y + 12 < static_cast<int>(ekran_yuksekligi); y += 18)
        for (int x = 8; x + 10 < static_cast<int>(ekran_genisligi); x += 9)
            if (uretec() % 5 != 0)
                XFillRectangle(d, resim, gc, x, y + static_cast<int>(uretec() % 4),
                               1 + uretec() % 6, 4 + uretec() % 8);
    XSetWindowBackgroundPixmap(d, kok, resim);
    XClearWindow(d, kok);
    XFreeGC(d, gc);
    XFreePixmap(d, resim);
    XSync(d, False);
}

// Connect to first picture as a user sees it: the host shows a text-like
// desktop with a window of one colour in its middle; from starting the
// viewer process to that colour at the middle of the viewer's picture.
void ilk_resim(benchmark::State& state, Kip kip) {
    if (kip == Kip::Tiger && !tiger_var()) {
        state.SkipWithError("TigerVNC kurulu değil (bench/baglan_olcum.sh kurar)");
        return;
    }
    constexpr int tekrar = 5;
    constexpr uint32_t renk = 0x3080C0;
    Oturum o(kip);
    Baglanti host(o.host_ekrani.ad()), izleyen(o.izleyen_ekrani.ad());
    metinli_arka_plan(host);
    Boya pencere(host, ekran_genisligi / 2 - 300, ekran_yuksekligi / 2 - 200, 600, 400);
    pencere.boya(renk);
    imleci_kenara_al(host);
    o.hostu_baslat();
    const int ust = kip == Kip::Tiger ? 0 : 40;
    // The middle of the viewer's picture, wherever its window is.
    const auto ortadaki = [&]() -> std::optional<uint32_t> {
        const auto p = izleyen_penceresi(izleyen);
        if (!p) return std::nullopt;
        return izleyen.piksel(p->first, p->second.width / 2 + yandan,
                              ust + (p->second.height - ust) / 2 + yandan);
    };
    std::vector<double> sureler;
    for (auto _ : state) {
        for (int i = 0; i < tekrar; ++i) {
            std::this_thread::sleep_for(300ms);  // the host settles after the last viewer
            const auto bas = Saat::now();
            o.izleyeni_baslat();
            bool goruldu = false;
            while (Saat::now() - bas < 60s) {
                auto px = ortadaki();
                if (px && yakin(*px, renk)) {
                    goruldu = true;
                    break;
                }
            }
            if (goruldu)
                sureler.push_back(
                    std::chrono::duration<double, std::milli>(Saat::now() - bas).count());
            o.izleyeni_durdur();
            host_destek::kosul_bekle([&] { return !izleyen_penceresi(izleyen); });
        }
    }
    state.counters["p50_ms"] = yuzdelik(sureler, 0.5);
    state.counters["en_az_ms"] = yuzdelik(sureler, 0);
    state.counters["en_cok_ms"] = yuzdelik(sureler, 1);
    state.counters["kayip"] = tekrar - static_cast<int>(sureler.size());
}

#define MOVRA_CAM_OLCUMLERI(KIP)                                                        \
    void BM_CamdanCama_##KIP##_TamEkran(benchmark::State& s) {                          \
        cam_camdan(s, Kip::KIP, 0);                                                     \
    }                                                                                   \
    BENCHMARK(BM_CamdanCama_##KIP##_TamEkran)->Iterations(1)->Unit(benchmark::kSecond); \
    void BM_CamdanCama_##KIP##_256(benchmark::State& s) {                               \
        cam_camdan(s, Kip::KIP, 256);                                                   \
    }                                                                                   \
    BENCHMARK(BM_CamdanCama_##KIP##_256)->Iterations(1)->Unit(benchmark::kSecond);      \
    void BM_IlkResim_##KIP(benchmark::State& s) {                                       \
        ilk_resim(s, Kip::KIP);                                                         \
    }                                                                                   \
    BENCHMARK(BM_IlkResim_##KIP)->Iterations(1)->Unit(benchmark::kSecond);

MOVRA_CAM_OLCUMLERI(Karo)
MOVRA_CAM_OLCUMLERI(H264)
MOVRA_CAM_OLCUMLERI(Tiger)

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
