/*
 * Runs an external file picker as a child process on a thread of its own and turns its standard
 * output into a list of paths. `ac` starts the thread, `calistir` spawns the program, reads it to
 * the end and stores the outcome, and `al` hands that outcome over once. The lock guards the
 * stored result, the child's id and the shutdown flag, which the owner and the thread share.
 */
#include "goruntuleyici/dosya_secici.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace movra_connect::goruntuleyici {

namespace {

// The picker's output is a list of paths; a runaway one stops being read
// here (the rest is drained and dropped).
constexpr std::size_t azami_cikti = 16 * 1024 * 1024;

// Closes whichever pipe ends are still open; -1 marks an end as not open, so one closed by hand
// must be reset to it.
struct Boru {
    int fd[2] = {-1, -1};
    ~Boru() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

std::string hata_metni(int hata) {
    if (hata == ENOENT) return "Dosya seçici bulunamadı (zenity kurulu değil)";
    return std::string("Dosya seçici açılamadı: ") + std::strerror(hata);
}

}  // namespace

// The newline separator is what `secim_coz` splits on; the two must change together.
std::vector<std::string> secici_argumanlari(std::string_view program, std::string_view baslik) {
    return {std::string(program), "--file-selection", "--multiple", "--separator=\n",
            "--title=" + std::string(baslik)};
}

// Blank lines are skipped and the last line needs no newline, so "/a\n/b" and "/a\n/b\n" both give
// two paths.
std::vector<std::filesystem::path> secim_coz(std::string_view cikti) {
    std::vector<std::filesystem::path> yollar;
    while (!cikti.empty()) {
        const auto son = cikti.find('\n');
        const auto satir = cikti.substr(0, son);
        if (!satir.empty()) yollar.emplace_back(std::string(satir));
        if (son == std::string_view::npos) break;
        cikti.remove_prefix(son + 1);
    }
    return yollar;
}

DosyaSecici::DosyaSecici(std::function<void()> uyandir, std::string program)
    : uyandir_(std::move(uyandir)), program_(std::move(program)) {}

DosyaSecici::~DosyaSecici() {
    {
        // Flag and id share one lock, so either order works: a child already recorded is signalled
        // here, and one spawned later is signalled by `calistir` when it sees the flag. The join
        // below then waits for the thread, which still uses this object.
        std::lock_guard k(kilit_);
        bitiyor_ = true;
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    if (is_.joinable()) is_.join();
}

bool DosyaSecici::ac(std::string baslik, std::string klasor) {
    if (acik_.exchange(true)) return false;
    // Must not be reached from inside `uyandir_`, which runs on that very thread and would make it
    // join itself.
    if (is_.joinable()) is_.join();  // the previous picker's thread has finished
    is_ = std::thread([this, b = std::move(baslik), k = std::move(klasor)]() mutable {
        calistir(std::move(b), std::move(k));
    });
    return true;
}

std::optional<Secim> DosyaSecici::al() {
    std::lock_guard k(kilit_);
    return std::exchange(sonuc_, std::nullopt);
}

void DosyaSecici::calistir(std::string baslik, std::string klasor) {
    Secim secim{klasor, std::string()};
    auto bitir = [&] {
        {
            // The result is stored before the flag drops and the owner is woken, so a woken owner
            // finds it in `al`.
            std::lock_guard k(kilit_);
            sonuc_ = std::move(secim);
        }
        acik_ = false;
        uyandir_();
    };
    Boru boru;
    if (pipe2(boru.fd, O_CLOEXEC) != 0) {
        secim.sonuc = hata_metni(errno);
        return bitir();
    }
    const auto argumanlar = secici_argumanlari(program_, baslik);
    std::vector<char*> argv;
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_adddup2(&islemler, boru.fd[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int hata = posix_spawnp(&pid, argv[0], &islemler, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&islemler);
    // While this process holds the write end, the read loop would never see the end of the output.
    close(boru.fd[1]);
    boru.fd[1] = -1;
    if (hata != 0) {
        secim.sonuc = hata_metni(hata);
        return bitir();
    }
    {
        std::lock_guard k(kilit_);
        pid_ = pid;
        if (bitiyor_) kill(pid, SIGTERM);  // the owner is going away
    }
    std::string cikti;
    char tampon[4096];
    for (;;) {
        const ssize_t n = read(boru.fd[0], tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The size is checked before appending, so the text can pass the limit by up to 4095
        // bytes. Reading on regardless keeps the child from blocking on a full pipe.
        if (cikti.size() < azami_cikti) cikti.append(tampon, static_cast<std::size_t>(n));
    }
    // Wait without reaping, forget the id under the lock, then reap: the
    // owner never signals an id that may already belong to another process.
    siginfo_t bilgi{};
    while (waitid(P_PID, static_cast<id_t>(pid), &bilgi, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard k(kilit_);
        pid_ = -1;
    }
    int durum = 0;
    while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
    // An exit by signal, including the owner's SIGTERM, matches none of the exit codes and ends in
    // the last branch.
    if (WIFEXITED(durum) && WEXITSTATUS(durum) == 0) {
        secim.sonuc = secim_coz(cikti);
    } else if (WIFEXITED(durum) && WEXITSTATUS(durum) == 1) {
        secim.sonuc = std::vector<std::filesystem::path>{};  // cancelled
    } else if (WIFEXITED(durum) && WEXITSTATUS(durum) == 127) {
        secim.sonuc = hata_metni(ENOENT);
    } else {
        secim.sonuc = std::string("Dosya seçici beklenmedik biçimde kapandı");
    }
    bitir();
}

}  // namespace movra_connect::goruntuleyici
