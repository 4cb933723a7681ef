// CPU time of one main-window frame with the sample data at 1280×760, in the
// headless frame runner (ImGui and the window's own code, no GPU), beside an
// empty ImGui frame in the same context as the yardstick; and the CPU share
// of the real window loop left idle, beside the same loop redrawing
// without pause, both offscreen and on a private Xvfb (where the X server's
// own share, putting the window's pixels on its screen, is reported too).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "arayuz/ana_pencere.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "xvfb.h"

namespace {

using namespace movra_connect::arayuz;

void BM_OrnekVeriKaresi(benchmark::State& durum) {
    std::string sablon = (std::filesystem::temp_directory_path() / "arayuz-olcum-XXXXXX").string();
    std::filesystem::path klasor = mkdtemp(sablon.data());
    Kosucu kosucu({1280, 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{klasor, "1", std::nullopt, std::nullopt});
    for (auto _ : durum) kosucu.kare([&] { a->ui(); });
    std::filesystem::remove_all(klasor);
}
BENCHMARK(BM_OrnekVeriKaresi)->Unit(benchmark::kMicrosecond);

void BM_BosKare(benchmark::State& durum) {
    Kosucu kosucu({1280, 760});
    for (auto _ : durum) kosucu.kare([] {});
}
BENCHMARK(BM_BosKare)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The real window loop (SDL2's offscreen driver, Mesa's software GL) with the
// sample data and no input: its CPU use over a span of wall time, measured
// from the first frame after five settling seconds (the renderer compiles
// its shaders and the font atlas is built during the first ones). Idle, the
// loop sleeps until the next repaint deadline (the window asks for one
// every 2 s) and a repaint that would draw the same pixels is not drawn;
// the yardstick is the same window asked to repaint right after every
// frame, i.e. the loop without its sleep.
struct Olcum {
    double cpu = 0;    // process CPU seconds
    double x_cpu = 0;  // the X server's CPU seconds, on Xvfb
    double duvar = 0;  // wall seconds
    uint64_t kareler = 0;
};

double islem_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of another process so far (user and system), 0 when unknown.
double surec_cpu(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream d("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    std::getline(d, satir);
    const auto kapa = satir.rfind(')');
    if (kapa == std::string::npos) return 0;
    std::istringstream alanlar(satir.substr(kapa + 2));
    std::string alan;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 precede utime (14) and stime (15).
    for (int i = 3; i <= 13 && alanlar >> alan; ++i) {
    }
    alanlar >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The Xvfb this process started (it has one at a time), -1 when none.
pid_t x_sunucusu() {
    for (const auto& is : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream d(is.path() / "children");
        pid_t pid = -1;
        while (d >> pid) {
            std::ifstream ad("/proc/" + std::to_string(pid) + "/comm");
            std::string komut;
            if (std::getline(ad, komut) && komut == "Xvfb") return pid;
        }
    }
    return -1;
}

class OlculenPencere : public Uygulama {
  public:
    OlculenPencere(std::unique_ptr<Arayuz> a, bool surekli, Olcum& olcum, pid_t x)
        : a_(std::move(a)), surekli_(surekli), olcum_(olcum), x_(x) {}
    void kare() override {
        a_->ui();
        if (surekli_) a_->baglam->yenileme()->yenile();
        auto simdi = Saat::now();
        if (!bas_ && simdi >= baslangic_ + std::chrono::seconds(5)) {
            bas_ = simdi;
            cpu_bas_ = islem_cpu();
            x_bas_ = surec_cpu(x_);
            return;
        }
        if (!bas_) return;
        olcum_.duvar = std::chrono::duration<double>(simdi - *bas_).count();
        olcum_.cpu = islem_cpu() - cpu_bas_;
        olcum_.x_cpu = surec_cpu(x_) - x_bas_;
        ++olcum_.kareler;
    }
    bool kapanmali() const override { return bas_ && Saat::now() >= *bas_ + olcum_suresi; }

  private:
    static constexpr auto olcum_suresi = std::chrono::seconds(6);
    std::unique_ptr<Arayuz> a_;
    bool surekli_;
    Olcum& olcum_;
    pid_t x_;
    double x_bas_ = 0;
    Saat::time_point baslangic_ = Saat::now();
    std::optional<Saat::time_point> bas_;
    double cpu_bas_ = 0;
};

struct Kosul {
    bool surekli = false;    // asks for the next frame after every frame
    bool dondurucu = false;  // an outgoing session's spinner turns
    bool x11 = false;        // on a private Xvfb instead of offscreen
};

void pencere_olc(benchmark::State& durum, Kosul k) {
    std::optional<platform::sinama::XvfbSunucusu> x;
    pid_t x_pid = -1;
    if (k.x11) {
        x.emplace(1400, 900);
        x_pid = x_sunucusu();
        ::setenv("DISPLAY", x->ad().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
    } else {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    std::string sablon = (std::filesystem::temp_directory_path() / "arayuz-olcum-XXXXXX").string();
    std::filesystem::path klasor = mkdtemp(sablon.data());
    Olcum olcum;
    for (auto _ : durum) {
        olcum = {};
        PencereAyari ayar;
        ayar.genislik = 1280;
        pencere_calistir(ayar, [&](Baglam& b) -> std::unique_ptr<Uygulama> {
            tema::gorunum(b);
            auto a = Arayuz::yeni(b, Ortam{klasor, "1", std::nullopt, std::nullopt});
            // An outgoing session still connecting: its row's spinner turns.
            if (k.dondurucu)
                a->oturumlar.push_back({"10.0.0.1:7070", std::nullopt, std::nullopt, 1});
            return std::make_unique<OlculenPencere>(std::move(a), k.surekli, olcum, x_pid);
        });
        durum.SetIterationTime(olcum.duvar);
    }
    durum.counters["cpu_orani"] = olcum.duvar > 0 ? olcum.cpu / olcum.duvar : 0;
    if (k.x11) durum.counters["x_cpu_orani"] = olcum.duvar > 0 ? olcum.x_cpu / olcum.duvar : 0;
    durum.counters["kare_sn"] =
        olcum.duvar > 0 ? static_cast<double>(olcum.kareler) / olcum.duvar : 0;
    std::filesystem::remove_all(klasor);
}

void BM_BostaPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {});
}
BENCHMARK(BM_BostaPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The window with one outgoing session whose row's spinner turns: the
// animation's frames are bounded and redraw only what changed, so this
// stays far below the loop without its sleep.
void BM_DonduruculuPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {.dondurucu = true});
}
BENCHMARK(BM_DonduruculuPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SurekliCizenPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {.surekli = true});
}
BENCHMARK(BM_SurekliCizenPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same three on Xvfb, where every drawn frame is also handed to the X
// server.
void BM_X11BostaPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {.x11 = true});
}
BENCHMARK(BM_X11BostaPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_X11DonduruculuPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {.dondurucu = true, .x11 = true});
}
BENCHMARK(BM_X11DonduruculuPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_X11SurekliCizenPencereCpu(benchmark::State& durum) {
    pencere_olc(durum, {.surekli = true, .x11 = true});
}
BENCHMARK(BM_X11SurekliCizenPencereCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
