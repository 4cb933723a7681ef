// etiket: sinyal
#include "cekirdek/kesif.h"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>

#include "cekirdek/hata.h"
#include "sinyal_ag.h"

namespace {

using namespace cekirdek::kesif;
using namespace std::chrono_literals;
using asio::ip::udp;
using Saat = std::chrono::steady_clock;

// Works on bytes, so a multi-byte character such as "ş" is repeated whole. A zero or negative adet
// gives an empty string. The tests use it to build names longer than the limit of 64 characters.
std::string tekrarla(std::string_view parca, int adet) {
    std::string s;
    for (int i = 0; i < adet; ++i) s += parca;
    return s;
}

// ---- Texts ----

TEST(KesifMetin, YanitMetni) {
    // The size is 5 for "QVRN!", 9 for the number, 1, 4 for the port, 1, and 13 for the name once
    // its ";" is dropped: 33 bytes.
    auto y = yanit(123456789, 7070, "Ali;Bilgisayar");
    EXPECT_EQ(y, "QVRN!123456789;7070;AliBilgisayar");
    EXPECT_EQ(y.size(), 33u);

    auto uzun = yanit(1, 2, tekrarla("a", 70));
    EXPECT_EQ(uzun, "QVRN!1;2;" + tekrarla("a", 64));
    // Characters, not bytes, are counted; ";" does not count.
    auto cok_baytli = yanit(123456789, 7070, tekrarla("ş;", 70));
    // The header takes 20 bytes and 64 two-byte characters take 128, which makes 148. If the cut
    // came before the ";" were dropped, only 32 of the "ş" would be left.
    EXPECT_EQ(cok_baytli.size(), 148u);
    EXPECT_EQ(yanit_coz(cok_baytli)->ad, tekrarla("ş", 64));
}

// Only the first two ";" separate fields, so a name may hold more of them, and the name field may
// be missing altogether. The number must fit 32 bits and the port 16 bits: 4294967295 and 65535
// pass, one more of either fails. A leading "+" is accepted when digits follow it, while a sign
// alone, a minus or a space after the number is not.
TEST(KesifMetin, YanitCozumu) {
    struct Durum {
        const char* metin;
        std::optional<Yanit> beklenen;
    };
    const Durum durumlar[] = {
        {"QVRN!123;7070", Yanit{123, 7070, ""}},
        {"QVRN!123;7070;a;b", Yanit{123, 7070, "a;b"}},
        {"QVRN!+123;+7070;x", Yanit{123, 7070, "x"}},
        {"QVRN!4294967295;65535;", Yanit{4294967295u, 65535, ""}},
        {"QVRN!123", std::nullopt},
        {"QVRN!;7070;x", std::nullopt},
        {"QVRN!-1;7070;x", std::nullopt},
        {"QVRN!+;7070;x", std::nullopt},
        {"QVRN!4294967296;1;x", std::nullopt},
        {"QVRN!1;65536;x", std::nullopt},
        {"QVRN!1 ;7070;x", std::nullopt},
        {"QVRN?123", std::nullopt},
        {"QVRN", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& d : durumlar) EXPECT_EQ(yanit_coz(d.metin), d.beklenen) << d.metin;
}

TEST(KesifMetin, HangiYoklamalarYanitlanir) {
    TakmaAd takma_ad;
    takma_ad.deger = "ofis";
    TakmaAd takma_adsiz;
    const std::string kendi = sayi_yoklamasi(123456789);
    EXPECT_EQ(kendi, "QVRN?123456789");
    auto b = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Durum {
        const char* ad;
        std::vector<uint8_t> datagram;
        bool listede;
        // A pointer, because TakmaAd carries its own lock and several rows share the same object.
        TakmaAd* takma;
        bool beklenen;
    };
    // Number probes are matched against kendi as exact text, so a leading zero or a trailing space
    // fails although the number is the same. The listede flag matters for "QVRN?*" alone. A bare
    // "QVRN?@" must not match a responder that has no alias, even though both names are empty.
    const Durum durumlar[] = {
        {"kendi numarası", b("QVRN?123456789"), false, &takma_ad, true},
        {"baştaki sıfır", b("QVRN?0123456789"), true, &takma_ad, false},
        {"sondaki boşluk", b("QVRN?123456789 "), true, &takma_ad, false},
        {"liste, listede", b("QVRN?*"), true, &takma_ad, true},
        {"liste, listede değil", b("QVRN?*"), false, &takma_ad, false},
        {"liste ve x", b("QVRN?*x"), true, &takma_ad, false},
        {"takma ad", b("QVRN?@ofis"), false, &takma_ad, true},
        {"büyük harfli takma ad", b("QVRN?@Ofis"), false, &takma_ad, false},
        {"yalın takma ad yoklaması", b("QVRN?@"), false, &takma_adsiz, false},
        {"takma adı olmayana", b("QVRN?@ofis"), false, &takma_adsiz, false},
        {"yanıt metni", b("QVRN!123456789;1;x"), true, &takma_ad, false},
        {"boş", b(""), true, &takma_ad, false},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(yanitlanir_mi(d.datagram, kendi, d.listede, *d.takma), d.beklenen) << d.ad;
}

// ---- Responder and searches on loopback ----

udp::endpoint bos_yerel_adres() {
    // Port 0 makes the system choose a free port. The socket closes on return, which lets the
    // responder under test bind that same address.
    asio::io_context ctx;
    udp::socket s(ctx, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    return s.local_endpoint();
}

// A scripted responder: answers each probe with the given datagrams.
asio::awaitable<int> betikli_yanitlayici(udp::socket& s, std::vector<std::string> yanitlar,
                                         std::chrono::milliseconds sure) {
    using namespace asio::experimental::awaitable_operators;
    // Returns the number of probes seen within sure, so a test can check how often a search
    // repeats itself. The socket is taken by reference and must outlive the coroutine, while the
    // answers are copied into its frame.
    int yoklama = 0;
    auto bitis = Saat::now() + sure;
    std::array<uint8_t, 256> t;
    udp::endpoint kaynak;
    while (Saat::now() < bitis) {
        // The timer is rebuilt on each pass but with the same absolute deadline, so arriving
        // probes do not extend the total time. With as_tuple, errors come back as values instead
        // of exceptions, and index 1 means the deadline won.
        asio::steady_timer z(s.get_executor(), bitis);
        auto r =
            co_await (s.async_receive_from(asio::buffer(t), kaynak,
                                           asio::experimental::as_tuple(asio::use_awaitable)) ||
                      z.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (r.index() == 1) break;
        ++yoklama;
        if (yoklama > 1) continue;  // answer the first probe only
        for (const auto& y : yanitlar)
            co_await s.async_send_to(asio::buffer(y), kaynak, asio::use_awaitable);
    }
    co_return yoklama;
}

class KesifYerel : public ::testing::Test {
  protected:
    // Declared before sahte, which takes its executor from here; members are destroyed in reverse
    // order, so the socket goes first.
    sinyal_test::Calistirici calistirici;
    udp::socket sahte{calistirici.yurutucu(), udp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

TEST_F(KesifYerel, YanitlayiciBulunurVeBozukYoklamalariYoksayar) {
    const auto adres = bos_yerel_adres();
    auto takma = std::make_shared<TakmaAd>();
    // The future is not kept, since the responder runs on while the test talks to it. The shared
    // pointer is copied into the lambda, so the alias can be changed from the test while the
    // responder is running.
    calistirici.baslat(
        [=] { return yanitla_adreste(adres, 123456789, 7070, "Ali;Bilgisayar", takma, true); });

    // Garbage first: the responder must stay up and keep answering.
    sahte.send_to(asio::buffer(std::string("\xff\xfe garbage")), adres);
    sahte.send_to(asio::buffer(std::string(200, 'Q')), adres);
    // A search repeats its probe about every 200 ms, so it can still succeed if the first one is
    // sent before the responder has bound its port.
    auto bulunan = calistirici.baslat([=] { return ara_adrese(adres, 123456789, 1200ms); }).get();
    ASSERT_TRUE(bulunan);
    // The address comes from the sender of the datagram, but the port is the 7070 written in the
    // answer, not the UDP port that answered.
    EXPECT_EQ(bulunan->first, udp::endpoint(asio::ip::address_v4::loopback(), 7070));
    EXPECT_EQ(bulunan->second, "AliBilgisayar");

    auto liste = calistirici.baslat([=] { return tara_adrese(adres, 400ms); }).get();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].numara, 123456789u);

    // The alias is read anew for each alias probe.
    {
        // The inner scope releases the lock before the probe goes out, so the test does not hold
        // it while the responder handles the alias.
        std::lock_guard k(takma->kilit);
        takma->deger = "ofis";
    }
    // The lambda captures by reference, which holds because cevap.get() waits for it within the
    // test. The same socket sent the garbage above, so any answer to that would be read here first
    // and fail the comparison. The one-second timer turns a missing answer into an empty string
    // instead of a hang.
    auto cevap = calistirici.baslat([&]() -> asio::awaitable<std::string> {
        using namespace asio::experimental::awaitable_operators;
        const std::string yoklama = "QVRN?@ofis";
        co_await sahte.async_send_to(asio::buffer(yoklama), adres, asio::use_awaitable);
        std::array<char, 128> t{};
        udp::endpoint kaynak;
        asio::steady_timer z(sahte.get_executor(), 1s);
        auto r = co_await (sahte.async_receive_from(asio::buffer(t), kaynak, asio::use_awaitable) ||
                           z.async_wait(asio::use_awaitable));
        if (r.index() == 1) co_return "";
        co_return std::string(t.data(), std::get<0>(r));
    });
    EXPECT_EQ(cevap.get(), "QVRN!123456789;7070;AliBilgisayar");
}

// The fixture's socket already holds the port, so the responder cannot bind it. The error travels
// through the future and is thrown again by get().
TEST_F(KesifYerel, DoluPortYanitlayiciyiHatayla) {
    auto adres = sahte.local_endpoint();
    auto f = calistirici.baslat([=] { return yanitla_adreste(adres, 1, 2, "x", nullptr, true); });
    EXPECT_THROW(f.get(), cekirdek::Hata);
}

TEST_F(KesifYerel, AramaBaskaNumarayiYoksayarVeYenilerGonderir) {
    const auto hedef = sahte.local_endpoint();
    // Runs for 1500 ms, longer than the 1200 ms search, so that every probe is counted. Its one
    // answer carries another number and must not end the search.
    auto yanitlayici = calistirici.baslat(
        [&] { return betikli_yanitlayici(sahte, {yanit(987654321, 7070, "baska")}, 1500ms); });
    const auto baslangic = Saat::now();
    auto bulunan = calistirici.baslat([=] { return ara_adrese(hedef, 123456789, 1200ms); }).get();
    EXPECT_FALSE(bulunan);
    EXPECT_GE(Saat::now() - baslangic, 1200ms);
    // Probes at about 0, 200, 400, 600, 800 and 1000 ms.
    EXPECT_EQ(yanitlayici.get(), 6);
}

TEST_F(KesifYerel, KesilenYanitlarinIsleyisi) {
    const auto hedef = sahte.local_endpoint();
    // 148 bytes with a nine-digit number: the first 128 end between two
    // characters, so the name arrives shortened to 54 characters.
    const std::string dokuz = yanit(123456789, 7070, tekrarla("ş", 64));
    // The responder stays up 100 ms longer than the search. Waiting for it with y1.get() matters:
    // two coroutines reading the same socket could take each other's probes.
    auto y1 = calistirici.baslat([&] { return betikli_yanitlayici(sahte, {dokuz}, 400ms); });
    auto bulunan = calistirici.baslat([=] { return ara_adrese(hedef, 123456789, 300ms); }).get();
    y1.get();
    ASSERT_TRUE(bulunan);
    EXPECT_EQ(bulunan->second, tekrarla("ş", 54));

    // With eight digits the cut falls inside a character: not valid UTF-8.
    const std::string sekiz = yanit(12345678, 7070, tekrarla("ş", 64));
    auto y2 = calistirici.baslat([&] { return betikli_yanitlayici(sahte, {sekiz}, 400ms); });
    bulunan = calistirici.baslat([=] { return ara_adrese(hedef, 12345678, 300ms); }).get();
    y2.get();
    EXPECT_FALSE(bulunan);
}

TEST_F(KesifYerel, TaramadaIlkYanitKazanirAdaGoreSiralanir) {
    const auto hedef = sahte.local_endpoint();
    // All answers come from one socket, so entries are told apart by number, not by sender. Number
    // 2 answers twice and keeps port 7002 and name "b"; the invalid bytes and the non-numeric "x"
    // are skipped without ending the scan.
    auto yanitlayici = calistirici.baslat([&] {
        return betikli_yanitlayici(sahte,
                                   {yanit(2, 7002, "b"), "\xff\xfe", yanit(1, 7001, "a"),
                                    yanit(2, 7003, "c"), "QVRN!x;1;z"},
                                   600ms);
    });
    auto liste = calistirici.baslat([=] { return tara_adrese(hedef, 500ms); }).get();
    yanitlayici.get();
    const auto yerel = asio::ip::address_v4::loopback();
    std::vector<Bulunan> beklenen{{1, udp::endpoint(yerel, 7001), "a"},
                                  {2, udp::endpoint(yerel, 7002), "b"}};
    EXPECT_EQ(liste, beklenen);
}

// ---- Broadcast between network namespaces ----

TEST(KesifAgAlani, YayinlaBulurVeListeler) {
    sinyal_test::KopruluAg ag(3, 71);
    AG_GEREKLI(ag);
    sinyal_test::Calistirici arayan(ag.uye(0));
    sinyal_test::Calistirici birinci(ag.uye(1));
    sinyal_test::Calistirici ikinci(ag.uye(2));
    const std::string uzun_ad = tekrarla("z", 70);
    birinci.baslat([=] { return yanitla(111111111, 7070, uzun_ad, nullptr, true); });
    ikinci.baslat([] { return yanitla(222222222, 7071, "Bilgisayar", nullptr, true); });

    const auto baslangic = Saat::now();
    auto bulunan = arayan.baslat([] { return ara_hedefe(222222222, 5000ms); }).get();
    ASSERT_TRUE(bulunan);
    // The first answer ends the search, long before the 5 s wait would.
    EXPECT_LT(Saat::now() - baslangic, 2s);
    EXPECT_EQ(bulunan->first, udp::endpoint(asio::ip::make_address(ag.adres(2)), 7071));
    EXPECT_EQ(bulunan->second, "Bilgisayar");

    auto liste = arayan.baslat([] { return tara_hedefe(700ms); }).get();
    ASSERT_EQ(liste.size(), 2u);
    // "Bilgisayar" comes before the "z" name although its number is the larger one, which shows
    // that the order follows the name and not the number.
    EXPECT_EQ(liste[0].numara, 222222222u);
    EXPECT_EQ(liste[1].numara, 111111111u);
    EXPECT_EQ(liste[1].adres, udp::endpoint(asio::ip::make_address(ag.adres(1)), 7070));
    EXPECT_EQ(liste[1].ad, tekrarla("z", 64));
}

TEST(KesifAgAlani, YayinYoluYoksaBulunamadi) {
    sinyal_test::KopruluAg ag(0, 72);
    AG_GEREKLI(ag);
    auto alan = ag.yalniz_alan();
    if (!alan) GTEST_SKIP() << "ağ alanı kurulamadı";
    sinyal_test::Calistirici arayan(*alan);
    // get() would throw again any exception from the search, so these two lines also check that a
    // network without a broadcast path gives an empty result and not an error.
    EXPECT_FALSE(arayan.baslat([] { return ara_hedefe(123456789, 300ms); }).get());
    EXPECT_TRUE(arayan.baslat([] { return tara_hedefe(300ms); }).get().empty());
}

}  // namespace
