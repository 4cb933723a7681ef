// etiket: sinyal
#include "cekirdek/aktarici.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdlib>

#include "cekirdek/hata.h"
#include "sinyal_ag.h"
#include "sinyal_sunucusu.h"

namespace {

using namespace cekirdek::sinyal;
using namespace std::chrono_literals;
using asio::ip::udp;
using Saat = std::chrono::steady_clock;
using Baytlar = std::vector<uint8_t>;

// Eight different bytes, so a datagram that writes them in the wrong order cannot match
// belirtec_baytlari, which lists them most significant first.
constexpr uint64_t belirtec = 0x0102030405060708;

Baytlar metinden(std::string_view s) {
    return Baytlar(s.begin(), s.end());
}

Baytlar birlestir(std::initializer_list<Baytlar> parcalar) {
    Baytlar sonuc;
    for (const auto& p : parcalar) sonuc.insert(sonuc.end(), p.begin(), p.end());
    return sonuc;
}

const Baytlar belirtec_baytlari{1, 2, 3, 4, 5, 6, 7, 8};

// ---- Datagram formats ----

TEST(AktariciDatagram, BaglanmaOnayVeDelmeBaytlari) {
    // The three formats share a four-letter prefix and the eight token bytes. A binding puts its
    // role letter between them (4 + 1 + 8 = 13 bytes), an acknowledgement adds nothing (12), and a
    // punch marker ends with one sign byte (13).
    auto b = baglanma_datagrami(Rol::Goruntuleyici, belirtec);
    EXPECT_EQ(Baytlar(b.begin(), b.end()), birlestir({metinden("QVRLV"), belirtec_baytlari}));
    auto o = onay_datagrami(belirtec);
    EXPECT_EQ(Baytlar(o.begin(), o.end()), birlestir({metinden("QVRK"), belirtec_baytlari}));
    auto d = delme_datagrami(belirtec, Isaret::Kal);
    EXPECT_EQ(Baytlar(d.begin(), d.end()), birlestir({metinden("QVDP"), belirtec_baytlari, {'~'}}));
}

TEST(AktariciDatagram, BaglanmaCoz) {
    auto gecerli = baglanma_datagrami(Rol::Host, belirtec);
    auto b = baglanma_coz(gecerli);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rol, Rol::Host);
    EXPECT_EQ(b->belirtec, belirtec);

    // A binding must be exactly 13 bytes, so both 12 and 14 have to be refused, even though the
    // 14-byte one starts with a valid binding.
    Baytlar kisa(gecerli.begin(), gecerli.end() - 1);
    Baytlar uzun(gecerli.begin(), gecerli.end());
    uzun.push_back(0);
    Baytlar bozuk_rol(gecerli.begin(), gecerli.end());
    // Index 4 is the role byte, right after the four-letter prefix.
    bozuk_rol[4] = 'X';
    for (const auto& d : {kisa, uzun, bozuk_rol, Baytlar{}}) EXPECT_FALSE(baglanma_coz(d));
}

TEST(AktariciDatagram, KarsiAdresiCozumu) {
    const udp::endpoint v4(asio::ip::make_address("192.0.2.7"), 40000);
    const udp::endpoint v6(asio::ip::make_address("2001:db8::5"), 443);
    auto v4_d = karsi_datagrami(belirtec, v4);
    auto v6_d = karsi_datagrami(belirtec, v6);
    // Prefix 4, token 8, family 1 and port 2 make 15 bytes; the address adds 4 for IPv4 (19) or 16
    // for IPv6 (31).
    ASSERT_EQ(v4_d.size(), 19u);
    ASSERT_EQ(v6_d.size(), 31u);
    // The port goes out high byte first: 40000 is 0x9C40.
    EXPECT_EQ(v4_d,
              birlestir({metinden("QVKA"), belirtec_baytlari, {4, 192, 0, 2, 7, 0x9C, 0x40}}));
    EXPECT_EQ(karsi_coz(v4_d, belirtec), v4);
    EXPECT_EQ(karsi_coz(v6_d, belirtec), v6);
    EXPECT_EQ(karsi_coz(v6_d, belirtec)->address().to_v6().scope_id(), 0u);

    auto degistir = [](Baytlar d, std::size_t i, uint8_t b) {
        d[i] = b;
        return d;
    };
    auto uzat = [](Baytlar d) {
        d.push_back(0);
        return d;
    };
    struct Durum {
        const char* ad;
        Baytlar veri;
    };
    // Family and length have to agree, so each known family is also tried with the other one's
    // length. Index 12 is the family byte, 11 the last token byte (8 becomes 9) and 3 the last
    // prefix letter.
    const Durum reddedilenler[] = {
        {"aile 4, 20 bayt", uzat(v4_d)},
        {"aile 5", degistir(v4_d, 12, 5)},
        {"aile 6, 19 bayt", degistir(v4_d, 12, 6)},
        {"aile 4, 31 bayt", degistir(v6_d, 12, 4)},
        {"başka belirteç", degistir(v4_d, 11, 9)},
        {"başka sihir", degistir(v4_d, 3, 'B')},
        {"14 bayt", Baytlar(v4_d.begin(), v4_d.begin() + 14)},
        {"boş", {}},
    };
    for (const auto& d : reddedilenler) EXPECT_FALSE(karsi_coz(d.veri, belirtec)) << d.ad;
}

