/*
 * Runs external programs as child processes to give tests an X server of their own and to drive
 * it. The constructor forks Xvfb, waits on a pipe for the display number and turns it into the
 * name that later xrandr calls pass to `--display`. `pid_` carries the server's lifetime: `durdur`
 * signals and reaps the child, then resets it, so the destructor can follow an explicit stop.
 * Monitor names are remembered between calls so that the next layout can delete them first.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace platform::sinama {

namespace {

constexpr auto acilis_siniri = std::chrono::seconds(10);
constexpr auto yoklama_araligi = std::chrono::milliseconds(5);

// Starts `argumanlar` with standard output and error sent to /dev/null and
// `acik_fd` (if not -1) left open in the child. Returns the child's pid.
pid_t baslat(const std::vector<std::string>& argumanlar, int acik_fd) {
    // The pointers borrow from the strings in `argumanlar`, which outlive the exec; `execvp` needs
    // the closing null.
    std::vector<char*> argv;
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int bos = open("/dev/null", O_RDWR);
        if (bos >= 0) {
            dup2(bos, STDIN_FILENO);
            dup2(bos, STDOUT_FILENO);
            dup2(bos, STDERR_FILENO);
        }
        // Clears close-on-exec in the child alone, so the descriptor survives `execvp` while the
        // parent's copy keeps its flag.
        if (acik_fd >= 0) fcntl(acik_fd, F_SETFD, 0);
        execvp(argv[0], argv.data());
        // Reached only when exec fails. `_exit` skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    return pid;
}

}  // namespace

XvfbSunucusu::XvfbSunucusu(unsigned genislik, unsigned yukseklik, std::vector<std::string> ek) {
    int boru[2];
    if (pipe2(boru, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    std::vector<std::string> argumanlar = {
        "Xvfb",
        "-displayfd",
        std::to_string(boru[1]),
        "-screen",
        "0",
        std::to_string(genislik) + "x" + std::to_string(yukseklik) + "x24",
        "+extension",
        "RANDR",
        "-nolisten",
        "tcp",
        "-noreset"};
    argumanlar.insert(argumanlar.end(), ek.begin(), ek.end());
    try {
        pid_ = baslat(argumanlar, boru[1]);
    } catch (...) {
        close(boru[0]);
        close(boru[1]);
        throw;
    }
    // With the parent's write end closed, a server that dies early gives end of file instead of
    // using up the whole time limit.
    close(boru[1]);

    std::string okunan;
    const auto son = std::chrono::steady_clock::now() + acilis_siniri;
    // The number may arrive in pieces, so it counts as complete only at the newline: "7\n" becomes
    // ":7". The deadline covers all reads together.
    while (okunan.find('\n') == std::string::npos) {
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
            son - std::chrono::steady_clock::now());
        pollfd fd{boru[0], POLLIN, 0};
        if (kalan.count() <= 0 || poll(&fd, 1, static_cast<int>(kalan.count())) <= 0) break;
        char parca[32];
        const ssize_t n = read(boru[0], parca, sizeof parca);
        if (n <= 0) break;
        okunan.append(parca, static_cast<std::size_t>(n));
    }
    close(boru[0]);
    const auto satir_sonu = okunan.find('\n');
    if (satir_sonu == std::string::npos || satir_sonu == 0) {
        // A throwing constructor never runs the destructor, so the child must be stopped here.
        durdur();
        throw std::runtime_error("Xvfb ekran numarası bildirmedi");
    }
    ad_ = ":" + okunan.substr(0, satir_sonu);
}

XvfbSunucusu::~XvfbSunucusu() {
    durdur();
}

void XvfbSunucusu::durdur() {
    // Also keeps `kill` from getting -1, which would signal every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int durum = 0;
    while (waitpid(pid_, &durum, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void XvfbSunucusu::xrandr(const std::vector<std::string>& argumanlar) {
    std::vector<std::string> tam = {"xrandr", "--display", ad_};
    tam.insert(tam.end(), argumanlar.begin(), argumanlar.end());
    const pid_t pid = baslat(tam, -1);
    int durum = 0;
    while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
    // A missing xrandr ends here too, through exit status 127.
    if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0) {
        std::string komut;
        for (const auto& a : tam) komut += a + " ";
        throw std::runtime_error("başarısız: " + komut);
    }
}

void XvfbSunucusu::monitorleri_ayarla(const std::vector<Monitor>& monitorler) {
    for (const auto& ad : monitor_adlari_) xrandr({"--delmonitor", ad});
    monitor_adlari_.clear();
    bool ilk = true;
    for (const auto& m : monitorler) {
        // Physical sizes do not matter here; a quarter of the pixel count.
        const std::string geometri =
            std::to_string(m.genislik) + "/" + std::to_string(m.genislik / 4) + "x" +
            std::to_string(m.yukseklik) + "/" + std::to_string(m.yukseklik / 4) + "+" +
            std::to_string(m.x) + "+" + std::to_string(m.y);
        xrandr({"--setmonitor", (m.birincil ? "*" : "") + m.ad, geometri, ilk ? "screen" : "none"});
        // Stored without the "*" prefix, and only once xrandr has succeeded.
        monitor_adlari_.push_back(m.ad);
        ilk = false;
    }
}

bool kosulu_bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    for (;;) {
        // Tested before the clock, so the condition runs at least once even with a zero limit.
        if (kosul()) return true;
        if (std::chrono::steady_clock::now() >= son) return false;
        std::this_thread::sleep_for(yoklama_araligi);
    }
}

}  // namespace platform::sinama
