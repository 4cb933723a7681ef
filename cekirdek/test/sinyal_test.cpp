// etiket: sinyal
#include "cekirdek/sinyal.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cekirdek/hata.h"
#include "sinyal_ag.h"

namespace {

using namespace cekirdek::sinyal;
using namespace std::chrono_literals;
using asio::ip::udp;
using Baytlar = std::vector<uint8_t>;
namespace mesaj = cekirdek::mesaj;

AcikAnahtar ardisik_anahtar() {
    AcikAnahtar a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    return a;
}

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
    Baytlar kayit{0x00};
    for (int i = 0; i < 32; ++i) kayit.push_back(static_cast<uint8_t>(i));
    kayit.insert(kayit.end(), {0x02, 0xAA, 0xBB, 0x01, 'x', 0x03, '1', '.', '0'});
    Baytlar bulundu{0x04, 0x05};
    for (int i = 0; i < 32; ++i) bulundu.push_back(static_cast<uint8_t>(i));
    bulundu.insert(bulundu.end(), {0x03, 'A', 'l', 'i', 0x83, 0x38});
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
    EXPECT_EQ(adres_sec({v6, v4a, v4b}), v4a);
    EXPECT_EQ(adres_sec({v6}), v6);
    EXPECT_EQ(adres_sec({}), std::nullopt);
}

// The resolver runs inside a namespace with only loopback, so a name that
// misses the hosts file cannot send a query off the machine.
TEST(SinyalAdres, SunucuCozumu) {
    sinyal_test::KopruluAg ag(0, 73);
    AG_GEREKLI(ag);
    auto alan = ag.yalniz_alan();
    if (!alan) GTEST_SKIP() << "ağ alanı kurulamadı";
    sinyal_test::Calistirici c(*alan);
    auto coz = [&](std::string metin) {
        return c.baslat([metin] { return sunucu_coz(metin); }).get();
    };
    EXPECT_EQ(coz("1.2.3.4"), udp::endpoint(asio::ip::make_address("1.2.3.4"), 7170));
    EXPECT_EQ(coz("1.2.3.4:9000"), udp::endpoint(asio::ip::make_address("1.2.3.4"), 9000));
    EXPECT_EQ(coz("[::1]:7170"), udp::endpoint(asio::ip::make_address("::1"), 7170));
    EXPECT_EQ(coz("localhost"), udp::endpoint(asio::ip::make_address("127.0.0.1"), 7170));
    EXPECT_EQ(coz("localhost:9000"), udp::endpoint(asio::ip::make_address("127.0.0.1"), 9000));
    EXPECT_THROW(coz("::1"), cekirdek::Hata);
    EXPECT_THROW(coz("olmayan-ad.test"), cekirdek::Hata);
}

}  // namespace