TEST(AktariciDatagram, DelmeCozumu) {
    for (Isaret i : {Isaret::Yoklama, Isaret::Yanit, Isaret::Tamam, Isaret::Kal})
        EXPECT_EQ(delme_coz(delme_datagrami(belirtec, i), belirtec), i);
    auto d = delme_datagrami(belirtec, Isaret::Yoklama);
    Baytlar bilinmeyen(d.begin(), d.end());
    // Index 12 is the sign byte after prefix and token; `x` is none of the four signs.
    bilinmeyen[12] = 'x';
    Baytlar uzun(d.begin(), d.end());
    uzun.push_back('?');
    EXPECT_FALSE(delme_coz(bilinmeyen, belirtec));
    EXPECT_FALSE(delme_coz(uzun, belirtec));
    // The marker itself is well formed; only the token the reader expects differs.
    EXPECT_FALSE(delme_coz(d, belirtec + 1));
    EXPECT_FALSE(delme_coz(Baytlar(d.begin(), d.end() - 1), belirtec));
}

TEST(AktariciDatagram, DelmeKararlari) {
    const udp::endpoint karsi(asio::ip::make_address("192.0.2.1"), 1000);
    const udp::endpoint aktarici(asio::ip::make_address("192.0.2.2"), 7171);
    // Same port as karsi, so only a comparison that includes the address tells them apart.
    const udp::endpoint yabanci(asio::ip::make_address("192.0.2.3"), 1000);
    auto delme = [](Isaret i) {
        auto d = delme_datagrami(belirtec, i);
        return Baytlar(d.begin(), d.end());
    };
    const Baytlar quic(1200, 0xC3);
    // One byte longer than a punch marker, and so too long to be one; the 12-byte row below stays
    // under that length and is ignored.
    const Baytlar on_dort(14, 0x40);
    struct Durum {
        const char* ad;
        Rol rol;
        Baytlar veri;
        udp::endpoint kaynak;
        DelmeKarari beklenen;
    };
    // What the rows fix: a probe is answered in either role, but only when it comes from karsi. An
    // answer counts for the viewer alone, again only from karsi. Tamam ends the host's wait even
    // from a stranger's address, since it carries the token. Traffic that is no marker ends it
    // too, but only from karsi or aktarici.
    const Durum durumlar[] = {
        {"karşıdan yoklama, host", Rol::Host, delme(Isaret::Yoklama), karsi, DelmeKarari::YanitVer},
        {"karşıdan yoklama, izleyen", Rol::Goruntuleyici, delme(Isaret::Yoklama), karsi,
         DelmeKarari::YanitVer},
        {"yabancıdan yoklama", Rol::Host, delme(Isaret::Yoklama), yabanci, DelmeKarari::Yoksay},
        {"karşıdan yanıt, izleyen", Rol::Goruntuleyici, delme(Isaret::Yanit), karsi,
         DelmeKarari::Dogrudan},
        {"karşıdan yanıt, host", Rol::Host, delme(Isaret::Yanit), karsi, DelmeKarari::Yoksay},
        {"yabancıdan yanıt", Rol::Goruntuleyici, delme(Isaret::Yanit), yabanci,
         DelmeKarari::Yoksay},
        {"yabancıdan tamam, host", Rol::Host, delme(Isaret::Tamam), yabanci,
         DelmeKarari::AktariciyaDon},
        {"aktarıcıdan kal, host", Rol::Host, delme(Isaret::Kal), aktarici,
         DelmeKarari::AktariciyaDon},
        {"kal, izleyen", Rol::Goruntuleyici, delme(Isaret::Kal), aktarici, DelmeKarari::Yoksay},
        {"karşıdan QUIC, host", Rol::Host, quic, karsi, DelmeKarari::AktariciyaDon},
        {"aktarıcıdan 14 bayt, host", Rol::Host, on_dort, aktarici, DelmeKarari::AktariciyaDon},
        {"yabancıdan QUIC, host", Rol::Host, quic, yabanci, DelmeKarari::Yoksay},
        {"karşıdan QUIC, izleyen", Rol::Goruntuleyici, quic, karsi, DelmeKarari::Yoksay},
        {"12 bayt", Rol::Host, Baytlar(12, 0), karsi, DelmeKarari::Yoksay},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(delme_karari(d.rol, d.veri, d.kaynak, karsi, aktarici, belirtec), d.beklenen)
            << d.ad;
}

// ---- The procedure against scripted peers on loopback ----

struct Alim {
    udp::endpoint kaynak;
    Baytlar veri;
};

// One datagram within `sure`, or nothing.
asio::awaitable<std::optional<Alim>> al(udp::socket& s, std::chrono::milliseconds sure) {
    using namespace asio::experimental::awaitable_operators;
    Baytlar tampon(2048);
    udp::endpoint kaynak;
    asio::steady_timer t(s.get_executor(), sure);
    // as_tuple turns errors into values, so whichever operation finishes first wins, failed or
    // not, and `||` cancels the other. Index 0 is the receive, index 1 the timer.
    auto sonuc =
        co_await (s.async_receive_from(asio::buffer(tampon), kaynak,
                                       asio::experimental::as_tuple(asio::use_awaitable)) ||
                  t.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (sonuc.index() == 1) co_return std::nullopt;
    auto [hata, n] = std::get<0>(sonuc);
    if (hata) co_return std::nullopt;
    tampon.resize(n);
    co_return Alim{kaynak, std::move(tampon)};
}

// The next datagram that satisfies `kosul`, within `sure`.
template <class K>
asio::awaitable<std::optional<Alim>> bekle_ki(udp::socket& s, std::chrono::milliseconds sure,
                                              K kosul) {
    // One deadline covers all tries, so unwanted datagrams cannot stretch the wait. Those that
    // fail kosul are consumed and lost: a later wait on the same socket will not see them, which
    // matters for the order of waits in the scripts.
    auto bitis = Saat::now() + sure;
    while (Saat::now() < bitis) {
        auto a = co_await al(
            s, std::chrono::duration_cast<std::chrono::milliseconds>(bitis - Saat::now()));
        if (a && kosul(*a)) co_return a;
    }
    co_return std::nullopt;
}

template <class T>
asio::awaitable<void> gonder(udp::socket& s, const T& veri, const udp::endpoint& hedef) {
    co_await s.async_send_to(asio::buffer(veri.data(), veri.size()), hedef, asio::use_awaitable);
}

udp::socket yerel_soket(asio::any_io_executor y) {
    return udp::socket(y, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

udp::endpoint yerel_adres(int fd) {
    sockaddr_storage s{};
    socklen_t n = sizeof s;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &n), 0);
    udp::endpoint e;
    // Copies as many bytes as the kernel reports, family field included, so the same helper reads
    // IPv4 and IPv6 sockets.
    std::memcpy(e.data(), &s, n);
    return e;
}

// The count includes `.`, `..` and the descriptor opendir holds itself. They are the same in each
// call, so only the difference between two counts means something.
int acik_tanimlayicilar() {
    int adet = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++adet;
        ::closedir(d);
    }
    return adet;
}

bool baglanma_mi(const Alim& a) {
    return baglanma_coz(a.veri).has_value();
}

auto delme_mi(Isaret i) {
    // delme_coz gives an optional; an empty one compares unequal to any sign, so datagrams that
    // are not markers are skipped too.
    return [i](const Alim& a) { return delme_coz(a.veri, belirtec) == i; };
}

class AktariciYordami : public ::testing::Test {
  protected:
    sinyal_test::Calistirici calistirici;
};

// Waits for a datagram on a plain descriptor.
std::optional<Baytlar> ham_al(int fd, std::chrono::milliseconds sure) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(sure.count())) != 1) return std::nullopt;
    Baytlar tampon(2048);
    auto n = ::recv(fd, tampon.data(), tampon.size(), 0);
    if (n < 0) return std::nullopt;
    tampon.resize(static_cast<std::size_t>(n));
    return tampon;
}

