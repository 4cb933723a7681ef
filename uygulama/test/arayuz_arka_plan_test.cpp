// etiket: arayuz
// The window's background work: presence polling against the test
// signalling server on loopback, the LAN scan against a responder on
// loopback and against real host processes in network namespaces of the
// test's own, and the approval and host-event relays.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "../../cekirdek/test/sinyal_ag.h"
#include "../../cekirdek/test/sinyal_sunucusu.h"
#include "arayuz/arka_plan.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/olaylar.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kesif.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/sinyal.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "onay.h"
#include "sistem.h"

namespace movra_connect::arayuz {

// A LAN entry as a failed comparison shows it.
void PrintTo(const YerelBilgisayar& b, std::ostream* os) {
    *os << "{" << b.numara << ", " << b.adres << ", \"" << b.ad << "\"}";
}

namespace {

using namespace std::chrono_literals;
using asio::ip::udp;

struct Alici {
    std::shared_ptr<MesajKanali> kanal = std::make_shared<MesajKanali>();
    std::shared_ptr<Yenileme> yenileme = std::make_shared<Yenileme>();
    MesajGonderici gonderici{kanal, yenileme};

    // Waits (generously) for `adet` messages.
    std::vector<Mesaj> al(std::size_t adet, std::chrono::seconds sure = 60s) {
        std::vector<Mesaj> m;
        auto son = std::chrono::steady_clock::now() + sure;
        while (m.size() < adet && std::chrono::steady_clock::now() < son) {
            if (auto x = kanal->al())
                m.push_back(std::move(*x));
            else
                std::this_thread::sleep_for(5ms);
        }
        return m;
    }
};

IzlenenNumaralar numaralar(uint32_t ilk, std::size_t adet) {
    auto n = std::make_shared<std::pair<std::mutex, std::vector<uint32_t>>>();
    for (std::size_t i = 0; i < adet; ++i) n->second.push_back(ilk + static_cast<uint32_t>(i));
    return n;
}

TEST(Durum, BinlikParcalarHerBiriKendiBaglantisinda) {
    sinyal_test::Calistirici sunucu_c;
    auto sunucu = sunucu_c.yap([&] {
        return std::make_unique<sinyal_test::TestSinyalSunucusu>(
            sunucu_c.yurutucu(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    });
    std::ostringstream adres;
    adres << sunucu->adres();

    auto boyutlar = std::make_shared<std::pair<std::mutex, std::vector<std::size_t>>>();
    DurumAyari ayar;
    ayar.aralik = 1h;
    ayar.sorgu = [boyutlar](udp::endpoint a,
                            std::vector<uint32_t> n) -> asio::awaitable<std::vector<bool>> {
        {
            std::lock_guard k(boyutlar->first);
            boyutlar->second.push_back(n.size());
        }
        co_return co_await cekirdek::sinyal::durumlar(a, std::move(n), {10s, 10s});
    };
    Alici alici;
    auto izlenen = numaralar(200'000'000, 2500);
    {
        Calisma calisma;
        asio::co_spawn(calisma.yurutucu(), durum_izle(alici.gonderici, adres.str(), izlenen, ayar),
                       asio::detached);
        auto m = alici.al(3);
        ASSERT_EQ(m.size(), 3u);
        std::size_t bas = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& d = std::get<Mesaj::Durumlar>(m[i].deger).durumlar;
            const std::size_t beklenen = i < 2 ? 1000 : 500;
            ASSERT_EQ(d.size(), beklenen);
            // Each chunk answers its own numbers, in list order; none of
            // them is registered at the server.
            EXPECT_EQ(d.begin()->first, 200'000'000u + bas);
            EXPECT_EQ(d.rbegin()->first, 200'000'000u + bas + beklenen - 1);
            for (auto [n, cevrimici] : d) EXPECT_FALSE(cevrimici);
            bas += beklenen;
        }
    }
    EXPECT_EQ(boyutlar->second, (std::vector<std::size_t>{1000, 1000, 500}));
    // Three connections, each closed by the client after its answer.
    auto son = std::chrono::steady_clock::now() + 30s;
    while (sunucu->kapanis_nedenleri().size() < 3 && std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sunucu->kapanis_nedenleri(), (std::vector<std::string>(3, "tamam")));
}

TEST(Durum, BasarisizParcaAtlanirKisaYanitKesilir) {
    std::atomic<int> sorgu{0};
    DurumAyari ayar;
    ayar.aralik = 1h;
    ayar.parca = 2;
    ayar.sorgu = [&sorgu](udp::endpoint,
                          std::vector<uint32_t> n) -> asio::awaitable<std::vector<bool>> {
        int i = sorgu++;
        if (i == 1) throw cekirdek::Hata("sunucu yanıt vermedi");
        if (i == 0) co_return std::vector<bool>{true};    // fewer flags than numbers
        co_return std::vector<bool>(n.size() + 3, true);  // surplus ignored
    };
    Alici alici;
    Calisma calisma;
    asio::co_spawn(calisma.yurutucu(),
                   durum_izle(alici.gonderici, "127.0.0.1:9", numaralar(1, 5), ayar),
                   asio::detached);
    auto m = alici.al(2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(std::get<Mesaj::Durumlar>(m[0].deger).durumlar,
              (std::map<uint32_t, bool>{{1, true}}));
    EXPECT_EQ(std::get<Mesaj::Durumlar>(m[1].deger).durumlar,
              (std::map<uint32_t, bool>{{5, true}}));
}

TEST(Durum, BosListeSorguYapmaz) {
    std::atomic<int> sorgu{0};
    DurumAyari ayar;
    ayar.aralik = 5ms;
    ayar.sorgu = [&sorgu](udp::endpoint,
                          std::vector<uint32_t>) -> asio::awaitable<std::vector<bool>> {
        ++sorgu;
        co_return std::vector<bool>{};
    };
    Alici alici;
    {
        Calisma calisma;
        asio::co_spawn(calisma.yurutucu(),
                       durum_izle(alici.gonderici, "127.0.0.1:9", numaralar(1, 0), ayar),
                       asio::detached);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(sorgu.load(), 0);
    EXPECT_FALSE(alici.kanal->al());
}

// A LAN responder on loopback: answers every list probe with the given
// replies, and counts the distinct senders of probes.
class Yanitlayici {
  public:
    explicit Yanitlayici(std::vector<std::string> yanitlar) : yanitlar_(std::move(yanitlar)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval zaman{0, 50'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &zaman, sizeof zaman);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("bind");
        socklen_t u = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &u);
        port_ = ntohs(a.sin_port);
        is_ = std::thread([this] { dongu(); });
    }
    ~Yanitlayici() {
        dur_ = true;
        is_.join();
        ::close(fd_);
    }
    udp::endpoint adres() const { return {asio::ip::make_address("127.0.0.1"), port_}; }
    std::size_t gonderen_sayisi() {
        std::lock_guard k(kilit_);
        return gonderenler_.size();
    }

  private:
    void dongu() {
        char tampon[256];
        while (!dur_) {
            sockaddr_in kaynak{};
            socklen_t u = sizeof kaynak;
            ssize_t n =
                ::recvfrom(fd_, tampon, sizeof tampon, 0, reinterpret_cast<sockaddr*>(&kaynak), &u);
            if (n <= 0 || std::string_view(tampon, static_cast<std::size_t>(n)) != "QVRN?*")
                continue;
            {
                std::lock_guard k(kilit_);
                gonderenler_.insert(ntohs(kaynak.sin_port));
            }
            for (const auto& y : yanitlar_)
                ::sendto(fd_, y.data(), y.size(), 0, reinterpret_cast<sockaddr*>(&kaynak), u);
        }
    }
    std::vector<std::string> yanitlar_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> dur_{false};
    std::mutex kilit_;
    std::set<uint16_t> gonderenler_;
    std::thread is_;
};

TEST(Tarama, TekilSiraliKendiNumarasiHaricAdaslarKalir) {
    const std::string bu = movra_connect::bilgisayar_adi();
    Yanitlayici yanitlayici({
        "QVRN!222222222;7070;Zeta", "QVRN!111111111;7071;alpha",
        "QVRN!111111111;7072;alpha-ikinci",  // the same number again: the first wins
        "\xff\xfe"
        "QVRN!666666666;7076;bozuk",
        "merhaba",
        "QVRN!333333333;7073;" + bu,  // another computer with this computer's name
        "QVRN!555555555;7075;Ben",    // this computer itself
    });
    Kosucu kosucu{{800, 600}};
    std::string sablon = (std::filesystem::temp_directory_path() / "arayuz-tarama-XXXXXX").string();
    std::filesystem::path klasor = mkdtemp(sablon.data());
    {
        auto a =
            Arayuz::yeni(kosucu.baglam(), Ortam{klasor, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, yanitlayici.adres()});
        a->numara = 555'555'555;
        // The scan made at construction comes first; then two scan actions
        // queued in one frame start one scan.
        auto bekle = [&] {
            auto son = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < son) {
                kosucu.kare([&] { a->ui(); });
                if (!a->taraniyor) return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        ASSERT_TRUE(bekle());
        a->yerel_ag.clear();
        a->eylemler.push_back({Eylem::AgiTara{}});
        a->eylemler.push_back({Eylem::AgiTara{}});
        kosucu.kare([&] { a->ui(); });
        EXPECT_TRUE(a->taraniyor);
        ASSERT_TRUE(bekle());
        const std::string ip = "127.0.0.1:";
        EXPECT_EQ(a->yerel_ag, (std::vector<YerelBilgisayar>{
                                   {222'222'222, ip + "7070", "Zeta"},
                                   {111'111'111, ip + "7071", "alpha"},
                                   {333'333'333, ip + "7073", bu},
                               }));
    }
    // One scan at construction and one for the two actions.
    EXPECT_EQ(yanitlayici.gonderen_sayisi(), 2u);
    std::filesystem::remove_all(klasor);
}

TEST(Tarama, HedefsizBosListe) {
    Alici alici;
    Calisma calisma;
    asio::co_spawn(calisma.yurutucu(), tarama(alici.gonderici, std::nullopt, std::nullopt),
                   asio::detached);
    auto m = alici.al(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(std::get<Mesaj::YerelAg>(m[0].deger).bilgisayarlar.empty());
}

// ---- The scan across network namespaces, against real hosts ----

// A real "movra-connect host" process with its own data folder, started from
// a thread inside a namespace so that the process and its LAN responder live
// there; its name comes from COMPUTERNAME, as the host reads it.
struct AgdakiHost {
    GeciciKlasor ev{"tarama-host"};
    std::unique_ptr<host_destek::Surec> surec;
    uint32_t numara = 0;
    uint16_t port = 0;

    AgdakiHost(const std::string& alan, const std::string& ad, uint16_t istenen_port) {
        sinyal_test::Calistirici c(alan);
        surec = c.yap([&] {
            return std::make_unique<host_destek::Surec>(
                std::vector<std::string>{"host", "--sentetik", "--sinama", "--sunucu-yok", "--port",
                                         std::to_string(istenen_port)},
                ev.yol(), std::vector<std::string>{"COMPUTERNAME=" + ad});
        });
        const auto afis = host_destek::afis_oku(*surec);
        numara = cekirdek::kimlik::numara_coz(afis.numara).value_or(0);
        port = afis.port;
    }
};

// What the window's scans reported, in order.
struct PencereTaramalari {
    std::vector<std::vector<YerelBilgisayar>> listeler;
    bool zamaninda = true;
};

TEST(TaramaAgAlani, GercekHostlarYayinlaBulunurKendisiHaric) {
    // Namespaces 0 and 2 hold a host each; the window runs in 1 beside a
    // host of its own, which answers its own computer's broadcast too.
    sinyal_test::KopruluAg ag(3, 95);
    AG_GEREKLI(ag);
    AgdakiHost alpha(ag.uye(0), "alpha", 7301);
    AgdakiHost zeta(ag.uye(2), "Zeta", 7302);
    AgdakiHost kendi(ag.uye(1), "Şube-Ön", 7303);
    for (const AgdakiHost* h : {&alpha, &zeta, &kendi}) {
        ASSERT_NE(h->numara, 0u) << h->surec->hata_metni();
        ASSERT_NE(h->port, 0u) << h->surec->hata_metni();
    }
    ASSERT_EQ(std::set<uint32_t>({alpha.numara, zeta.numara, kendi.numara}).size(), 3u);

    const udp::endpoint ag_yayini(asio::ip::make_address("10.213.95.255"),
                                  cekirdek::kesif::kesif_portu);
    sinyal_test::Calistirici pencere_c(ag.uye(1));
    // The banner comes before the responders' sockets are surely bound:
    // wait until each host answers a number probe, so that the scans below
    // measure the scan and not the hosts' start-up.
    for (const AgdakiHost* h : {&alpha, &zeta, &kendi}) {
        auto yanit =
            pencere_c
                .baslat([&] {
                    return cekirdek::kesif::ara_adrese(ag_yayini, h->numara, host_destek::bol_sure);
                })
                .get();
        ASSERT_TRUE(yanit) << h->surec->hata_metni();
    }

    // The whole window lives on the thread inside namespace 1, so its
    // runtime, started by the first scan, sends from there.
    const PencereTaramalari sonuc = pencere_c.yap([&] {
        PencereTaramalari s;
        Kosucu kosucu{{800, 600}};
        GeciciKlasor klasor("arayuz-ag-tarama");
        auto a = Arayuz::yeni(kosucu.baglam(), Ortam{klasor.yol(), std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, ag_yayini});
        auto bekle = [&] {
            const auto son = std::chrono::steady_clock::now() + host_destek::bol_sure;
            while (std::chrono::steady_clock::now() < son) {
                kosucu.kare([&] { a->ui(); });
                if (!a->taraniyor) return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        auto tara = [&] {
            a->yerel_ag.clear();
            a->eylemler.push_back({Eylem::AgiTara{}});
            kosucu.kare([&] { a->ui(); });
        };
        // The scan made at construction, before the own number is known.
        s.zamaninda = bekle();
        s.listeler.push_back(a->yerel_ag);
        // Once the own number is known, its reply is dropped.
        a->numara = kendi.numara;
        tara();
        s.zamaninda = s.zamaninda && bekle();
        s.listeler.push_back(a->yerel_ag);
        // The program's own target: the limited broadcast address.
        a->ortam.tarama_hedefi = yayin_hedefi();
        tara();
        s.zamaninda = s.zamaninda && bekle();
        s.listeler.push_back(a->yerel_ag);
        return s;
    });
    ASSERT_TRUE(sonuc.zamaninda);

    // Each computer once, at its address in its own namespace with the port
    // its banner shows, ordered by the names' bytes: "Zeta" before "alpha",
    // and the UTF-8 name after both.
    auto girdi = [&](const AgdakiHost& h, int uye, const std::string& ad) {
        return YerelBilgisayar{h.numara, ag.adres(uye) + ":" + std::to_string(h.port), ad};
    };
    const auto z = girdi(zeta, 2, "Zeta");
    const auto al = girdi(alpha, 0, "alpha");
    const auto ke = girdi(kendi, 1, "Şube-Ön");
    ASSERT_EQ(sonuc.listeler.size(), 3u);
    EXPECT_EQ(sonuc.listeler[0], (std::vector<YerelBilgisayar>{z, al, ke}));
    EXPECT_EQ(sonuc.listeler[1], (std::vector<YerelBilgisayar>{z, al}));
    EXPECT_EQ(sonuc.listeler[2], (std::vector<YerelBilgisayar>{z, al}));
    // The ports asked for on the command line are the ones announced.
    EXPECT_EQ(alpha.port, 7301);
    EXPECT_EQ(zeta.port, 7302);
    EXPECT_EQ(kendi.port, 7303);
}

TEST(Onay, GeridekiAktariciIstekleriAtlayipSurdurur) {
    Calisma calisma;
    auto merkez = boru::OnayMerkezi::yeni(calisma.yurutucu());
    merkez->dinleyici_ekle();
    auto yayin = merkez->yayin();
    std::vector<cekirdek::kanal::Alici<bool>> cevaplar;
    // Twenty requests before the relay reads any: it is twelve behind.
    for (int i = 0; i < 20; ++i) cevaplar.push_back(merkez->sor("İstek " + std::to_string(i), 5));
    Alici alici;
    std::jthread aktarici(onay_aktar, std::move(yayin), alici.gonderici);
    auto ilk = alici.al(8);
    ASSERT_EQ(ilk.size(), 8u);
    EXPECT_EQ(std::get<Mesaj::OnayIstegi>(ilk.front().deger).ad, "İstek 12");
    EXPECT_EQ(std::get<Mesaj::OnayIstegi>(ilk.back().deger).ad, "İstek 19");
    // Still relaying: a later request and its withdrawal arrive.
    cevaplar.push_back(merkez->sor("Sonraki", 6));
    auto sonra = alici.al(1);
    ASSERT_EQ(sonra.size(), 1u);
    const auto& istek = std::get<Mesaj::OnayIstegi>(sonra[0].deger);
    EXPECT_EQ(istek.ad, "Sonraki");
    EXPECT_TRUE(merkez->yanitla(istek.id, true));
}

TEST(HostOlaylari, AktarilirKanalKapaninciBiter) {
    Alici alici;
    auto [gonderen_, alan] = cekirdek::kanal::yeni<cekirdek::oturum::HostOlayi>();
    std::optional gonderen(std::move(gonderen_));
    Calisma calisma;
    auto suruyor = std::make_shared<std::atomic<bool>>(false);
    auto bitti = asio::co_spawn(calisma.yurutucu(),
                                host_olaylarini_aktar(
                                    std::move(alan), alici.gonderici, suruyor, +[] {}),
                                asio::use_future);
    // The window reads from the flag whether a session runs as it closes.
    gonderen->gonder(cekirdek::oturum::Baglandi{"DESTEK-PC", 614'207'835});
    auto m = alici.al(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(std::get<Mesaj::Host>(m[0].deger).olay,
              cekirdek::oturum::HostOlayi(cekirdek::oturum::Baglandi{"DESTEK-PC", 614'207'835}));
    EXPECT_TRUE(*suruyor);
    gonderen->gonder(cekirdek::oturum::Bitti{});
    ASSERT_EQ(alici.al(1).size(), 1u);
    EXPECT_FALSE(*suruyor);
    gonderen.reset();  // the last sender gone: the channel closes
    EXPECT_EQ(bitti.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace movra_connect::arayuz
