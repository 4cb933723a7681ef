// karo-kayit: records a real desktop sequence for the tile benchmarks and
// karo-tekrar. Starts a private Xvfb, lets bench/karo_senaryo.sh drive real
// programs on it (a terminal, a pager, a window dragged over a photo, a
// full-screen photo, an idle desktop) and captures frames with the project's
// X11 capturer at a steady rate: a frame that did not change is written
// again, so a replay sees the time that passed.
//
//   karo-kayit SENARYO KLASOR [--kare N] [--genislik W] [--yukseklik H]
//
// Writes KLASOR/000.bgra, 001.bgra, ... (W x H x 4 bytes each, B G R A, rows
// top to bottom) after removing the .bgra files already there. Built with
// the benchmarks, never installed; recordings stay in the build folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/hata.h"
#include "platform/x11_yakalayici.h"
#include "xvfb.h"

namespace {

using cekirdek::Hata;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

#ifndef KARO_SENARYO_BETIGI
#error "KARO_SENARYO_BETIGI must name bench/karo_senaryo.sh"
#endif

constexpr auto kare_araligi = std::chrono::nanoseconds(1'000'000'000) / 30;
// Setting a scene starts programs on a possibly loaded machine: generous.
constexpr auto hazirlik_siniri = std::chrono::seconds(180);

struct Secenekler {
    std::string senaryo;
    fs::path klasor;
    std::size_t kare = 90;
    uint32_t genislik = 1920;
    uint32_t yukseklik = 1080;
};

uint64_t sayi(const std::string& bayrak, const std::string& metin) {
    std::size_t son = 0;
    uint64_t v = 0;
    try {
        v = std::stoull(metin, &son);
    } catch (const std::exception&) {
        son = 0;
    }
    if (son != metin.size() || metin.empty() || metin[0] == '-' || v == 0 || v > 100000) {
        throw Hata(bayrak + " için geçersiz sayı: " + metin);
    }
    return v;
}

Secenekler secenekleri_oku(int argc, char** argv) {
    Secenekler s;
    std::vector<std::string> konumlu;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto deger = [&]() -> std::string {
            if (i + 1 >= argc) throw Hata(a + " bir değer bekliyor");
            return argv[++i];
        };
        if (a == "--kare") {
            s.kare = sayi(a, deger());
            // Three-digit names keep the replay's name order the frame order.
            if (s.kare > 1000) throw Hata("--kare en çok 1000 olabilir");
        } else if (a == "--genislik") {
            s.genislik = static_cast<uint32_t>(sayi(a, deger()));
        } else if (a == "--yukseklik") {
            s.yukseklik = static_cast<uint32_t>(sayi(a, deger()));
        } else if (!a.empty() && a[0] == '-') {
            throw Hata("bilinmeyen seçenek: " + a);
        } else {
            konumlu.push_back(a);
        }
    }
    if (konumlu.size() != 2) {
        throw Hata(
            "kullanım: karo-kayit yazma|kaydirma|surukleme|foto|bosta KLASOR [--kare N] "
            "[--genislik W] [--yukseklik H]");
    }
    s.senaryo = konumlu[0];
    s.klasor = konumlu[1];
    return s;
}

// The scenario script, run in its own process group with DISPLAY set and
// its standard output on a pipe; stopped with its whole group on drop.
class Senaryo {
  public:
    Senaryo(const std::string& ad, const std::string& ekran) {
        int boru[2];
        if (pipe2(boru, O_CLOEXEC) != 0) throw Hata(std::string("pipe: ") + std::strerror(errno));
        pid_ = fork();
        if (pid_ < 0) throw Hata(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(boru[1], STDOUT_FILENO);
            setenv("DISPLAY", ekran.c_str(), 1);
            execlp("bash", "bash", KARO_SENARYO_BETIGI, ad.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
        close(boru[1]);
        okuma_ = boru[0];
    }
    ~Senaryo() {
        if (okuma_ >= 0) close(okuma_);
        kill(-pid_, SIGTERM);
        int durum = 0;
        waitpid(pid_, &durum, 0);
    }
    Senaryo(const Senaryo&) = delete;
    Senaryo& operator=(const Senaryo&) = delete;

    // Waits for the line "hazir". Throws Hata when the script ends or fails
    // first, or when the time runs out.
    void hazirligi_bekle() {
        std::string satirlar;
        const auto son = Saat::now() + hazirlik_siniri;
        while (satirlar.find("hazir\n") == std::string::npos) {
            const auto kalan =
                std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
            if (kalan.count() <= 0) throw Hata("senaryo hazırlanamadı: süre doldu");
            pollfd p{okuma_, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(kalan.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Hata(std::string("poll: ") + std::strerror(errno));
            if (n == 0) continue;
            char tampon[256];
            const ssize_t okunan = read(okuma_, tampon, sizeof tampon);
            if (okunan <= 0) throw Hata("senaryo hazır olmadan bitti");
            satirlar.append(tampon, static_cast<std::size_t>(okunan));
        }
    }

  private:
    pid_t pid_ = -1;
    int okuma_ = -1;
};

void klasoru_hazirla(const fs::path& klasor) {
    fs::create_directories(klasor);
    for (const auto& g : fs::directory_iterator(klasor)) {
        if (g.is_regular_file() && g.path().extension() == ".bgra") fs::remove(g.path());
    }
}

void yaz(const fs::path& yol, const cekirdek::yakalama::Ekran& e) {
    std::ofstream f(yol, std::ios::binary);
    f.write(reinterpret_cast<const char*>(e.pikseller.data()),
            static_cast<std::streamsize>(e.pikseller.size()));
    if (!f.flush()) throw Hata(yol.string() + ": yazılamadı");
}

int calistir(const Secenekler& s) {
    klasoru_hazirla(s.klasor);
    platform::sinama::XvfbSunucusu x(s.genislik, s.yukseklik);
    Senaryo senaryo(s.senaryo, x.ad());
    senaryo.hazirligi_bekle();
    platform::X11Yakalayici yakalayici(x.ad(), std::chrono::nanoseconds(0));
    // Frames are kept in memory and written at the end, so that disk writes
    // do not hold up the capture rate.
    std::vector<cekirdek::yakalama::Ekran> kareler;
    kareler.reserve(s.kare);
    auto denetle = [&](const cekirdek::yakalama::Ekran& e) {
        if (e.genislik != s.genislik || e.yukseklik != s.yukseklik) {
            throw Hata("yakalanan kare " + std::to_string(e.genislik) + "x" +
                       std::to_string(e.yukseklik) + ", beklenen " + std::to_string(s.genislik) +
                       "x" + std::to_string(s.yukseklik));
        }
    };
    // The first call after set-up always yields a frame; the clock starts
    // after it, so its set-up time does not make the others late.
    auto ilk = yakalayici.yakala(std::chrono::seconds(10));
    if (!ilk) throw Hata("ilk kare yakalanamadı");
    denetle(*ilk);
    kareler.push_back(std::move(*ilk));
    const auto baslangic = Saat::now();
    std::size_t gec = 0;
    for (std::size_t i = 1; i < s.kare; ++i) {
        const auto zaman = baslangic + kare_araligi * static_cast<int64_t>(i);
        if (Saat::now() > zaman + kare_araligi) ++gec;
        std::this_thread::sleep_until(zaman);
        // Later calls yield a frame only when something changed.
        if (auto e = yakalayici.yakala(std::chrono::milliseconds(1))) {
            denetle(*e);
            kareler.push_back(std::move(*e));
        } else {
            kareler.push_back(kareler.back());
        }
    }
    const auto bitis = Saat::now();
    for (std::size_t i = 0; i < kareler.size(); ++i) {
        char ad[32];
        std::snprintf(ad, sizeof ad, "%03zu.bgra", i);
        yaz(s.klasor / ad, kareler[i]);
    }
    const double sure = std::chrono::duration<double>(bitis - baslangic).count();
    std::cerr << s.senaryo << ": " << s.kare << " kare " << s.klasor.string() << ", "
              << static_cast<int>(double(s.kare - 1) / std::max(sure, 1e-3) + 0.5) << " kare/s";
    if (gec > 0) std::cerr << " (" << gec << " kare geç yakalandı)";
    std::cerr << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return calistir(secenekleri_oku(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "Hata: " << e.what() << '\n';
        return 1;
    }
}
