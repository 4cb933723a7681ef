// Test support for the host command: the built movra-connect run as a real
// host process whose output lines are read as they come, and a viewer that
// logs in over real QUIC on loopback with the session handshake's own
// client, reads the frames into a picture and sends input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/kanal.h"
#include "cekirdek/karo.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_dongu.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/tasima.h"

namespace host_destek {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only guards against a hang: every wait ends as soon as its condition
// holds, and a loaded machine with sanitizers is slow.
inline constexpr auto bol_sure = 60s;

// Polls `kosul` until it holds or `sure` has passed; its last value.
inline bool kosul_bekle(const std::function<bool()>& kosul,
                        std::chrono::milliseconds sure = bol_sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

inline fs::path program() {
    return fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
}

// One running movra-connect with its standard output and error read line by
// line on threads of its own. The destructor stops it (SIGTERM, then
// SIGKILL) and reaps it.
class Surec {
  public:
    // HOME and XDG_DATA_HOME point into `ev`; `ek` adds or replaces
    // variables ("AD=değer"); `sil` removes variables by name. Standard
    // input reads `girdi` and then its end, or /dev/null without it.
    Surec(const std::vector<std::string>& argumanlar, const fs::path& ev,
          std::vector<std::string> ek = {}, std::vector<std::string> sil = {},
          const std::optional<std::string>& girdi = std::nullopt) {
        int cikti[2], hata[2], giris[2] = {-1, -1};
        if (::pipe2(cikti, O_CLOEXEC) != 0 || ::pipe2(hata, O_CLOEXEC) != 0 ||
            (girdi && ::pipe2(giris, O_CLOEXEC) != 0))
            throw std::runtime_error("boru açılamadı");
        posix_spawn_file_actions_t islemler;
        posix_spawn_file_actions_init(&islemler);
        if (girdi)
            posix_spawn_file_actions_adddup2(&islemler, giris[0], 0);
        else
            posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&islemler, cikti[1], 1);
        posix_spawn_file_actions_adddup2(&islemler, hata[1], 2);

        std::string ad = program().string();
        std::vector<std::string> kopya = argumanlar;
        std::vector<char*> argv{ad.data()};
        for (auto& a : kopya) argv.push_back(a.data());
        argv.push_back(nullptr);

        ek.push_back("HOME=" + ev.string());
        ek.push_back("XDG_DATA_HOME=" + (ev / ".local/share").string());
        std::vector<std::string> ortam = ek;
        for (char** e = environ; *e; ++e) {
            std::string_view d(*e);
            const auto ad_sonu = d.find('=');
            const std::string_view degisken = d.substr(0, ad_sonu);
            bool atla = false;
            for (const auto& s : sil) atla |= degisken == s;
            for (const auto& y : ek) atla |= std::string_view(y).substr(0, y.find('=')) == degisken;
            if (!atla) ortam.emplace_back(d);
        }
        std::vector<char*> envp;
        for (auto& d : ortam) envp.push_back(d.data());
        envp.push_back(nullptr);

        const int r = posix_spawn(&pid_, ad.c_str(), &islemler, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&islemler);
        ::close(cikti[1]);
        ::close(hata[1]);
        if (girdi) ::close(giris[0]);
        if (r != 0) {
            ::close(cikti[0]);
            ::close(hata[0]);
            if (girdi) ::close(giris[1]);
            throw std::runtime_error("movra-connect başlatılamadı");
        }
        if (girdi) {
            // Small enough for the pipe's buffer, so this does not block.
            (void)!::write(giris[1], girdi->data(), girdi->size());
            ::close(giris[1]);
        }
        okuyucular_.emplace_back([this, fd = cikti[0]] { oku(fd, cikti_); });
        okuyucular_.emplace_back([this, fd = hata[0]] { oku(fd, hata_); });
    }

    ~Surec() {
        if (!bitti_) {
            ::kill(pid_, SIGTERM);
            if (!bitmesini_bekle(10s)) {
                ::kill(pid_, SIGKILL);
                bitmesini_bekle(bol_sure);
            }
        }
        for (auto& t : okuyucular_) t.join();
    }
    Surec(const Surec&) = delete;
    Surec& operator=(const Surec&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the process to end; its exit status (128 + signal when
    // killed), or nothing when it still runs after `sure`.
    std::optional<int> bitmesini_bekle(std::chrono::milliseconds sure = bol_sure) {
        const auto son = std::chrono::steady_clock::now() + sure;
        while (!bitti_) {
            int durum = 0;
            const pid_t p = ::waitpid(pid_, &durum, WNOHANG);
            if (p == pid_) {
                bitti_ = true;
                durum_ = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
                break;
            }
            if (std::chrono::steady_clock::now() > son) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return durum_;
    }

    // The first standard-output line from index `bas` on that satisfies
    // `kosul`, waiting for it; nothing when none came in time.
    std::optional<std::string> satir_bekle(const std::function<bool(const std::string&)>& kosul,
                                           std::size_t bas = 0,
                                           std::chrono::milliseconds sure = bol_sure) {
        return satiri(cikti_, bekle(cikti_, kosul, bas, sure));
    }
    // The index of the first standard-output line from `bas` on equal to
    // `tam`, waiting for it; nothing when none came in time.
    std::optional<std::size_t> satir_yeri(const std::string& tam, std::size_t bas = 0,
                                          std::chrono::milliseconds sure = bol_sure) {
        return bekle(
            cikti_, [&](const std::string& s) { return s == tam; }, bas, sure);
    }
    // The same for standard error, whose lines arrive on their own reader:
    // one the program wrote before a standard-output line may still be on
    // its way when that line is read.
    std::optional<std::string> hata_satiri_bekle(const std::string& tam,
                                                 std::chrono::milliseconds sure = bol_sure) {
        return satiri(hata_, bekle(
                                 hata_, [&](const std::string& s) { return s == tam; }, 0, sure));
    }
    std::optional<std::string> satir_bekle(const std::string& tam, std::size_t bas = 0) {
        return satir_bekle([&](const std::string& s) { return s == tam; }, bas);
    }

    // The standard-output lines so far.
    std::vector<std::string> satirlar() {
        std::lock_guard k(kilit_);
        return cikti_.satirlar;
    }
    // Everything written to standard error so far.
    std::string hata_metni() {
        std::lock_guard k(kilit_);
        std::string s;
        for (auto& l : hata_.satirlar) s += l + "\n";
        return s + hata_.yarim;
    }
    // Waits until both streams reached their end (the process is gone).
    void akislarin_sonu() {
        std::unique_lock k(kilit_);
        uyan_.wait_for(k, bol_sure, [&] { return cikti_.kapandi && hata_.kapandi; });
    }

  private:
    struct Akis {
        std::vector<std::string> satirlar;
        std::string yarim;
        bool kapandi = false;
    };

    // The index of the first line from `bas` on that satisfies `kosul`.
    std::optional<std::size_t> bekle(const Akis& akis,
                                     const std::function<bool(const std::string&)>& kosul,
                                     std::size_t bas, std::chrono::milliseconds sure) {
        std::unique_lock k(kilit_);
        std::optional<std::size_t> yer;
        uyan_.wait_for(k, sure, [&] {
            for (std::size_t i = bas; i < akis.satirlar.size(); ++i)
                if (kosul(akis.satirlar[i])) {
                    yer = i;
                    return true;
                }
            return akis.kapandi;
        });
        return yer;
    }
    std::optional<std::string> satiri(const Akis& akis, std::optional<std::size_t> yer) {
        if (!yer) return std::nullopt;
        std::lock_guard k(kilit_);
        return akis.satirlar[*yer];
    }

    void oku(int fd, Akis& akis) {
        char tampon[4096];
        for (;;) {
            const ssize_t n = ::read(fd, tampon, sizeof tampon);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard k(kilit_);
            if (n <= 0) {
                akis.kapandi = true;
                uyan_.notify_all();
                break;
            }
            akis.yarim.append(tampon, static_cast<std::size_t>(n));
            std::size_t i;
            while ((i = akis.yarim.find('\n')) != std::string::npos) {
                akis.satirlar.push_back(akis.yarim.substr(0, i));
                akis.yarim.erase(0, i + 1);
            }
            uyan_.notify_all();
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    bool bitti_ = false;
    int durum_ = -1;
    std::mutex kilit_;
    std::condition_variable uyan_;
    Akis cikti_, hata_;
    std::vector<std::thread> okuyucular_;
};

// What the banner told: the password and the port.
struct Afis {
    std::string sifre;
    uint16_t port = 0;
    std::string numara;
};

// Waits for "Bağlantı bekleniyor…" and reads the banner lines before it.
inline Afis afis_oku(Surec& host) {
    if (!host.satir_bekle("Bağlantı bekleniyor…"))
        throw std::runtime_error("afiş gelmedi: " + host.hata_metni());
    Afis a;
    for (const auto& s : host.satirlar()) {
        if (s.starts_with("  Şifre  : ")) a.sifre = s.substr(std::string("  Şifre  : ").size());
        if (s.starts_with("  Numara : ")) a.numara = s.substr(std::string("  Numara : ").size());
        if (s.starts_with("  Adres  : "))
            a.port = static_cast<uint16_t>(std::stoul(s.substr(s.rfind(':') + 1)));
    }
    return a;
}

// A picture as the viewer put it together: 0x00RRGGBB pixels.
struct Resim {
    std::vector<uint32_t> pikseller;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    uint32_t piksel(uint32_t x, uint32_t y) const { return pikseller[y * genislik + x]; }
};

// A viewer over real QUIC on loopback: logs in with the handshake's client,
// then reads every control message, collects every frame stream and
// acknowledges each frame, as a real viewer keeps the host's rate up.
class Izleyici {
  public:
    Izleyici() {
        for (int i = 0; i < 2; ++i) iplikler_.emplace_back([this] { io_.run(); });
        uc_ = cekirdek::tasima::istemci_ucu(io_.get_executor(), cekirdek::tasima::oturum_alpn);
    }
    ~Izleyici() {
        if (baglanti_.gecerli_mi()) baglanti_.kapat(0, "bitti");
        gonderen_.reset();
        girdi_akislari_.clear();
        std::this_thread::sleep_for(50ms);
        baglanti_ = {};
        uc_.kapat();
        uc_ = {};
        is_.reset();
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }
    Izleyici(const Izleyici&) = delete;
    Izleyici& operator=(const Izleyici&) = delete;

    // Logs in to 127.0.0.1:port with the password. Throws Hata with the
    // host's refusal or the handshake's error.
    cekirdek::oturum::Kabul giris(uint16_t port, const std::string& sifre,
                                  const std::string& ad = "izleyici") {
        cekirdek::oturum::BaglananElAyari ayar;
        ayar.kimlik = cekirdek::kimlik::Kimlik::yeni();
        ayar.ad = ad;
        ayar.duzen = "bilinmiyor";
        ayar.sifre = sifre;
        numara_ = cekirdek::kimlik::yerel_numara(ayar.kimlik->acik());
        auto is = [this, port, ayar]() -> asio::awaitable<cekirdek::oturum::Kabul> {
            baglanti_ =
                co_await cekirdek::tasima::baglan(uc_, {asio::ip::address_v4::loopback(), port});
            auto akis = co_await baglanti_.cift_yonlu_ac();
            cekirdek::oturum::BirlesikAkis birlesik(akis);
            auto el = cekirdek::oturum::baglanan_el_sikismasi(
                birlesik, cekirdek::tasima::baglanti_bagi(baglanti_), ayar);
            cekirdek::oturum::Kabul kabul = co_await std::move(el);
            auto [g, a] = cekirdek::kanal::yeni<cekirdek::mesaj::Kontrol>();
            gonderen_.emplace(std::move(g));
            auto ex = co_await asio::this_coro::executor;
            asio::co_spawn(ex, kontrol_yaz(std::move(akis.gonder), std::move(a)), asio::detached);
            asio::co_spawn(ex, kontrol_oku(std::move(akis.al)), asio::detached);
            asio::co_spawn(ex, kareleri_oku(baglanti_), asio::detached);
            co_return kabul;
        };
        return bekle(is());
    }

    // The viewer's own number, derived from its key.
    uint32_t numara() const { return numara_; }

    // Sends the events on one input stream, which stays open.
    void girdi_gonder(const std::vector<cekirdek::mesaj::Girdi>& olaylar) {
        std::vector<uint8_t> baytlar{cekirdek::oturum::girdi_akis_turu};
        for (const auto& o : olaylar) {
            auto b = cekirdek::mesaj::kodla(o);
            const auto n = static_cast<uint32_t>(b.size());
            baytlar.insert(baytlar.end(),
                           {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
            baytlar.insert(baytlar.end(), b.begin(), b.end());
        }
        auto is = [this, baytlar]() -> asio::awaitable<quic::GonderYarisi> {
            auto s = co_await baglanti_.tek_yonlu_ac();
            co_await asio::async_write(s, asio::buffer(baytlar), asio::use_awaitable);
            co_return s;
        };
        girdi_akislari_.push_back(bekle(is()));
    }

    // Closes the connection as a viewer ends its session.
    void kapat() { baglanti_.kapat(0, "bitti"); }

    // The picture from every frame received so far, applied in frame order;
    // nothing before the first frame.
    std::optional<Resim> resim() {
        std::map<uint32_t, cekirdek::oturum::KareOgesi> kareler;
        {
            std::lock_guard k(kilit_);
            kareler = kareler_;
        }
        if (kareler.empty()) return std::nullopt;
        cekirdek::karo::Tuval tuval;
        auto cozucu = cekirdek::kodlama::Cozucu::yeni();
        for (auto& [numara, kare] : kareler) {
            if (kare.karo) {
                tuval.uygula(cekirdek::mesaj::coz<cekirdek::karo::KaroGuncelleme>(kare.veri));
            } else if (auto r = cozucu.coz(kare.veri)) {
                tuval.yukle(std::move(r->pikseller), r->genislik, r->yukseklik);
            }
        }
        auto p = tuval.pikseller();
        return Resim{{p.begin(), p.end()}, tuval.genislik(), tuval.yukseklik()};
    }

    std::size_t kare_sayisi() {
        std::lock_guard k(kilit_);
        return kareler_.size();
    }

    std::vector<cekirdek::mesaj::Kontrol> kontroller() {
        std::lock_guard k(kilit_);
        return kontroller_;
    }

  private:
    template <class T>
    T bekle(asio::awaitable<T> is) {
        auto f = asio::co_spawn(io_.get_executor(), std::move(is), asio::use_future);
        if (f.wait_for(bol_sure) != std::future_status::ready)
            throw std::runtime_error("izleyici asılı kaldı");
        return f.get();
    }

    static asio::awaitable<void> kontrol_yaz(quic::GonderYarisi gonder,
                                             cekirdek::kanal::Alici<cekirdek::mesaj::Kontrol> a) {
        try {
            while (auto m = co_await a.async_al()) co_await cekirdek::mesaj::yaz(gonder, *m);
        } catch (const std::exception&) {
        }
    }

    asio::awaitable<void> kontrol_oku(quic::AlYarisi al) {
        try {
            for (;;) {
                auto m = co_await cekirdek::mesaj::oku<cekirdek::mesaj::Kontrol>(al);
                std::lock_guard k(kilit_);
                kontroller_.push_back(std::move(m));
            }
        } catch (const std::exception&) {
        }
    }

    asio::awaitable<void> kareleri_oku(quic::Baglanti b) {
        constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
        for (;;) {
            auto [e, akis] = co_await b.tek_yonlu_kabul(sessiz);
            if (e) co_return;
            uint8_t tur = 0;
            auto [e2, n] = co_await asio::async_read(akis, asio::buffer(&tur, 1), sessiz);
            (void)n;
            if (e2) continue;
            if (tur != cekirdek::oturum::karo_akis_turu && tur != cekirdek::oturum::h264_akis_turu)
                continue;
            try {
                auto kare = co_await cekirdek::oturum::kare_akisi_oku(
                    akis, tur == cekirdek::oturum::karo_akis_turu);
                const uint32_t numara = kare.baslik.numara;
                {
                    std::lock_guard k(kilit_);
                    kareler_[numara] = std::move(kare);
                }
                if (gonderen_) gonderen_->gonder(cekirdek::mesaj::KareAlindi{numara});
            } catch (const std::exception&) {
                // A stream the host reset: its frame was replaced by a later one.
            }
        }
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    quic::Uc uc_;
    quic::Baglanti baglanti_;
    uint32_t numara_ = 0;
    std::optional<cekirdek::kanal::Gonderen<cekirdek::mesaj::Kontrol>> gonderen_;
    std::vector<quic::GonderYarisi> girdi_akislari_;
    std::mutex kilit_;
    std::map<uint32_t, cekirdek::oturum::KareOgesi> kareler_;
    std::vector<cekirdek::mesaj::Kontrol> kontroller_;
};

}  // namespace host_destek