// Waits for a datagram with exactly these bytes, skipping others (markers
// still in flight, the relay's announcements).
bool ham_bekle(int fd, std::string_view beklenen, std::chrono::milliseconds sure) {
    auto bitis = Saat::now() + sure;
    while (Saat::now() < bitis) {
        auto d =
            ham_al(fd, std::chrono::duration_cast<std::chrono::milliseconds>(bitis - Saat::now()));
        if (d && *d == metinden(beklenen)) return true;
    }
    return false;
}

void ham_gonder(int fd, std::string_view veri, const udp::endpoint& hedef) {
    // ASSERT_EQ returns from this helper only; the calling test goes on with its failure recorded.
    ASSERT_EQ(::sendto(fd, veri.data(), veri.size(), 0, hedef.data(), hedef.size()),
              static_cast<ssize_t>(veri.size()));
}

// Sets an environment variable for one scope.
class OrtamDegiskeni {
  public:
    // Keeps the pointer, not a copy, so `ad` must outlive the object; a string literal does. The
    // destructor removes the variable rather than restoring an earlier value.
    OrtamDegiskeni(const char* ad, const char* deger) : ad_(ad) { ::setenv(ad, deger, 1); }
    ~OrtamDegiskeni() { ::unsetenv(ad_); }

  private:
    const char* ad_;
};

