/*
 * Starts the programs that carry a connection and reports how they go. The viewer child gets its
 * password through a pipe, and two threads read what it prints: the stdout thread sends session
 * messages as lines arrive, then closes its pipe, reaps the child, joins the stderr thread and
 * sends `Mesaj::Bitti` last. The end text passes between the two threads in a shared, locked
 * holder. RDP and SSH programs are only launched and reaped, so the window learns whether they
 * started but not how they ended.
 */
#include "arayuz/eylem.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "arayuz/mod.h"
#include "cekirdek/mesaj_temel.h"

extern char** environ;

namespace movra_connect::arayuz::eylem {

namespace {

// The child's end text "kapatıldı" means the user closed the viewer: no
// notice for that.
constexpr std::string_view kapatildi = "kapatıldı";
constexpr std::size_t okuma_tamponu = 8 * 1024;
// A line longer than this is not a line the child writes; reading stops
// there as it does for a line that is not UTF-8.
constexpr std::size_t en_uzun_satir = 64 * 1024;

std::string sistem_metni(int hata) {
    return std::error_code(hata, std::generic_category()).message();
}

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so just one object closes the descriptor; a second close could hit
    // a number that another thread has been given meanwhile.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            kapat();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { kapat(); }
    int al() const { return fd_; }
    void kapat() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Boru {
    Fd oku, yaz;
};

// Both ends close on exec, so no other child started meanwhile inherits
// them; the spawned child gets its own copies through dup2.
Boru boru_ac() {
    int u[2];
    // Throwing lets quorvel open three pipes in one try block; those already open are closed by
    // their destructors.
    if (::pipe2(u, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    return {Fd(u[0]), Fd(u[1])};
}

void bekle(pid_t pid) {
    int durum = 0;
    while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
}

// A program that is not waited for is still reaped, on its own thread.
void arkada_bekle(pid_t pid) {
    // Detached, as no caller waits for it; without the waitpid the ended program would stay a
    // zombie while the window runs.
    std::thread([pid] { bekle(pid); }).detach();
}

struct SpawnIslemleri {
    posix_spawn_file_actions_t d;
    SpawnIslemleri() { posix_spawn_file_actions_init(&d); }
    ~SpawnIslemleri() { posix_spawn_file_actions_destroy(&d); }
};

// The pointers lead into the caller's strings, which must stay alive and unchanged until the spawn
// returns.
std::vector<char*> arguman_dizisi(std::vector<std::string>& argumanlar) {
    std::vector<char*> v;
    for (auto& a : argumanlar) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Starts a desktop tool found on PATH with inherited standard streams;
// returns the error text, or none.
std::optional<std::string> arac_baslat(std::vector<std::string> argumanlar) {
    SpawnIslemleri islemler;
    // The tool must not keep the window's files, sockets or pipes open, so everything above the
    // standard streams is closed in it.
    posix_spawn_file_actions_addclosefrom_np(&islemler.d, 3);
    auto argv = arguman_dizisi(argumanlar);
    pid_t pid = 0;
    int hata = ::posix_spawnp(&pid, argv[0], &islemler.d, nullptr, argv.data(), environ);
    if (hata == ENOENT) return argumanlar[0] + " bulunamadı";
    if (hata != 0) return sistem_metni(hata);
    arkada_bekle(pid);
    return std::nullopt;
}

// Writes all of `veri`; a reader that has gone away gives EPIPE rather than
// a SIGPIPE that would end the window.
void sigpipesiz_yaz(int fd, std::string_view veri) {
    sigset_t boru, eski;
    sigemptyset(&boru);
    sigaddset(&boru, SIGPIPE);
    // The mask is this thread's alone. quorvel spawns the child before it comes here, so the child
    // does not inherit the blocked signal.
    pthread_sigmask(SIG_BLOCK, &boru, &eski);
    bool kirik = false;
    while (!veri.empty()) {
        ssize_t n = ::write(fd, veri.data(), veri.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only EPIPE leaves a SIGPIPE pending; after another error there is nothing to
            // collect.
            kirik = errno == EPIPE;
            break;
        }
        veri.remove_prefix(static_cast<std::size_t>(n));
    }
    if (kirik) {
        // Take the pending SIGPIPE of this thread before unblocking it.
        timespec sifir{};
        while (sigtimedwait(&boru, nullptr, &sifir) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &eski, nullptr);
}

// Reads `fd` line by line until the end, a read error, or a line that is
// not UTF-8 (or absurdly long); a carriage return before the line feed is
// dropped. The last line may lack its line feed.
template <class Islev>
void satir_satir_oku(int fd, Islev&& islev) {
    std::string satir;
    char tampon[okuma_tamponu];
    // False ends the whole read and not just this line: nothing after an ill-formed line is
    // delivered.
    auto bitir = [&](std::string& s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        auto baytlar = std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        if (!cekirdek::mesaj::utf8_gecerli_mi(baytlar)) return false;
        islev(std::string_view(s));
        s.clear();
        return true;
    };
    for (;;) {
        ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (tampon[i] != '\n') {
                satir.push_back(tampon[i]);
                // A line of 65536 bytes still passes; one byte more ends the read and drops what
                // was gathered, so output without line feeds cannot grow the buffer without limit.
                if (satir.size() > en_uzun_satir) return;
                continue;
            }
            if (!bitir(satir)) return;
        }
    }
    if (!satir.empty()) bitir(satir);
}

// Held by a shared_ptr, because both reader threads go on after quorvel has returned.
struct BitisMetni {
    std::mutex kilit;
    std::optional<std::string> metin;
};

// Works on bytes, so "ü" (C3 BC) becomes "%C3%BC" and a backslash (5C) "%5C". The colon is kept as
// it is, and with it the separator before a port.
std::string yuzde_kodla(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        bool serbest = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
        if (serbest) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// White space in the Unicode sense, or text that is not UTF-8 at all.
bool bosluklu_mu(std::string_view s) {
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves `i` past what it decodes and gives a negative value for an ill-formed
        // sequence.
        U8_NEXT(s.data(), i, n, c);
        if (c < 0 || u_isUWhiteSpace(c)) return true;
    }
    return false;
}

}  // namespace

// "@baglandi 123456789 Ofis PC" gives number 123456789 and name "Ofis PC": the first space after
// the prefix splits them, later ones belong to the name. Without that space the line is no
// message.
std::optional<Mesaj> cikti_satiri(uint64_t no, std::string_view satir) {
    if (satir == "@kalici") return Mesaj{Mesaj::Kalici{no}};
    constexpr std::string_view onek = "@baglandi ";
    if (satir.size() < onek.size() || !satir.starts_with(onek)) return std::nullopt;
    std::string_view kalan = satir.substr(onek.size());
    auto bosluk = kalan.find(' ');
    if (bosluk == std::string_view::npos) return std::nullopt;
    std::string_view sayi = kalan.substr(0, bosluk);
    if (sayi.starts_with('+')) sayi.remove_prefix(1);
    uint32_t numara = 0;
    auto [son, hata] = std::from_chars(sayi.data(), sayi.data() + sayi.size(), numara);
    // A number that is empty, has other characters in it or does not fit 32 bits, such as
    // 5000000000, becomes 0; the connection is still announced with its name.
    if (hata != std::errc() || son != sayi.data() + sayi.size() || sayi.empty()) numara = 0;
    return Mesaj{Mesaj::Baglandi{numara, no, std::string(kalan.substr(bosluk + 1))}};
}

std::optional<std::string> bitis_satiri(std::string_view satir) {
    for (std::string_view onek : {std::string_view("Hata: "), std::string_view("Bağlantı bitti: ")})
        if (satir.starts_with(onek)) return std::string(satir.substr(onek.size()));
    return std::nullopt;
}

std::optional<std::string> quorvel(uint64_t no, const std::string& hedef, const std::string& sifre,
                                   const MesajGonderici& gonderici) {
    // Exec'ing the link itself keeps working after an update has replaced
    // the file the program was started from.
    return quorvel("/proc/self/exe", no, hedef, sifre, gonderici);
}

std::optional<std::string> quorvel(const std::filesystem::path& program, uint64_t no,
                                   const std::string& hedef, const std::string& sifre,
                                   const MesajGonderici& gonderici) {
    // For a link such as /proc/self/exe the child gets the link's target as argv[0]. On a plain
    // file read_symlink fails and the given path serves; only a path that does not exist is an
    // error.
    std::error_code hk;
    auto ad = std::filesystem::read_symlink(program, hk);
    if (hk && !std::filesystem::exists(program)) return hk.message();
    std::vector<std::string> argumanlar = {hk ? program.string() : ad.string(), "baglan", hedef,
                                           "--sifre-stdin"};
    Boru girdi, cikti, hata;
    try {
        girdi = boru_ac();
        cikti = boru_ac();
        hata = boru_ac();
    } catch (const std::system_error& e) {
        return "Görüntüleyici açılamadı: " + sistem_metni(e.code().value());
    }
    SpawnIslemleri islemler;
    // The child runs these in order: the pipe ends must be on 0, 1 and 2 before everything from 3
    // up is closed, the original descriptors included.
    posix_spawn_file_actions_adddup2(&islemler.d, girdi.oku.al(), 0);
    posix_spawn_file_actions_adddup2(&islemler.d, cikti.yaz.al(), 1);
    posix_spawn_file_actions_adddup2(&islemler.d, hata.yaz.al(), 2);
    posix_spawn_file_actions_addclosefrom_np(&islemler.d, 3);
    auto argv = arguman_dizisi(argumanlar);
    pid_t pid = 0;
    int sonuc = ::posix_spawn(&pid, program.c_str(), &islemler.d, nullptr, argv.data(), environ);
    if (sonuc != 0) return "Görüntüleyici açılamadı: " + sistem_metni(sonuc);
    // The window has to give up the child's ends. If it kept a write end, the readers would never
    // see the end of the output; if it kept the read end, writing to a dead child would not fail.
    girdi.oku.kapat();
    cikti.yaz.kapat();
    hata.yaz.kapat();

    sigpipesiz_yaz(girdi.yaz.al(), sifre + "\n");
    girdi.yaz.kapat();

    auto bitis = std::make_shared<BitisMetni>();
    // A thread of its own, so that the child cannot stall on a full stderr pipe while stdout is
    // being read.
    std::thread hata_okuyucu([fd = std::move(hata.oku), bitis] {
        satir_satir_oku(fd.al(), [&](std::string_view satir) {
            if (auto m = bitis_satiri(satir)) {
                std::lock_guard k(bitis->kilit);
                // Each matching line replaces the one before, so the last one counts.
                bitis->metin = std::move(*m);
            }
        });
    });
    std::thread([fd = std::move(cikti.oku), pid, hata_okuyucu = std::move(hata_okuyucu), bitis, no,
                 gonderici]() mutable {
        satir_satir_oku(fd.al(), [&](std::string_view satir) {
            if (auto m = cikti_satiri(no, satir)) gonderici.gonder(std::move(*m));
        });
        // Reading may have stopped early at a bad line. With the pipe closed the child cannot
        // block on output that nobody takes, which would hold up the wait below.
        fd.kapat();
        bekle(pid);
        hata_okuyucu.join();
        std::optional<std::string> metin;
        {
            std::lock_guard k(bitis->kilit);
            metin = std::move(bitis->metin);
        }
        // `Bitti` still goes out, without a text: the window then removes the session and shows
        // nothing.
        if (metin == kapatildi) metin.reset();
        gonderici.gonder({Mesaj::Bitti{no, std::move(metin)}});
    }).detach();
    return std::nullopt;
}

std::string rdp_baglantisi(std::string_view adres, std::optional<uint16_t> port,
                           const std::optional<std::string>& kullanici) {
    std::string adres_kismi(adres);
    if (port && *port != 3389) adres_kismi += ":" + std::to_string(*port);
    std::string baglanti = "rdp://full%20address=s:" + yuzde_kodla(adres_kismi);
    if (kullanici && !kullanici->empty()) baglanti += "&username=s:" + yuzde_kodla(*kullanici);
    return baglanti;
}

std::optional<std::string> rdp(std::string_view adres, std::optional<uint16_t> port,
                               const std::optional<std::string>& kullanici) {
    if (auto hata = arac_baslat({"xdg-open", rdp_baglantisi(adres, port, kullanici)}))
        return "Uzak Masaüstü açılamadı: " + *hata;
    return std::nullopt;
}

std::variant<std::vector<std::string>, std::string> ssh_argumanlari(
    std::string_view adres, std::optional<uint16_t> port,
    const std::optional<std::string>& kullanici) {
    std::string hedef(adres);
    // An address that already names a user, such as root@sunucu, keeps it and the separate user
    // name is ignored.
    if (kullanici && !kullanici->empty() && adres.find('@') == std::string_view::npos)
        hedef = *kullanici + "@" + std::string(adres);
    // Tested on the joined text, so the rules hold for the user name as well as for the address.
    if (bosluklu_mu(hedef) || hedef.find_first_of(";&|`$\"'") != std::string::npos ||
        hedef.starts_with('-'))
        return std::string("Adres geçersiz");
    return std::vector<std::string>{
        "x-terminal-emulator", "-e", "ssh", "-p", std::to_string(port.value_or(22)), "--", hedef};
}

std::optional<std::string> ssh(std::string_view adres, std::optional<uint16_t> port,
                               const std::optional<std::string>& kullanici) {
    auto argumanlar = ssh_argumanlari(adres, port, kullanici);
    if (auto* hata = std::get_if<std::string>(&argumanlar)) return *hata;
    if (auto hata = arac_baslat(std::get<std::vector<std::string>>(std::move(argumanlar))))
        return "SSH açılamadı: " + *hata;
    return std::nullopt;
}

}  // namespace movra_connect::arayuz::eylem
