// Processes in tests: running a program with extra environment entries and
// waiting for its exit status, reading a process's arguments and finding a
// process's children, waiting for a condition, and the environment a window
// run needs on the test's private display.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace movra_connect::sinama {

// The inherited environment with `ortam` added. Inherited entries of the
// same names are dropped: of two DISPLAY entries the first would win, and it
// must be the test's own server's.
inline std::vector<std::string> ortamla(const std::vector<std::string>& ortam) {
    auto ad = [](std::string_view giris) { return giris.substr(0, giris.find('=')); };
    std::vector<std::string> tum;
    for (char** e = environ; *e; ++e) {
        bool ezilir = false;
        for (const auto& o : ortam) ezilir = ezilir || ad(o) == ad(*e);
        if (!ezilir) tum.emplace_back(*e);
    }
    tum.insert(tum.end(), ortam.begin(), ortam.end());
    return tum;
}

// Starts a program (looked up on PATH) with `ortam` added to the inherited
// environment; `eylemler` may set up its standard streams. The process id,
// or -1 when it could not start.
inline pid_t baslat(const std::vector<std::string>& argv, const std::vector<std::string>& ortam,
                    const posix_spawn_file_actions_t* eylemler = nullptr) {
    const std::vector<std::string> tum = ortamla(ortam);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : tum) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, a[0], eylemler, nullptr, a.data(), e.data()) == 0 ? pid : -1;
}

// Waits for the process; its exit status, or 128 + signal when killed.
inline int bekle(pid_t pid) {
    int durum = 0;
    waitpid(pid, &durum, 0);
    return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
}

// Runs a program to its end; its exit status (128 + signal when killed), or
// -1 when it could not start. No limit of its own: the callers' programs end
// by themselves, and CTest's time-out stops a hung one.
inline int calistir(const std::vector<std::string>& argv,
                    const std::vector<std::string>& ortam = {}) {
    const pid_t pid = baslat(argv, ortam);
    return pid < 0 ? -1 : bekle(pid);
}

// As `baslat`, with standard input from /dev/null and both output streams
// into the file `cikti` (made or emptied), or to /dev/null without one.
inline pid_t sessiz_baslat(const std::vector<std::string>& argv,
                           const std::vector<std::string>& ortam,
                           const std::optional<std::filesystem::path>& cikti = std::nullopt) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string hedef = cikti ? cikti->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, hedef.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const pid_t pid = baslat(argv, ortam, &fa);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// As `calistir`, with the standard streams on /dev/null.
inline int sessiz_calistir(const std::vector<std::string>& argv,
                           const std::vector<std::string>& ortam = {}) {
    const pid_t pid = sessiz_baslat(argv, ortam);
    return pid < 0 ? -1 : bekle(pid);
}

// Runs a program to its end and returns what it wrote (both streams), kept
// in the file `gecici` meanwhile; empty when it could not start.
inline std::string komut_ciktisi(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& ortam,
                                 const std::filesystem::path& gecici) {
    const pid_t pid = sessiz_baslat(argv, ortam, gecici);
    if (pid < 0) return {};
    bekle(pid);
    std::ifstream d(gecici);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Waits for a child of this process to end, polling, for at most `sure`;
// its exit status as `bekle` gives it, or nothing when it still runs.
inline std::optional<int> bitmesini_bekle(pid_t pid, std::chrono::milliseconds sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
        int durum = 0;
        if (waitpid(pid, &durum, WNOHANG) == pid)
            return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
        if (std::chrono::steady_clock::now() > son) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Polls `kosul` until it holds or `sure` has passed; its last value. The
// limit only guards against a hang: every wait ends as soon as its
// condition holds, and a loaded machine with sanitizers is slow.
template <class F>
bool kosul_bekle(F kosul, std::chrono::milliseconds sure = std::chrono::seconds(90)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file of /proc/<pid>/, whole; empty when the process is gone. A process
// can end between the file's opening and its reading, and the read then
// fails (ESRCH): a stream would throw there, so plain reads are used.
inline std::string surec_dosyasi(pid_t pid, const char* ad) {
    const std::string yol = "/proc/" + std::to_string(pid) + "/" + ad;
    const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string s;
    char tampon[4096];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n > 0) {
            s.append(tampon, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s.clear();
        break;
    }
    ::close(fd);
    return s;
}

// The arguments of a process, or nothing when it is gone.
inline std::vector<std::string> argumanlar(pid_t pid) {
    const std::string s = surec_dosyasi(pid, "cmdline");
    std::vector<std::string> a;
    std::size_t bas = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            a.push_back(s.substr(bas, i - bas));
            bas = i + 1;
        }
    return a;
}

// The fields of /proc/<pid>/stat after the command name, from the state on;
// empty when the process is gone.
inline std::vector<std::string> durum_alanlari(pid_t pid) {
    const std::string s = surec_dosyasi(pid, "stat");
    // The command name may hold blanks and parentheses; the last ')' ends it.
    const auto kapanis = s.rfind(')');
    std::vector<std::string> alanlar;
    if (kapanis == std::string::npos) return alanlar;
    std::size_t i = kapanis + 1;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t bas = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > bas) alanlar.push_back(s.substr(bas, i - bas));
    }
    return alanlar;
}