std::size_t say(const std::vector<sinyal_test::Alinan>& alinanlar, Isaret isaret) {
    std::size_t adet = 0;
    for (const auto& a : alinanlar) adet += delme_coz(a.veri, belirtec) == isaret;
    return adet;
}

std::size_t baglanma_sayisi(const std::vector<sinyal_test::Alinan>& alinanlar) {
    std::size_t adet = 0;
    for (const auto& a : alinanlar) adet += baglanma_coz(a.veri).has_value();
    return adet;
}

// Each wrong acknowledgement must leave the procedure still binding, which shows as a further
// binding datagram. The first gap covers a foreign token and a 13-byte acknowledgement, the second
// a correct one from another port; only the third binding gets the proper answer.
TEST_F(AktariciYordami, YanlisOnaylarYoksayilirBaglanmaTekrarlanir) {
    auto y = calistirici.yurutucu();
    auto aktarici = yerel_soket(y);
    auto baska = yerel_soket(y);
    auto sonuc_f = calistirici.baslat(
        [a = aktarici.local_endpoint()] { return aktarici_soketi(a, belirtec, Rol::Host); });
    auto betik_f = calistirici.baslat([&]() -> asio::awaitable<std::vector<Saat::time_point>> {
        std::vector<Saat::time_point> zamanlar;
        const auto onay = onay_datagrami(belirtec);
        Baytlar uzun_onay(onay.begin(), onay.end());
        uzun_onay.push_back(0);

        auto b = co_await bekle_ki(aktarici, 2s, baglanma_mi);
        zamanlar.push_back(Saat::now());
        co_await gonder(aktarici, onay_datagrami(belirtec + 1), b->kaynak);
        co_await gonder(aktarici, uzun_onay, b->kaynak);
        b = co_await bekle_ki(aktarici, 2s, baglanma_mi);
        zamanlar.push_back(Saat::now());
        co_await gonder(baska, onay, b->kaynak);  // right bytes, wrong sender
        b = co_await bekle_ki(aktarici, 2s, baglanma_mi);
        zamanlar.push_back(Saat::now());
        co_await gonder(aktarici, onay, b->kaynak);
        co_return zamanlar;
    });
    auto zamanlar = betik_f.get();
    SoketTanimlayici soket = sonuc_f.get();
    ASSERT_EQ(zamanlar.size(), 3u);
    for (std::size_t i = 1; i < zamanlar.size(); ++i) {
        // Resent on its timer, not at once; the upper bound only says it was
        // resent at all, with slack for a loaded machine.
        EXPECT_GE(zamanlar[i] - zamanlar[i - 1], 200ms);
        EXPECT_LE(zamanlar[i] - zamanlar[i - 1], 1500ms);
    }
    ASSERT_TRUE(soket.acik_mi());
    EXPECT_TRUE(::fcntl(soket.tanimlayici(), F_GETFL) & O_NONBLOCK);
    auto yerel = yerel_adres(soket.tanimlayici());
    // An IPv4 relay gets an IPv4 wildcard socket with a port picked by the kernel; the IPv6 case
    // has its own test below.
    EXPECT_EQ(yerel.address(), asio::ip::address_v4::any());
    EXPECT_NE(yerel.port(), 0);
}

