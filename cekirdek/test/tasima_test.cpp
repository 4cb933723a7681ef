// etiket: tasima
// The session transport: configurations, endpoints over sockets, the channel
// binding, and two real processes exchanging framed control messages.
#include "cekirdek/tasima.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calistirici.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so that the child inherits the
// test's environment.
extern char** environ;

namespace cekirdek::tasima {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Fixes the base's constructor argument at 3, so that the fixture and the two-process test can
// default-construct it.
struct Calistirici : quic::sinama::Calistirici {
    Calistirici() : quic::sinama::Calistirici(3) {}
};

// A child process of the test tool whose standard output is read by lines.
// The destructor kills and reaps it.
class Surec {
  public:
    // The arguments come by value because argv points into these strings, which must stay in place
    // until posix_spawn returns. The program path goes in first, since inserting it later would
    // move the strings and leave the pointers stale.
    explicit Surec(std::vector<std::string> argumanlar) {
        argumanlar.insert(argumanlar.begin(),
                          std::string(MOVRA_DERLEME_DIZINI) + "/araclar/quic_uc");
        int boru[2];
        // With O_CLOEXEC neither pipe end survives exec in a child. The copy that dup2 places on
        // standard output does not carry the flag, so the child can still write. Otherwise a
        // second child could hold the first one's write end open and hide its end of file.
        if (pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t eylem;
        posix_spawn_file_actions_init(&eylem);
        posix_spawn_file_actions_adddup2(&eylem, boru[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : argumanlar) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int e = posix_spawn(&pid_, argv[0], &eylem, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&eylem);
        // The parent gives up its write end, so that read returns 0 once the child has exited
        // instead of blocking until the deadline.
        close(boru[1]);
        okuma_ = boru[0];
        // posix_spawn returns the error number rather than setting errno, so strerror is given e.
        if (e != 0) throw std::runtime_error("posix_spawn: " + std::string(strerror(e)));
    }
    ~Surec() {
        oldur();
        close(okuma_);
    }

    // The next line starting with "@", or nothing by the deadline.
    std::optional<std::string> satir(std::chrono::milliseconds sure = 20s) {
        // One deadline covers the whole call; skipped lines do not extend it.
        const auto son = std::chrono::steady_clock::now() + sure;
        for (;;) {
            // Buffered lines are used up before the pipe is read, because one read can bring
            // several. With "x\n@port 5\n" in the buffer, "x" is dropped and "@port 5" returned;
            // whatever follows stays for the next call.
            if (auto n = tampon_.find('\n'); n != std::string::npos) {
                auto s = tampon_.substr(0, n);
                tampon_.erase(0, n + 1);
                if (s.starts_with("@")) return s;
                continue;
            }
            // The cast truncates, so less than a millisecond left counts as 0 and ends the wait.
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
                son - std::chrono::steady_clock::now());
            if (kalan.count() <= 0) return std::nullopt;
            pollfd p{okuma_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return std::nullopt;
            char t[512];
            const auto n = read(okuma_, t, sizeof t);
            // A result of 0 means the child's output has closed. An unfinished last line stays in
            // the buffer and is not returned.
            if (n <= 0) return std::nullopt;
            tampon_.append(t, static_cast<std::size_t>(n));
        }
    }

    // Waits for the exit status (at most `sure`); -1 if it is still running.
    int bekle(std::chrono::milliseconds sure = 20s) {
        const auto son = std::chrono::steady_clock::now() + sure;
        while (std::chrono::steady_clock::now() < son) {
            int durum = 0;
            // waitpid has no timeout of its own, so it is asked without blocking every 10 ms until
            // the deadline.
            if (waitpid(pid_, &durum, WNOHANG) == pid_) {
                // The child is reaped and its pid may be reused, so it is forgotten here; oldur
                // and the destructor then leave it alone.
                pid_ = -1;
                // A child ended by a signal has no exit status; 128 stands in for it, so a
                // comparison with 0 fails.
                return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void oldur() {
        // This guard matters beyond saving work: kill with -1 would signal every process the user
        // may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Blocking is acceptable here because SIGKILL cannot be caught or ignored.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_{-1};
    int okuma_{-1};
    // Bytes read but not yet returned: possibly several lines, possibly part of one.
    std::string tampon_;
};

// Port 0 lets the system pick a free port, which the tests read back through yerel_adres.
asio::ip::udp::endpoint geri_donus(unsigned short port) {
    return {asio::ip::address_v4::loopback(), port};
}

// Takes the server's first "@" line, so it has to run before any other satir on that process. The
// six characters of "@port " are cut off: "@port 5000" gives 5000.
unsigned short port_oku(Surec& s) {
    auto p = s.satir();
    if (!p || !p->starts_with("@port ")) throw std::runtime_error("sunucu portu gelmedi");
    return static_cast<unsigned short>(std::stoi(p->substr(6)));
}

// The caller owns the returned descriptor until it hands it to soketten_uc. The checks are EXPECT
// because ASSERT works only in functions returning void.
int udp_soketi(const asio::ip::udp::endpoint& adres) {
    const int fd = socket(adres.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(bind(fd, adres.data(), static_cast<socklen_t>(adres.size())), 0);
    return fd;
}

bool acik_mi(int fd) {
    // F_GETFD fails on a closed descriptor. The answer holds only while nothing else has been
    // opened under the same number.
    return fcntl(fd, F_GETFD) != -1;
}

TEST(TasimaAyari, DegerleriSabittir) {
    const auto a = tasima_ayari();
    EXPECT_EQ(a->bosta_zaman_asimi, 15'000ms);
    EXPECT_EQ(a->canli_tutma, 2s);
    EXPECT_TRUE(a->bbr);
    EXPECT_EQ(a->baslangic_penceresi, 240'000u);
    EXPECT_EQ(a->cift_yonlu_akis_siniri, 100u);
    EXPECT_EQ(a->tek_yonlu_akis_siniri, 100u);
    EXPECT_EQ(a->akis_alim_penceresi, 1'250'000u);
    // Finite: a peer's many streams cannot make a connection hold more.
    EXPECT_EQ(a->baglanti_alim_penceresi, 16u * 1024 * 1024);
    EXPECT_FALSE(a->giris_oncesi) << "istemci ve sinyal bağlantıları sınırsız başlar";
    EXPECT_EQ(a->gonderim_penceresi, 10'000'000u);
    EXPECT_EQ(a->datagram_alim_tamponu, 1'250'000u);
    EXPECT_EQ(a->datagram_gonderim_tamponu, 1'048'576u);
    EXPECT_EQ(a->baslangic_rtt, 333ms);
    EXPECT_EQ(a->en_kucuk_mtu, 1'200u);
    EXPECT_EQ(a->en_buyuk_mtu, 1'452u);
    EXPECT_NE(tasima_ayari(), a);  // a new record on every call

    // A session server's connections start with the pre-login limits; a
    // server of another protocol's do not.
    const auto oturum = sunucu_ayari(oturum_alpn);
    // ASSERT ends the test here if the limits are absent, because the next lines dereference them.
    ASSERT_TRUE(oturum->tasima().giris_oncesi);
    EXPECT_EQ(oturum->tasima().giris_oncesi->cift_yonlu_akis, 1u);
    EXPECT_EQ(oturum->tasima().giris_oncesi->tek_yonlu_akis, 0u);
    EXPECT_EQ(oturum->tasima().giris_oncesi->baglanti_penceresi, 64u * 1024);
    EXPECT_FALSE(sunucu_ayari(sinyal_alpn)->tasima().giris_oncesi);
}

TEST(HerSertifika, HerSeyiKabulEderTls12yiReddeder) {
    const auto h = HerSertifika::yeni();
    EXPECT_TRUE(h->kabul_mu({}));
    EXPECT_FALSE(h->imza_semalari().empty());
    EXPECT_FALSE(h->ham_acik_anahtar_gerekli_mi());
    EXPECT_TRUE(h->hata_ayiklama_metni().starts_with("HerSertifika("));
    try {
        h->tls12_imzasi_dogrula();
        // Reached only if the call returns normally; an exception of another type passes the catch
        // and fails the test as well.
        ADD_FAILURE() << "TLS 1.2 kabul edildi";
    } catch (const Hata& e) {
        EXPECT_STREQ(e.what(), "TLS 1.2 desteklenmez");
    }
}

class TasimaTest : public ::testing::Test {
  protected:
    Calistirici c;
};

TEST_F(TasimaTest, BaglantiBagiIkiUctaAyniBaglantilarArasindaFarkli) {
    // The lambda is a temporary that lives until this statement ends, and the coroutine reads its
    // captures, so it must be finished when calistir returns.
    c.calistir([&]() -> asio::awaitable<void> {
        // Two server configurations, two certificates: a client takes either.
        auto s1 = quic::Uc::bagla(c.ex(), geri_donus(0), sunucu_ayari(oturum_alpn));
        auto s2 = quic::Uc::bagla(c.ex(), geri_donus(0), sunucu_ayari(oturum_alpn));
        auto uc = istemci_ucu(c.ex(), oturum_alpn);
        // Each connect is awaited to its end before kabul is called, so the server side must
        // complete a handshake with no accept pending.
        auto i1 = co_await baglan(uc, s1.yerel_adres());
        auto d1 = co_await s1.kabul();
        auto i2 = co_await baglan(uc, s2.yerel_adres());
        auto d2 = co_await s2.kabul();
        EXPECT_EQ(baglanti_bagi(i1), baglanti_bagi(d1));
        EXPECT_EQ(baglanti_bagi(i2), baglanti_bagi(d2));
        EXPECT_NE(baglanti_bagi(i1), baglanti_bagi(i2));
        EXPECT_EQ(i1.alpn(), oturum_alpn);
    }());
}

TEST_F(TasimaTest, AlpnUyusmazligiKatmaninMetniyleBaglanamaz) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto s = quic::Uc::bagla(c.ex(), geri_donus(0), sunucu_ayari(sinyal_alpn));
        auto uc = istemci_ucu(c.ex(), oturum_alpn);
        try {
            co_await baglan(uc, s.yerel_adres());
            ADD_FAILURE() << "bağlandı";
        } catch (const Hata& e) {
            EXPECT_EQ(e.mesaj(), quic::make_error_code(quic::HataKodu::AlpnUyusmadi).message());
        }
    }());
}

TEST_F(TasimaTest, SokettenUcIkiKipteCalisir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto sunucu = soketten_uc(c.ex(), udp_soketi(geri_donus(0)), true);
        auto istemci = soketten_uc(c.ex(), udp_soketi(geri_donus(0)), false);
        EXPECT_TRUE(sunucu.sunucu_mu());
        EXPECT_FALSE(sunucu.istemci_ayari_var_mi());
        EXPECT_FALSE(istemci.sunucu_mu());
        auto b = co_await baglan(istemci, sunucu.yerel_adres());
        auto d = co_await sunucu.kabul();
        EXPECT_EQ(baglanti_bagi(b), baglanti_bagi(d));
        // The server endpoint has no client configuration...
        try {
            co_await baglan(sunucu, istemci.yerel_adres());
            ADD_FAILURE() << "sunucu ucu bağlandı";
        } catch (const Hata& e) {
            EXPECT_EQ(e.mesaj(), "uç noktanın varsayılan istemci ayarı yok");
        }
        // ...and the client endpoint accepts nobody.
        std::error_code e;
        // redirect_error stores the failure in e instead of throwing, so the exact code can be
        // compared.
        co_await istemci.kabul(asio::redirect_error(asio::use_awaitable, e));
        EXPECT_EQ(e, quic::make_error_code(quic::HataKodu::SunucuDegil));
    }());
}

TEST_F(TasimaTest, SokettenUcBasarisizlikta_TanimlayiciyiKapatir) {
    // A stream socket is not a UDP socket: refused, and closed.
    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(tcp, 0);
    // The descriptor belongs to soketten_uc even when it throws. A caller that closed it again
    // could hit an unrelated descriptor reusing the number.
    EXPECT_THROW(soketten_uc(c.ex(), tcp, true), Hata);
    EXPECT_FALSE(acik_mi(tcp));
    const int tcp2 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_THROW(soketten_uc(c.ex(), tcp2, false), Hata);
    EXPECT_FALSE(acik_mi(tcp2));
    EXPECT_THROW(soketten_uc(c.ex(), -1, false), Hata);
}

TEST_F(TasimaTest, IstemciUcuIkiYiginaDaBaglanir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto uc = istemci_ucu(c.ex(), oturum_alpn);
        EXPECT_TRUE(uc.istemci_ayari_var_mi());
        EXPECT_FALSE(uc.sunucu_mu());
        auto s4 = quic::Uc::bagla(c.ex(), geri_donus(0), sunucu_ayari(oturum_alpn));
        auto b4 = co_await baglan(uc, s4.yerel_adres());
        EXPECT_EQ(b4.uzak_adres(), s4.yerel_adres());
        // Without an IPv6 local address the second half is skipped and only IPv4 is checked.
        if (uc.yerel_adres().address().is_v6()) {
            auto s6 = quic::Uc::bagla(c.ex(), {asio::ip::address_v6::loopback(), 0},
                                      sunucu_ayari(oturum_alpn));
            auto b6 = co_await baglan(uc, s6.yerel_adres());
            EXPECT_EQ(b6.uzak_adres(), s6.yerel_adres());
        }
    }());
}

TEST(TasimaSurec, IkiSurecKontrolMesajlariDegisirVeAyniBagiYazar) {
    Surec sunucu({"sunucu"});
    const auto port = port_oku(sunucu);
    std::string onceki;
    for (int i = 0; i < 2; ++i) {
        Surec istemci({"istemci", std::to_string(port)});
        const auto ib = istemci.satir();
        ASSERT_TRUE(ib && ib->starts_with("@bag "));
        // Five characters of "@bag " and 64 of the binding.
        EXPECT_EQ(ib->size(), 5u + 64u);
        // satir consumes what it returns, so these calls must follow the order in which each
        // process prints.
        EXPECT_EQ(sunucu.satir(), ib);
        EXPECT_EQ(istemci.satir(), "@yanki tamam");
        EXPECT_EQ(istemci.satir(), "@ayakta");
        EXPECT_EQ(istemci.bekle(), 0);
        EXPECT_EQ(sunucu.satir(), "@kapanis 1 kesildi");
        EXPECT_NE(*ib, onceki);  // a second connection, another binding
        onceki = *ib;
    }
}

TEST(TasimaSurec, CanliTutmaAyaktaTutarKaybolanKarsiTarafZamanAsimiylaAnlasilir) {
    // Both waits run at once: a healthy idle connection (two processes) and
    // one whose server process is killed.
    Surec saglam_sunucu({"sunucu"});
    const auto saglam_port = port_oku(saglam_sunucu);
    // The wait of 17 exceeds the 15-second idle timeout, so the connection lasts through it only
    // if keep-alives, set to every 2 seconds, get through.
    Surec saglam_istemci({"istemci", std::to_string(saglam_port), "--bekle", "17"});

    Surec olecek({"sunucu"});
    const auto olecek_port = port_oku(olecek);
    Calistirici c;
    // Named: the coroutine refers to the lambda's captures while it runs.
    auto gozcu = [&]() -> asio::awaitable<quic::Kapanis> {
        auto uc = istemci_ucu(c.ex(), oturum_alpn);
        auto b = co_await baglan(uc, geri_donus(olecek_port));
        // SIGKILL gives the server no chance to send a close, so the client can learn of the loss
        // only from its own idle timer.
        olecek.oldur();
        const auto bas = std::chrono::steady_clock::now();
        auto k = co_await b.kapanis_bekle();
        // One second below the 15-second timeout, because the timer counts from the connection's
        // last activity, which may lie before bas.
        EXPECT_GE(std::chrono::steady_clock::now() - bas, 14s);
        co_return k;
    };
    // This thread blocks in wait_for below, so the coroutine has to run on another thread of c.
    auto sonuc = asio::co_spawn(c.ex(), gozcu(), asio::use_future);
    ASSERT_EQ(sonuc.wait_for(40s), std::future_status::ready);
    // get also rethrows whatever the coroutine threw, for instance a failed connect.
    const auto k = sonuc.get();
    EXPECT_EQ(k.kaynak, quic::Kapanis::Kaynak::ZamanAsimi);
    EXPECT_EQ(hata(k.hata).mesaj(), "bağlantı zaman aşımına uğradı");

    // The healthy pair ran during the wait above, and its lines stayed in the pipes until now.
    EXPECT_EQ(saglam_istemci.satir(), saglam_sunucu.satir());  // both bindings
    EXPECT_EQ(saglam_istemci.satir(), "@yanki tamam");
    EXPECT_EQ(saglam_istemci.satir(30s), "@ayakta");
    EXPECT_EQ(saglam_istemci.bekle(), 0);
}

}  // namespace
}  // namespace cekirdek::tasima
