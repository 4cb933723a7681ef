// etiket: sinyal
#include "cekirdek/sinyal.h"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/tasima.h"
#include "sinyal_ag.h"
#include "sinyal_sunucusu.h"

namespace {

using namespace cekirdek::sinyal;
using namespace std::chrono_literals;
using asio::ip::udp;
using Baytlar = std::vector<uint8_t>;
namespace mesaj = cekirdek::mesaj;

// Byte i holds the value i, so a shifted, swapped or dropped key byte shows up in a comparison.
// The expected wire bytes and debug texts below spell out 0 to 31 by hand and so rely on a 32-byte
// key.
AcikAnahtar ardisik_anahtar() {
    AcikAnahtar a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    return a;
}

// Builds "[0, 1, ..., 31]", the debug form of ardisik_anahtar(). The separator goes in front of
// each number except the first.
std::string anahtar_metni() {
    std::string s = "[";
    for (int i = 0; i < 32; ++i) s += (i ? ", " : "") + std::to_string(i);
    return s + "]";
}

// ---- Messages: wire bytes and debug forms ----

TEST(SinyalMesaj, AltinBaytlar) {
    struct Ornek {
        const char* ad;
        Sinyal sinyal;
        Baytlar baytlar;
    };
    // Tag 0x00, then the 32 key bytes with no length in front because their size is fixed. The
    // signature and the two texts vary in size, so each starts with its length: 2, 1 and 3.
    Baytlar kayit{0x00};
    for (int i = 0; i < 32; ++i) kayit.push_back(static_cast<uint8_t>(i));
    kayit.insert(kayit.end(), {0x02, 0xAA, 0xBB, 0x01, 'x', 0x03, '1', '.', '0'});
    // After the key and the length-prefixed "Ali" comes the port as a varint, low seven bits
    // first: 7171 = 56 * 128 + 3, so 0x83 (3 with the continuation bit) and then 0x38 (56).
    Baytlar bulundu{0x04, 0x05};
    for (int i = 0; i < 32; ++i) bulundu.push_back(static_cast<uint8_t>(i));
    bulundu.insert(bulundu.end(), {0x03, 'A', 'l', 'i', 0x83, 0x38});
    // The first byte is the message's tag, 0 to 8 in this order. Numbers are varints: 300 = 2 *
    // 128 + 44 becomes 0xAC 0x02, while 5 fits in one byte. Lists start with their element count,
    // and each boolean takes one byte.
    const Ornek durumlar[] = {
        {"Kayit", Kayit{ardisik_anahtar(), {0xAA, 0xBB}, "x", "1.0"}, kayit},
        {"Kayitli", Kayitli{123456789, 7171}, {0x01, 0x95, 0x9A, 0xEF, 0x3A, 0x83, 0x38}},
        {"Gelen", Gelen{300}, {0x02, 0xAC, 0x02}},
        {"Bul", Bul{123456789}, {0x03, 0x95, 0x9A, 0xEF, 0x3A}},
        {"Bulundu", Bulundu{5, ardisik_anahtar(), "Ali", 7171}, bulundu},
        {"Yok", Yok{"yok"}, {0x05, 0x03, 'y', 'o', 'k'}},
        {"Hata", Hata{""}, {0x06, 0x00}},
        {"Durum", Durum{{1, 128}}, {0x07, 0x02, 0x01, 0x80, 0x01}},
        {"Durumlar", Durumlar{{true, false}}, {0x08, 0x02, 0x01, 0x00}},
    };
    // Both directions are compared with fixed bytes. A plain round trip would still pass if
    // encoder and decoder changed the format in the same way.
    for (const auto& d : durumlar) {
        EXPECT_EQ(mesaj::kodla(d.sinyal), d.baytlar) << d.ad;
        EXPECT_EQ(mesaj::coz<Sinyal>(d.baytlar), d.sinyal) << d.ad;
    }
}

TEST(SinyalMesaj, BozukGovdelerReddedilir) {
    struct Ornek {
        const char* ad;
        Baytlar baytlar;
    };
    // Each body breaks one rule: 9 is the first tag past the last message, and 0xC8 0x01 is tag
    // 200 as a two-byte varint. A boolean may not be 2, 0x9A still announces another byte, two key
    // bytes are not 32, 0xFF cannot occur in UTF-8, and a count of 5 is followed by one number.
    const Ornek durumlar[] = {
        {"etiket 9", {0x09}},
        {"etiket 200", {0xC8, 0x01}},
        {"boş", {}},
        {"bozuk mantıksal", {0x08, 0x01, 0x02}},
        {"kısa Bul", {0x03, 0x95, 0x9A}},
        {"kısa anahtar", {0x00, 0x01, 0x02}},
        {"bozuk UTF-8", {0x05, 0x01, 0xFF}},
        {"eksik sayılar", {0x07, 0x05, 0x01}},
    };
    for (const auto& d : durumlar)
        EXPECT_THROW(mesaj::coz<Sinyal>(d.baytlar), cekirdek::Hata) << d.ad;
}

TEST(SinyalMesaj, HataAyiklamaBicimi) {
    struct Ornek {
        Sinyal sinyal;
        std::string beklenen;
    };
    const Ornek durumlar[] = {
        {Kayitli{123456789, 7171}, "Kayitli { numara: 123456789, aktarici: 7171 }"},
        {Kayit{ardisik_anahtar(), {1, 255}, "Ali", "1.0"},
         "Kayit { acik: " + anahtar_metni() + ", imza: [1, 255], ad: \"Ali\", surum: \"1.0\" }"},
        {Gelen{18446744073709551615u}, "Gelen { belirtec: 18446744073709551615 }"},
        {Bul{1}, "Bul { numara: 1 }"},
        {Bulundu{5, ardisik_anahtar(), "", 7171},
         "Bulundu { belirtec: 5, acik: " + anahtar_metni() + ", ad: \"\", aktarici: 7171 }"},
        {Yok{"bulunamadı"}, "Yok(\"bulunamadı\")"},
        {Hata{"a\"b\\c\nd\te\x01"}, "Hata(\"a\\\"b\\\\c\\nd\\te\\u{1}\")"},
        {Durum{{}}, "Durum { numaralar: [] }"},
        {Durum{{1, 2}}, "Durum { numaralar: [1, 2] }"},
        {Durumlar{{true, false}}, "Durumlar([true, false])"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(metin(d.sinyal), d.beklenen);
}

// ---- Server address ----

TEST(SinyalAdres, SoketAdresiCozumu) {
    struct Ornek {
        const char* metin;
        std::optional<udp::endpoint> beklenen;
    };
    // Accepted texts need a literal IP address and a port, with IPv6 in brackets. "::1:7170" is
    // refused because the port cannot be told from the address, 65536 is one past the largest
    // port, and a host name gives no value here instead of being looked up.
    const Ornek durumlar[] = {
        {"1.2.3.4:9000", udp::endpoint(asio::ip::make_address("1.2.3.4"), 9000)},
        {"[::1]:7170", udp::endpoint(asio::ip::make_address("::1"), 7170)},
        {"1.2.3.4", std::nullopt},
        {"::1", std::nullopt},
        {"1.2.3.4:65536", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {"::1:7170", std::nullopt},
        {"ornek.test:7170", std::nullopt},
    };
    for (const auto& d : durumlar) EXPECT_EQ(soket_adresi_coz(d.metin), d.beklenen) << d.metin;
}

TEST(SinyalAdres, Ipv4Once) {
    const udp::endpoint v6(asio::ip::make_address("::1"), 1);
    const udp::endpoint v4a(asio::ip::make_address("10.0.0.1"), 1);
    const udp::endpoint v4b(asio::ip::make_address("10.0.0.2"), 1);
    // The first IPv4 entry wins although an IPv6 one stands before it, and among IPv4 entries the
    // list order decides. IPv6 is the fallback, and an empty list gives no value.
    EXPECT_EQ(adres_sec({v6, v4a, v4b}), v4a);
    EXPECT_EQ(adres_sec({v6}), v6);
    EXPECT_EQ(adres_sec({}), std::nullopt);
}

// The resolver runs inside a namespace with only loopback, so a name that
// misses the hosts file cannot send a query off the machine.
TEST(SinyalAdres, SunucuCozumu) {
    // With zero members only the bridge namespace is made. The object is still needed for its
    // unique name prefix and because its destructor deletes the extra namespace requested below.
    sinyal_test::KopruluAg ag(0, 73);
    AG_GEREKLI(ag);
    auto alan = ag.yalniz_alan();
    if (!alan) GTEST_SKIP() << "ağ alanı kurulamadı";
    // Declared after ag, so it is destroyed first: its thread has been joined by the time the
    // namespaces are deleted.
    sinyal_test::Calistirici c(*alan);
    // get() blocks until the coroutine ends and rethrows its exception here, which is what lets
    // EXPECT_THROW see a failed resolution.
    auto coz = [&](std::string metin) {
        return c.baslat([metin] { return sunucu_coz(metin); }).get();
    };
    // Without a port in the text, 7170 is filled in; a port that is given wins, also after a host
    // name. A bare "::1" is an error, not an address with the default port.
    EXPECT_EQ(coz("1.2.3.4"), udp::endpoint(asio::ip::make_address("1.2.3.4"), 7170));
    EXPECT_EQ(coz("1.2.3.4:9000"), udp::endpoint(asio::ip::make_address("1.2.3.4"), 9000));
    EXPECT_EQ(coz("[::1]:7170"), udp::endpoint(asio::ip::make_address("::1"), 7170));
    EXPECT_EQ(coz("localhost"), udp::endpoint(asio::ip::make_address("127.0.0.1"), 7170));
    EXPECT_EQ(coz("localhost:9000"), udp::endpoint(asio::ip::make_address("127.0.0.1"), 9000));
    EXPECT_THROW(coz("::1"), cekirdek::Hata);
    EXPECT_THROW(coz("olmayan-ad.test"), cekirdek::Hata);
}

// ---- Exchanges with the test server on loopback ----

using Saat = std::chrono::steady_clock;
using sinyal_test::Davranis;
using sinyal_test::TestSinyalSunucusu;

// Port 0 lets the system pick a free port, so the real address has to be read back from the bound
// object.
const udp::endpoint yerel_joker(asio::ip::make_address("127.0.0.1"), 0);

// The error text of an awaited operation that must fail.
template <class F>
std::string hata_metni(std::future<F> f) {
    try {
        // Blocks until the operation has ended, then rethrows its exception on the calling thread.
        f.get();
    } catch (const cekirdek::Hata& h) {
        return h.mesaj();
    } catch (const std::exception& e) {
        // The prefix keeps an exception of another type from matching an expected text, even if
        // its message is the same.
        return std::string("başka tür hata: ") + e.what();
    }
    // Success comes back as a text too, so the caller's comparison fails and shows what happened.
    return "hata yok";
}

// Polls `kosul` for up to `sure`.
template <class K>
bool sonunda(K kosul, std::chrono::milliseconds sure = 30s) {
    auto bitis = Saat::now() + sure;
    while (Saat::now() < bitis) {
        if (kosul()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check, for a condition that became true during the final sleep. It also means the
    // condition is tested at least once when the time allowed is zero.
    return kosul();
}

// Server and client each run on a thread of their own, so the test thread can block on futures
// while both make progress. Servers are locals of the test body and therefore go before these
// runtimes, which their destructor needs running.
class SinyalDegisimi : public ::testing::Test {
  protected:
    // Builds the server on its runtime's thread and waits for it. The result must be destroyed
    // from another thread while sunucu_c still runs: the destructor posts work there and waits, so
    // on that same thread it would block forever.
    std::unique_ptr<TestSinyalSunucusu> sunucu_kur(Davranis d = Davranis::Olagan) {
        return sunucu_c.yap([&] {
            return std::make_unique<TestSinyalSunucusu>(sunucu_c.yurutucu(), yerel_joker, d);
        });
    }

    sinyal_test::Calistirici sunucu_c;
    sinyal_test::Calistirici istemci_c;
    // Short waits for the cases that must run out; generous ones where the
    // server does answer, so a loaded machine cannot turn an answer into a
    // time-out.
    const SinyalSureleri kisa{.baglanma = 500ms, .yanit = 300ms};
    // The silent-server case has to sit out the whole yanit twice, once per query, so raising it
    // lengthens that test by double the amount.
    const SinyalSureleri cevapli{.baglanma = 10s, .yanit = 2s};
};

// Written by the registration's callback and read by the test thread, hence the lock around each
// access to liste. It is held through a shared_ptr because the callback may outlive the test body
// when an ASSERT returns early.
struct Gelenler {
    std::mutex kilit;
    std::vector<std::pair<uint64_t, udp::endpoint>> liste;
};

TEST_F(SinyalDegisimi, KayitBulVeDurum) {
    auto sunucu = sunucu_kur();
    const auto adres = sunucu->adres();
    auto kimlik = cekirdek::kimlik::Kimlik::yeni();
    std::promise<Kayitli> kayitli_p;
    auto gelenler = std::make_shared<Gelenler>();
    auto kayit_f = istemci_c.baslat([&, gelenler] {
        return host_kaydi(
            adres, KayitBilgisi{kimlik, "Ofis", "1.0"},
            [&](const Kayitli& k) { kayitli_p.set_value(k); },
            [gelenler](uint64_t b, udp::endpoint a) {
                std::lock_guard k(gelenler->kilit);
                gelenler->liste.emplace_back(b, a);
            });
    });
    // Taking the future after the coroutine has started is fine: the promise keeps a value that
    // was set earlier.
    auto kayitli_f = kayitli_p.get_future();
    // A bounded wait makes a registration that never completes fail the test instead of hanging
    // it.
    ASSERT_EQ(kayitli_f.wait_for(30s), std::future_status::ready);
    const Kayitli kayitli = kayitli_f.get();
    EXPECT_EQ(kayitli.numara, 100000001u);
    // The relay binds to port 0 on the server's address, so the expected port has to come from the
    // running server.
    EXPECT_EQ(kayitli.aktarici, sunucu->aktarici().adres().port());

    auto bulundu = istemci_c.baslat([&] { return bul(adres, kayitli.numara); }).get();
    EXPECT_EQ(bulundu.acik, kimlik->acik());
    EXPECT_EQ(bulundu.ad, "Ofis");
    EXPECT_EQ(bulundu.aktarici, kayitli.aktarici);
    // The lookup's answer and the host's notice travel on different connections, so bul() may
    // return before the notice has arrived. Hence the polling.
    ASSERT_TRUE(sonunda([&] {
        std::lock_guard k(gelenler->kilit);
        return !gelenler->liste.empty();
    }));
    {
        std::lock_guard k(gelenler->kilit);
        // Both sides must hold the same token, since the relay pairs them by it. The address the
        // host sees is the server's IP address with the relay's port.
        EXPECT_EQ(gelenler->liste[0].first, bulundu.belirtec);
        EXPECT_EQ(gelenler->liste[0].second, udp::endpoint(adres.address(), kayitli.aktarici));
    }

    auto bayraklar = istemci_c.baslat([&] {
                                  return durumlar(adres, {999999999, kayitli.numara});
                              })
                         .get();
    // The flags follow the order of the numbers asked for: the unknown 999999999 first, then the
    // registered one.
    EXPECT_EQ(bayraklar, (std::vector<bool>{false, true}));

    EXPECT_EQ(hata_metni(istemci_c.baslat([&] { return bul(adres, 999999999); })),
              "Bu numarada çevrimiçi bilgisayar yok");
    // Each answered exchange ends with code 0 and "tamam".
    EXPECT_TRUE(sonunda([&] { return sunucu->kapanis_nedenleri().size() == 3; }));
    // The three closed connections are the successful lookup, the presence query and the failed
    // lookup; a "not found" answer still counts as a completed exchange. The registration's
    // connection is open and so not in the list.
    for (const auto& n : sunucu->kapanis_nedenleri()) EXPECT_EQ(n, "tamam");
    EXPECT_EQ(kayit_f.wait_for(0s), std::future_status::timeout) << "kayıt açık kalmalı";

    // The registration ends, with an error, when the server goes away.
    sunucu.reset();
    // Waits first, so that get() below cannot block without limit if the registration fails to
    // notice the closed server.
    ASSERT_EQ(kayit_f.wait_for(30s), std::future_status::ready);
    EXPECT_THROW(kayit_f.get(), cekirdek::Hata);
}

TEST_F(SinyalDegisimi, SunucununOlaganDisiYanitlari) {
    struct Ornek {
        Davranis davranis;
        std::string bul_metni;
        std::string durum_metni;
    };
    // An unexpected reply is reported with its debug form, so this text also depends on the format
    // checked in HataAyiklamaBicimi.
    const std::string beklenmeyen = "beklenmeyen yanıt: Kayitli { numara: 1, aktarici: 2 }";
    // The same reply can mean different things to the two queries. Yok is a proper answer to a
    // lookup, whose error is then the server's own text, but a presence query has no use for it
    // and reports it as unexpected. Hata passes its text through in both.
    const Ornek ornekler[] = {
        {Davranis::Yok, "bilgisayar bulunamadı",
         "beklenmeyen yanıt: Yok(\"bilgisayar bulunamadı\")"},
        {Davranis::Hata, "sunucu bakımda", "sunucu bakımda"},
        {Davranis::Beklenmeyen, beklenmeyen, beklenmeyen},
        {Davranis::Sessiz, "sunucu yanıt vermedi", "sunucu yanıt vermedi"},
    };
    for (const auto& o : ornekler) {
        // Behaviour is fixed when a server is built, so each case gets a new one, which is closed
        // at the end of its iteration.
        auto sunucu = sunucu_kur(o.davranis);
        const auto adres = sunucu->adres();
        const auto baslangic = Saat::now();
        EXPECT_EQ(hata_metni(istemci_c.baslat([&] { return bul(adres, 123456789, cevapli); })),
                  o.bul_metni);
        if (o.davranis == Davranis::Sessiz) {
            // Shows that the reply time really ran out and that the call did not fail early for
            // another reason. The clock started before connecting, so just a lower bound can be
            // checked.
            EXPECT_GE(Saat::now() - baslangic, cevapli.yanit);
        }
        EXPECT_EQ(hata_metni(istemci_c.baslat([&] { return durumlar(adres, {1}, cevapli); })),
                  o.durum_metni);
    }
}

// In this mode the server answers Hata before it looks at the signature. The registration must end
// with that text rather than stay open waiting for notices.
TEST_F(SinyalDegisimi, KayitHatasiSunucununMetniyleBiter) {
    auto sunucu = sunucu_kur(Davranis::Hata);
    const auto adres = sunucu->adres();
    auto f = istemci_c.baslat([&] {
        return host_kaydi(
            adres, KayitBilgisi{cekirdek::kimlik::Kimlik::yeni(), "x", "1"}, [](const Kayitli&) {},
            [](uint64_t, udp::endpoint) {});
    });
    EXPECT_EQ(hata_metni(std::move(f)), "sunucu bakımda");
}

TEST_F(SinyalDegisimi, DinleyenYoksaUlasilamadi) {
    // A bound socket that never answers: the handshake simply gets nowhere.
    auto sessiz = istemci_c.yap(
        [&] { return std::make_shared<udp::socket>(istemci_c.yurutucu(), yerel_joker); });
    // Holding the port open matters: for a closed one the system may send back an ICMP error, and
    // the attempt would no longer be a plain time-out.
    const auto adres = sessiz->local_endpoint();
    const auto baslangic = Saat::now();
    EXPECT_EQ(hata_metni(istemci_c.baslat([&] { return bul(adres, 123456789, kisa); })),
              "Movra Zoredez sunucusuna ulaşılamadı");
    // The connection limit of 500 ms must have been used up. The lookup words this failure
    // differently from the presence query and the registration below, so the texts are checked
    // separately.
    EXPECT_GE(Saat::now() - baslangic, kisa.baglanma);
    EXPECT_EQ(hata_metni(istemci_c.baslat([&] { return durumlar(adres, {1}, kisa); })),
              "sunucuya ulaşılamadı");
    auto f = istemci_c.baslat([&] {
        return host_kaydi(
            adres, KayitBilgisi{cekirdek::kimlik::Kimlik::yeni(), "x", "1"}, [](const Kayitli&) {},
            [](uint64_t, udp::endpoint) {}, kisa);
    });
    EXPECT_EQ(hata_metni(std::move(f)), "sunucuya ulaşılamadı");
    // The socket is closed on the thread of the runtime it belongs to, because an asio socket must
    // not be touched from two threads at once.
    istemci_c.yap([&] {
        sessiz.reset();
        return 0;
    });
}

// ---- Viewer and host meet through the relay, in network namespaces ----

struct HostSonucu {
    std::string alinan;
};

struct IzleyenSonucu {
    // The host's direct address, or empty when no direct path was found and QUIC went through the
    // relay.
    std::optional<udp::endpoint> karsi;
    std::string yanit;
};

// Bounds an awaitable with a timer; the text is the failure.
template <class T>
asio::awaitable<T> sureli(asio::awaitable<T> is, std::chrono::milliseconds sure,
                          const char* metin) {
    auto y = co_await asio::this_coro::executor;
    asio::steady_timer t(y, sure);
    // The first operation to finish makes the group cancel the other, but the group completes once
    // both have ended. An operation that is slow to react to cancellation therefore stretches the
    // wait beyond `sure`.
    auto [sira, hata, sonuc, zhata] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(y, std::move(is), asio::experimental::deferred),
            t.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)zhata;
    // sira lists the operations in the order they finished, and index 1 is the timer. This check
    // comes first because a cancelled operation usually leaves an error in hata as well, which
    // would hide the time-out text.
    if (sira[0] == 1) throw cekirdek::Hata(metin);
    // sonuc is just a default-constructed value when the operation threw, so the exception has to
    // be passed on before it is used.
    if (hata) std::rethrow_exception(hata);
    co_return std::move(sonuc);
}

// The host's side of one attempt: relay and punching, then a QUIC server on
// the very socket, one framed message answered.
asio::awaitable<HostSonucu> host_tarafi(uint64_t belirtec, udp::endpoint aktarici) {
    auto y = co_await asio::this_coro::executor;
    AktariciYolu yol = co_await aktarici_ve_delik(aktarici, belirtec, Rol::Host);
    // The host is given no peer address on either path; it accepts whatever reaches its socket,
    // and the viewer chooses where to connect.
    EXPECT_FALSE(yol.karsi);
    // QUIC takes over the socket used for the relay and the punching. A new one would have another
    // port, unknown to the relay and not opened towards the viewer.
    quic::Uc uc = cekirdek::tasima::soketten_uc(y, yol.soket.birak(), true);
    // Wraps the accept in an awaitable, as sureli() needs one. The endpoint is a parameter and not
    // a capture, so it is kept in the coroutine's own frame.
    auto kabul = [](quic::Uc u) -> asio::awaitable<quic::Baglanti> {
        co_return co_await u.kabul(asio::use_awaitable);
    };
    quic::Baglanti b = co_await sureli(kabul(uc), 15s, "bağlantı gelmedi");
    auto akis = co_await b.cift_yonlu_kabul(asio::use_awaitable);
    std::string alinan = co_await cekirdek::mesaj::oku<std::string>(akis.al);
    // A named local instead of a temporary in the co_await expression, for the GCC 12 reason given
    // at the test server's istek_isle.
    const std::string cevap = "yanıt: " + alinan;
    co_await cekirdek::mesaj::yaz(akis.gonder, cevap);
    // Returning right after the write would destroy the connection and endpoint while the reply
    // may still be on its way. The viewer closes once it has read it.
    co_await b.kapanis_bekle(asio::use_awaitable);
    co_return HostSonucu{alinan};
}

// The viewer's side: lookup, relay and punching, QUIC over the socket.
asio::awaitable<IzleyenSonucu> izleyen_tarafi(udp::endpoint sunucu, uint32_t numara) {
    auto y = co_await asio::this_coro::executor;
    Bulundu bulundu = co_await bul(sunucu, numara);
    // The lookup returns just the relay's port; its IP address is the server's.
    const udp::endpoint aktarici(sunucu.address(), bulundu.aktarici);
    AktariciYolu yol = co_await aktarici_ve_delik(aktarici, bulundu.belirtec, Rol::Goruntuleyici);
    quic::Uc uc = cekirdek::tasima::soketten_uc(y, yol.soket.birak(), false);
    // Connects to the host directly when punching found its address. Otherwise it connects to the
    // relay, which passes the datagrams on to the host bound with the same token.
    quic::Baglanti b = co_await sureli(cekirdek::tasima::baglan(uc, yol.karsi.value_or(aktarici)),
                                       5s, "bağlanılamadı");
    auto akis = co_await b.cift_yonlu_ac(asio::use_awaitable);
    const std::string merhaba = "merhaba";
    co_await cekirdek::mesaj::yaz(akis.gonder, merhaba);
    std::string yanit = co_await cekirdek::mesaj::oku<std::string>(akis.al);
    // Closing after the reply has been read is what releases the host from its wait for the end of
    // the connection.
    b.kapat(0, "bitti");
    co_return IzleyenSonucu{yol.karsi, yanit};
}

// Sets or clears MOVRA_DELIK_YOK (set means: even to the empty text) for one
// scope, and restores the earlier value.
class DelikYokAyari {
  public:
    explicit DelikYokAyari(bool ayarli) {
        // The text is copied at once, because the pointer from getenv may become invalid when the
        // variable is changed below.
        if (const char* d = std::getenv("MOVRA_DELIK_YOK")) eski_ = d;
        if (ayarli)
            ::setenv("MOVRA_DELIK_YOK", "", 1);
        else
            ::unsetenv("MOVRA_DELIK_YOK");
    }
    ~DelikYokAyari() {
        if (eski_)
            ::setenv("MOVRA_DELIK_YOK", eski_->c_str(), 1);
        else
            ::unsetenv("MOVRA_DELIK_YOK");
    }

  private:
    // Empty means the variable was not set before, which differs from set to an empty text; the
    // destructor restores each case differently.
    std::optional<std::string> eski_;
};

// The parameter is true when hole punching is switched off, so that the traffic has to take the
// relay.
class SinyalBulusma : public ::testing::TestWithParam<bool> {};

TEST_P(SinyalBulusma, IzleyenVeHostBulusurQuicCalisir) {
    const bool delik_yok = GetParam();
    sinyal_test::KopruluAg ag(3, delik_yok ? 75 : 76);
    AG_GEREKLI(ag);
    DelikYokAyari ortam(delik_yok);

    // Member 0 is the server, 1 the host and 2 the viewer. The runtimes are declared after ag and
    // ortam and so are destroyed before them: their threads are joined before the environment
    // changes back and the namespaces are deleted.
    sinyal_test::Calistirici sunucu_c(ag.uye(0));
    sinyal_test::Calistirici host_c(ag.uye(1));
    sinyal_test::Calistirici izleyen_c(ag.uye(2));
    auto sunucu = sunucu_c.yap([&] {
        return std::make_unique<TestSinyalSunucusu>(
            sunucu_c.yurutucu(),
            udp::endpoint(asio::ip::make_address(ag.adres(0)), varsayilan_port));
    });
    const auto sunucu_adresi = sunucu->adres();

    std::promise<uint32_t> numara_p;
    auto host_sonucu = std::make_shared<std::promise<HostSonucu>>();
    auto kayit_f = host_c.baslat([&, host_sonucu] {
        auto y = host_c.yurutucu();
        return host_kaydi(
            sunucu_adresi, KayitBilgisi{cekirdek::kimlik::Kimlik::yeni(), "Host", "1"},
            [&](const Kayitli& k) { numara_p.set_value(k.numara); },
            [y, host_sonucu](uint64_t belirtec, udp::endpoint aktarici) {
                // Spawned as a separate coroutine so that the callback returns at once and the
                // registration goes on during the attempt. The promise takes one result, which
                // fits the single lookup made here.
                asio::co_spawn(y, host_tarafi(belirtec, aktarici),
                               [host_sonucu](std::exception_ptr e, HostSonucu s) {
                                   if (e)
                                       host_sonucu->set_exception(e);
                                   else
                                       host_sonucu->set_value(std::move(s));
                               });
            });
    });
    auto numara_f = numara_p.get_future();
    ASSERT_EQ(numara_f.wait_for(30s), std::future_status::ready);
    const uint32_t numara = numara_f.get();

    auto izleyen_f = izleyen_c.baslat([&] { return izleyen_tarafi(sunucu_adresi, numara); });
    IzleyenSonucu izleyen = izleyen_f.get();
    // Comes after the viewer's result because the host finishes when the viewer has closed the
    // connection.
    HostSonucu host = host_sonucu->get_future().get();
    // Read before the reset below, since the relay and its counter belong to the server.
    const std::size_t aktarilan = sunucu->aktarici().aktarilan();
    sunucu.reset();
    // The registration lasts as long as the server does, so it must end now. Its lambdas refer to
    // locals of this test, another reason to wait for it here.
    EXPECT_EQ(kayit_f.wait_for(30s), std::future_status::ready) << "kayıt sunucuyla bitmeli";
    EXPECT_EQ(host.alinan, "merhaba");
    EXPECT_EQ(izleyen.yanit, "yanıt: merhaba");
    if (delik_yok) {
        EXPECT_FALSE(izleyen.karsi);
        // The counter covers datagrams passed between two bound sides, not bindings or address
        // notices, so a value above zero means peer traffic went through the relay.
        EXPECT_GT(aktarilan, 0u) << "QUIC aktarıcıdan geçmeliydi";
    } else {
        // ASSERT because the next line dereferences the value. The expected address is member 1,
        // the host: 10.213.76.2.
        ASSERT_TRUE(izleyen.karsi);
        EXPECT_EQ(izleyen.karsi->address(), asio::ip::make_address(ag.adres(1)));
        EXPECT_EQ(aktarilan, 0u) << "doğrudan yol kullanılmalıydı";
    }
}

// Runs the test once per path; the names make a failure show whether the direct path ("Delik") or
// the relay ("Aktarici") broke.
INSTANTIATE_TEST_SUITE_P(Yollar, SinyalBulusma, ::testing::Values(false, true),
                         [](const auto& bilgi) { return bilgi.param ? "Aktarici" : "Delik"; });

}  // namespace