TEST_F(AktariciYordami, YanitsizAktariciSureSonundaHataVerir) {
    auto aktarici = yerel_soket(calistirici.yurutucu());
    DelikSureleri sureler;
    // At 50 ms a step, sends at 0, 50 and so on up to 250 or 300 ms make six or seven bindings,
    // which the limits 4 to 8 below bracket with some slack.
    sureler.baglanma_siniri = 300ms;
    sureler.baglanma_tekrari = 50ms;
    const auto baslangic = Saat::now();
    auto f = calistirici.baslat([a = aktarici.local_endpoint(), sureler] {
        return aktarici_soketi(a, belirtec, Rol::Goruntuleyici, sureler);
    });
    try {
        f.get();
        FAIL() << "hata bekleniyordu";
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.mesaj(), "aktarıcıya bağlanılamadı (UDP " +
                                 std::to_string(aktarici.local_endpoint().port()) +
                                 " kapalı olabilir)");
    }
    EXPECT_GE(Saat::now() - baslangic, 300ms);
    // Nobody read this socket during the run, so the bindings are still queued. Without
    // non-blocking mode the loop would hang on the empty queue instead of ending with an error.
    aktarici.non_blocking(true);
    int baglanmalar = 0;
    std::array<uint8_t, 64> t;
    std::error_code hata;
    while (aktarici.receive(asio::buffer(t), 0, hata) > 0 && !hata) ++baglanmalar;
    EXPECT_GE(baglanmalar, 4);
    EXPECT_LE(baglanmalar, 8);
}

TEST_F(AktariciYordami, VazgecilinceSoketKapanir) {
    auto aktarici = yerel_soket(calistirici.yurutucu());
    // Taken after the relay's socket is open, so that socket is part of both counts and cannot
    // hide or fake a leak.
    const int once = acik_tanimlayicilar();
    auto f = calistirici.baslat([a = aktarici.local_endpoint()]() -> asio::awaitable<bool> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer t(co_await asio::this_coro::executor, 100ms);
        // No acknowledgement comes, so the timer wins at 100 ms and `||` cancels the procedure. It
        // also waits for the cancelled side to complete, so the second descriptor count is taken
        // after the procedure has ended.
        auto sonuc = co_await (aktarici_ve_delik(a, belirtec, Rol::Host) ||
                               t.async_wait(asio::use_awaitable));
        co_return sonuc.index() == 1;
    });
    EXPECT_TRUE(f.get());
    EXPECT_EQ(acik_tanimlayicilar(), once);
}

TEST_F(AktariciYordami, IkiTarafDogrudanYoluBulur) {
    sinyal_test::TestAktarici aktarici(calistirici.yurutucu(),
                                       udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Both sides have to run at once, because each one's result depends on the other's datagrams;
    // calling get() on the first before starting the second would leave it without a peer.
    auto host_f = calistirici.baslat(
        [a = aktarici.adres()] { return aktarici_ve_delik(a, belirtec, Rol::Host); });
    auto izleyen_f = calistirici.baslat(
        [a = aktarici.adres()] { return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici); });
    auto host = host_f.get();
    auto izleyen = izleyen_f.get();
    // The host reports no address even on the direct path; the choice is the viewer's, and only
    // its result carries karsi.
    EXPECT_FALSE(host.karsi);
    ASSERT_TRUE(izleyen.karsi);
    // Ports alone are compared, because the host's socket is bound to the wildcard address and
    // getsockname does not show loopback.
    EXPECT_EQ(izleyen.karsi->port(), yerel_adres(host.soket.tanimlayici()).port());
    EXPECT_EQ(say(aktarici.alinanlar(), Isaret::Kal), 0u);

    ham_gonder(izleyen.soket.tanimlayici(), "dogrudan", *izleyen.karsi);
    EXPECT_TRUE(ham_bekle(host.soket.tanimlayici(), "dogrudan", 1s));
    // The payload arrived, yet the relay forwarded nothing, so it went straight from socket to
    // socket.
    EXPECT_EQ(aktarici.aktarilan(), 0u);
}

