// Processes in tests: running a program with extra environment entries and
// waiting for its exit status, reading a process's arguments, and the
// environment a window run needs on the test's private display.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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

// The arguments of a process, or nothing when it is gone.
inline std::vector<std::string> argumanlar(pid_t pid) {
    std::ifstream d("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    std::vector<std::string> a;
    std::size_t bas = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            a.push_back(s.substr(bas, i - bas));
            bas = i + 1;
        }
    return a;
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