// The parent of a process, or -1 when it is gone.
inline pid_t ebeveyn(pid_t pid) {
    const auto a = durum_alanlari(pid);
    return a.size() > 1 ? static_cast<pid_t>(std::stol(a[1])) : -1;
}

// When the process started (clock ticks after boot): with the id, it names
// one process even after the id has been given to another. Nothing when the
// process is gone.
inline std::optional<unsigned long long> baslangic_ani(pid_t pid) {
    const auto a = durum_alanlari(pid);
    if (a.size() < 20) return std::nullopt;
    return std::stoull(a[19]);
}

// The children of `pid`.
inline std::vector<pid_t> cocuklar(pid_t pid) {
    std::vector<pid_t> bulunan;
    std::error_code hk;
    for (const auto& g : std::filesystem::directory_iterator("/proc", hk)) {
        const std::string ad = g.path().filename().string();
        if (ad.empty() || !std::all_of(ad.begin(), ad.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        const pid_t c = static_cast<pid_t>(std::stol(ad));
        if (ebeveyn(c) == pid) bulunan.push_back(c);
    }
    return bulunan;
}

// A child of `pid` whose arguments after the program are `beklenen`.
inline std::optional<pid_t> cocuk_bul(pid_t pid, const std::vector<std::string>& beklenen) {
    for (const pid_t c : cocuklar(pid)) {
        const auto a = argumanlar(c);
        if (a.size() == beklenen.size() + 1 &&
            std::equal(beklenen.begin(), beklenen.end(), a.begin() + 1))
            return c;
    }
    return std::nullopt;
}

// The first window id in what `xdotool search` wrote, or nothing: its
// warnings (a window that vanished during the search, say) share the
// output.
inline std::optional<std::string> ilk_kimlik(const std::string& cikti) {
    std::size_t bas = 0;
    while (bas < cikti.size()) {
        std::size_t son = cikti.find('\n', bas);
        if (son == std::string::npos) son = cikti.size();
        const std::string satir = cikti.substr(bas, son - bas);
        if (!satir.empty() && std::all_of(satir.begin(), satir.end(),
                                          [](unsigned char c) { return std::isdigit(c) != 0; }))
            return satir;
        bas = son + 1;
    }
    return std::nullopt;
}

// Environment of a window run: the private display, Mesa's software
// renderer, a fresh home and data folder, and no leak report (Mesa and the
// X libraries keep process-lifetime allocations); then the caller's `ek`.
inline std::vector<std::string> pencere_ortami(const std::string& ekran,
                                               const std::filesystem::path& ev,
                                               const std::vector<std::string>& ek = {}) {
    std::vector<std::string> ortam = {"DISPLAY=" + ekran,
                                      "LIBGL_ALWAYS_SOFTWARE=1",
                                      "HOME=" + ev.string(),
                                      "XDG_DATA_HOME=" + (ev / "veri").string(),
                                      "ASAN_OPTIONS=detect_leaks=0",
                                      "SDL_VIDEODRIVER=x11"};
    ortam.insert(ortam.end(), ek.begin(), ek.end());
    return ortam;
}

}  // namespace movra_connect::sinama