TEST_F(AktariciYordami, DelikYokIkenAktariciKullanilir) {
    // Declared first, so it is destroyed last and stays set until both procedures have returned.
    OrtamDegiskeni delik_yok("MOVRA_DELIK_YOK", "");
    sinyal_test::TestAktarici aktarici(calistirici.yurutucu(),
                                       udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto host_f = calistirici.baslat(
        [a = aktarici.adres()] { return aktarici_ve_delik(a, belirtec, Rol::Host); });
    auto izleyen_f = calistirici.baslat(
        [a = aktarici.adres()] { return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici); });
    auto host = host_f.get();
    auto izleyen = izleyen_f.get();
    EXPECT_FALSE(host.karsi);
    EXPECT_FALSE(izleyen.karsi);
    // The relay must have received bindings alone from both sides; a marker would mean punching
    // was tried.
    for (const auto& a : aktarici.alinanlar()) EXPECT_TRUE(baglanma_coz(a.veri)) << "delme yapıldı";

    ham_gonder(izleyen.soket.tanimlayici(), "aktarici uzerinden", aktarici.adres());
    EXPECT_TRUE(ham_bekle(host.soket.tanimlayici(), "aktarici uzerinden", 1s));
    EXPECT_EQ(aktarici.aktarilan(), 1u);
}

TEST_F(AktariciYordami, KarsiAdresiGelmeyenIzleyenAktaricidaKalir) {
    sinyal_test::TestAktarici aktarici(calistirici.yurutucu(),
                                       udp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                                       {.onayla = true, .karsi_bildir = false});
    const auto baslangic = Saat::now();
    auto izleyen = calistirici
                       .baslat([a = aktarici.adres()] {
                           return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici);
                       })
                       .get();
    const auto gecen = Saat::now() - baslangic;
    EXPECT_FALSE(izleyen.karsi);
    // The viewer waits for an announcement before it gives up, so it must not return sooner. With
    // 200 ms between bindings, sends at 0, 200, 400, 600 and perhaps 800 ms give four or five,
    // inside the 4 to 6 below.
    EXPECT_GE(gecen, 800ms);
    EXPECT_LT(gecen, 3s);  // slack for a loaded machine
    auto alinanlar = aktarici.alinanlar();
    // Without a peer address nothing is punched and no marker is sent.
    EXPECT_EQ(alinanlar.size(), baglanma_sayisi(alinanlar));
    const std::size_t baglanmalar = baglanma_sayisi(alinanlar);
    // One binding, then one more after each 200 ms of silence.
    EXPECT_GE(baglanmalar, 4u);
    EXPECT_LE(baglanmalar, 6u);
}

// A scripted relay R announces P as the host's peer; Q is a stranger.
TEST_F(AktariciYordami, HostYalnizKarsiyaYanitVerirKararlaDoner) {
    auto y = calistirici.yurutucu();
    auto r = yerel_soket(y);
    auto p = yerel_soket(y);
    auto q = yerel_soket(y);
    const auto baslangic = Saat::now();
    auto host_f = calistirici.baslat(
        [a = r.local_endpoint()] { return aktarici_ve_delik(a, belirtec, Rol::Host); });
    struct Gozlem {
        bool yoklandi = false, yabanciya_yanit = false, karsiya_yanit = false;
    };
    auto betik_f = calistirici.baslat([&]() -> asio::awaitable<Gozlem> {
        Gozlem g;
        auto b = co_await bekle_ki(r, 2s, baglanma_mi);
        const auto karsi = karsi_datagrami(belirtec, p.local_endpoint());
        co_await gonder(r, onay_datagrami(belirtec), b->kaynak);
        co_await gonder(r, karsi, b->kaynak);
        // Where P and Q reach the host: loopback, with the port its binding came from.
        const udp::endpoint host(asio::ip::make_address("127.0.0.1"), b->kaynak.port());
        // A probe at P proves that the host has taken in the announcement, so it already knows its
        // peer when the stranger's probe arrives. Without this step a missing answer to Q would
        // prove little.
        g.yoklandi = (co_await bekle_ki(p, 500ms, delme_mi(Isaret::Yoklama))).has_value();
        co_await gonder(q, delme_datagrami(belirtec, Isaret::Yoklama), host);
        g.yabanciya_yanit = (co_await bekle_ki(q, 150ms, delme_mi(Isaret::Yanit))).has_value();
        co_await gonder(p, delme_datagrami(belirtec, Isaret::Yoklama), host);
        g.karsiya_yanit = (co_await bekle_ki(p, 300ms, delme_mi(Isaret::Yanit))).has_value();
        // The decision comes from Q, whose probe got no answer: for ending the wait the token is
        // enough, whatever the sender's address.
        co_await gonder(q, delme_datagrami(belirtec, Isaret::Kal), host);
        co_return g;
    });
    auto g = betik_f.get();
    auto host = host_f.get();
    EXPECT_TRUE(g.yoklandi);
    EXPECT_FALSE(g.yabanciya_yanit);
    EXPECT_TRUE(g.karsiya_yanit);
    EXPECT_FALSE(host.karsi);
    // The one wait expected to run in full is the 150 ms of silence at Q, so 1 s tells a host that
    // returns on the decision from one that keeps waiting.
    EXPECT_LT(Saat::now() - baslangic, 1s) << "host, karar gelince beklemeden dönmeli";
}

TEST_F(AktariciYordami, YanitAlanIzleyenUcTamamGonderir) {
    auto y = calistirici.yurutucu();
    auto r = yerel_soket(y);
    auto p = yerel_soket(y);
    auto izleyen_f = calistirici.baslat(
        [a = r.local_endpoint()] { return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici); });
    auto betik_f = calistirici.baslat([&]() -> asio::awaitable<int> {
        auto b = co_await bekle_ki(r, 2s, baglanma_mi);
        const auto karsi = karsi_datagrami(belirtec, p.local_endpoint());
        co_await gonder(r, onay_datagrami(belirtec), b->kaynak);
        co_await gonder(r, karsi, b->kaynak);
        auto yoklama = co_await bekle_ki(p, 500ms, delme_mi(Isaret::Yoklama));
        // -1 keeps a viewer that did not probe apart from one that probed but sent no Tamam, which
        // gives 0.
        if (!yoklama) co_return -1;
        co_await gonder(p, delme_datagrami(belirtec, Isaret::Yanit), yoklama->kaynak);
        // Each Tamam starts a new 300 ms window, so the count ends at the first silence. Probes
        // still queued at P are skipped by the predicate.
        int tamam = 0;
        while (co_await bekle_ki(p, 300ms, delme_mi(Isaret::Tamam))) ++tamam;
        co_return tamam;
    });
    EXPECT_EQ(betik_f.get(), 3);
    auto izleyen = izleyen_f.get();
    ASSERT_TRUE(izleyen.karsi);
    EXPECT_EQ(*izleyen.karsi, p.local_endpoint());
}

TEST_F(AktariciYordami, YanitAlmayanIzleyenUcKalGonderir) {
    auto y = calistirici.yurutucu();
    auto r = yerel_soket(y);
    auto p = yerel_soket(y);  // never answers
    auto izleyen_f = calistirici.baslat(
        [a = r.local_endpoint()] { return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici); });
    auto betik_f = calistirici.baslat([&]() -> asio::awaitable<int> {
        auto b = co_await bekle_ki(r, 2s, baglanma_mi);
        const auto karsi = karsi_datagrami(belirtec, p.local_endpoint());
        co_await gonder(r, onay_datagrami(belirtec), b->kaynak);
        co_await gonder(r, karsi, b->kaynak);
        // The markers come after about 1 s of unanswered probes, back to back.
        const auto ilk = co_await bekle_ki(r, 1500ms, delme_mi(Isaret::Kal));
        // The wait is on R, since the viewer sends Kal by way of the relay when P stays silent;
        // 1500 ms leaves about half a second beyond the probing time. The first marker is counted
        // here, the others in the loop.
        if (!ilk) co_return 0;
        int kal = 1;
        while (co_await bekle_ki(r, 100ms, delme_mi(Isaret::Kal))) ++kal;
        co_return kal;
    });
    auto izleyen = izleyen_f.get();
    EXPECT_FALSE(izleyen.karsi);
    EXPECT_EQ(betik_f.get(), 3);
}

TEST_F(AktariciYordami, Ipv6AktariciIcinIpv6JokerAdres) {
    // Optional, so that a failed bind on a machine without IPv6 loopback can be caught inside the
    // try block while a working relay outlives it.
    std::optional<sinyal_test::TestAktarici> aktarici;
    try {
        aktarici.emplace(calistirici.yurutucu(), udp::endpoint(asio::ip::make_address("::1"), 0));
    } catch (const std::system_error&) {
        GTEST_SKIP() << "IPv6 geri döngü adresi yok";
    }
    auto soket =
        calistirici
            .baslat([a = aktarici->adres()] { return aktarici_soketi(a, belirtec, Rol::Host); })
            .get();
    auto yerel = yerel_adres(soket.tanimlayici());
    EXPECT_EQ(yerel.address(), asio::ip::address_v6::any());
}

// A relay on IPv6 that announces the peer by its IPv4 address: both sides
// probe, answer and decide through the IPv4-mapped form of that address.
TEST_F(AktariciYordami, Ipv6AktariciIpv4KarsiyiEslenmisBicimdeKullanir) {
    auto y = calistirici.yurutucu();
    std::optional<udp::socket> r;
    try {
        r.emplace(y, udp::endpoint(asio::ip::make_address("::1"), 0));
    } catch (const std::system_error&) {
        GTEST_SKIP() << "IPv6 geri döngü adresi yok";
    }
    auto p = yerel_soket(y);
    const udp::endpoint p_v4 = p.local_endpoint();
    // This is P's IPv4 address behind the ::ffff: prefix, with the same port. The procedure's
    // socket is IPv6 here, so it has to address an IPv4 peer in this form, while P itself sees
    // plain IPv4 addresses.
    const udp::endpoint p_eslenmis(
        asio::ip::make_address_v6(asio::ip::v4_mapped, p_v4.address().to_v4()), p_v4.port());

    // Binds the side, announces P as IPv4; returns where P hears it from.
    auto duyur = [&]() -> asio::awaitable<udp::endpoint> {
        auto b = co_await bekle_ki(*r, 2s, baglanma_mi);
        const auto karsi = karsi_datagrami(belirtec, p_v4);
        co_await gonder(*r, onay_datagrami(belirtec), b->kaynak);
        co_await gonder(*r, karsi, b->kaynak);
        co_return udp::endpoint(asio::ip::make_address("127.0.0.1"), b->kaynak.port());
    };

    // The viewer: P answers its probe; it takes the direct path and tells
    // P so three times.
    auto izleyen_f = calistirici.baslat(
        [a = r->local_endpoint()] { return aktarici_ve_delik(a, belirtec, Rol::Goruntuleyici); });
    auto izleyen_betigi = calistirici.baslat([&]() -> asio::awaitable<int> {
        // The returned address is not needed: the probe's own source tells P where to answer.
        co_await duyur();
        auto yoklama = co_await bekle_ki(p, 500ms, delme_mi(Isaret::Yoklama));
        if (!yoklama) co_return -1;
        co_await gonder(p, delme_datagrami(belirtec, Isaret::Yanit), yoklama->kaynak);
        int tamam = 0;
        while (co_await bekle_ki(p, 300ms, delme_mi(Isaret::Tamam))) ++tamam;
        co_return tamam;
    });
    // Waits for the viewer's script to end before the host starts, because both rounds read from
    // the same r and p and would take each other's datagrams.
    EXPECT_EQ(izleyen_betigi.get(), 3);
    auto izleyen = izleyen_f.get();
    ASSERT_TRUE(izleyen.karsi);
    // The result keeps the mapped form, ready to be used on the viewer's IPv6 socket; comparing it
    // with p_v4 would fail.
    EXPECT_EQ(*izleyen.karsi, p_eslenmis);

    // The host: it answers P's probe and returns on P's decision.
    auto host_f = calistirici.baslat(
        [a = r->local_endpoint()] { return aktarici_ve_delik(a, belirtec, Rol::Host); });
    auto host_betigi = calistirici.baslat([&]() -> asio::awaitable<bool> {
        const udp::endpoint host = co_await duyur();
        co_await gonder(p, delme_datagrami(belirtec, Isaret::Yoklama), host);
        // P was announced to the host, so the host's own probes may arrive first; the predicate
        // drops them.
        const bool yanit = (co_await bekle_ki(p, 1s, delme_mi(Isaret::Yanit))).has_value();
        // Sent even when no answer came, so the host is released and the test fails on the result
        // instead of waiting longer.
        co_await gonder(p, delme_datagrami(belirtec, Isaret::Tamam), host);
        co_return yanit;
    });
    EXPECT_TRUE(host_betigi.get());
    EXPECT_FALSE(host_f.get().karsi);
}

}  // namespace
