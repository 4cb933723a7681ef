// etiket: json
// The data files' JSON writer: string escapes, refused text, the two
// layouts; and every stored JSON file kind read from hand-written bytes and
// written back byte for byte.
#include "json_yazici.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "arayuz/mod.h"
#include "arayuz/son_baglantilar.h"
#include "ayarlar.h"
#include "defter.h"
#include "defter_sifreler.h"
#include "gecici_klasor.h"
#include "host.h"
#include "json_okuyucu.h"
#include "ortam_degiskeni.h"
#include "sabit_anahtarlar.h"
#include "sistem.h"

namespace {

namespace fs = std::filesystem;
namespace json = movra_connect::json;
using movra_connect::sinama::OrtamDegiskeni;

std::string dosya_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    std::ofstream(yol, std::ios::binary | std::ios::trunc) << icerik;
}

std::string metin_yaz(std::string_view metin) {
    std::string cikti;
    json::metin_ekle(cikti, metin);
    return cikti;
}

// ---------------------------------------------------------------------------
// Strings

TEST(JsonYazici, MetinKacislari) {
    struct Durum {
        std::string metin, yazilan;
    } durumlar[] = {
        {"", R"("")"},
        {"düz metin", R"("düz metin")"},
        {"\"\\/", R"("\"\\/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7f ~", "\"\x7f ~\""},
        {"ğüşİıöç €😀", R"("ğüşİıöç €😀")"},
        {"a\"b\nç\x1e", R"("a\"b\nç\u001e")"},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(metin_yaz(d.metin), d.yazilan) << d.metin;
        json::Okuyucu o(d.yazilan);
        EXPECT_EQ(o.metin("a string"), d.metin);
        o.bitir();
    }
    // Every byte below U+0080 comes back as itself through the reader.
    std::string hepsi;
    for (int b = 0; b < 0x80; ++b) hepsi += static_cast<char>(b);
    const std::string yazilan = metin_yaz(hepsi);
    json::Okuyucu o(yazilan);
    EXPECT_EQ(o.metin("a string"), hepsi);
}

TEST(JsonYazici, GecersizUtf8Reddedilir) {
    const std::string kotu[] = {
        "\x80",              // a lone continuation byte
        "a\xC3",             // cut short at the end
        "\xC3(",             // a lead byte without its continuation
        "\xC0\x80",          // an overlong NUL
        "\xE0\x80\xAF",      // an overlong "/"
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
        "geçerli\xFEsonra",
    };
    for (const auto& m : kotu) {
        std::string cikti = "x";
        try {
            json::metin_ekle(cikti, m);
            ADD_FAILURE() << "kabul edildi: " << cikti;
        } catch (const json::JsonHatasi& h) {
            EXPECT_STREQ(h.what(), "geçerli UTF-8 olmayan metin JSON olarak yazılamaz");
        }
    }
    json::Yazici y;
    y.dizi_ac();
    EXPECT_THROW(y.metin("\xC3"), json::JsonHatasi);
    EXPECT_THROW(y.anahtar("\xC3"), json::JsonHatasi);
}

// The writer takes exactly the byte sequences that the reader takes inside
// a string: every two-byte text from a byte of 0x80 or more, and the
// three- and four-byte texts around each lead byte's limits.
TEST(JsonYazici, Utf8KarariOkuyucununkiyle) {
    auto yazilir_mi = [](const std::string& m) {
        try {
            metin_yaz(m);
            return true;
        } catch (const json::JsonHatasi&) {
            return false;
        }
    };
    auto okunur_mu = [](const std::string& m) {
        try {
            const std::string metin = "\"" + m + "\"";  // the reader borrows it
            json::Okuyucu o(metin);
            return o.metin("a string") == m;
        } catch (const json::JsonHatasi&) {
            return false;
        }
    };
    std::vector<std::string> ornekler;
    // Bytes the writer escapes are left out: the reader takes those only
    // escaped, which is no question of UTF-8.
    const int sinirlar[] = {0x20, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int a = 0x80; a < 0x100; ++a) {
        for (int b = 0x20; b < 0x100; ++b)
            if (b != '"' && b != '\\') ornekler.push_back({char(a), char(b)});
        for (int b : sinirlar)
            for (int c : sinirlar) {
                ornekler.push_back({char(a), char(b), char(c)});
                ornekler.push_back({char(a), char(b), char(c), char(0x80)});
                ornekler.push_back({char(a), char(b), char(0x80), char(c)});
            }
    }
    int kabul = 0;
    for (const auto& m : ornekler) {
        const bool okunur = okunur_mu(m);
        EXPECT_EQ(yazilir_mi(m), okunur) << ::testing::PrintToString(m);
        kabul += okunur;
    }
    EXPECT_GT(kabul, 1000);  // both sides take the well-formed ones
}

// ---------------------------------------------------------------------------
// Layouts

void ornek_yaz(json::Yazici& y) {
    y.nesne_ac();
    y.anahtar("a");
    y.tamsayi(18446744073709551615u);
    y.anahtar("b");
    y.dizi_ac();
    y.tamsayi(0);
    y.mantiksal(true);
    y.bos();
    y.nesne_ac();
    y.nesne_kapat();
    y.dizi_ac();
    y.dizi_kapat();
    y.nesne_ac();
    y.anahtar("c");
    y.secimli_metin(std::nullopt);
    y.anahtar("d");
    y.secimli_metin("e");
    y.nesne_kapat();
    y.dizi_kapat();
    y.anahtar("f");
    y.mantiksal(false);
    y.nesne_kapat();
}

TEST(JsonYazici, SikiVeGirintiliBicim) {
    json::Yazici siki;
    ornek_yaz(siki);
    EXPECT_EQ(siki.al(),
              R"({"a":18446744073709551615,"b":[0,true,null,{},[],{"c":null,"d":"e"}],"f":false})");

    json::Yazici girintili(2);
    ornek_yaz(girintili);
    EXPECT_EQ(girintili.al(),
              "{\n"
              "  \"a\": 18446744073709551615,\n"
              "  \"b\": [\n"
              "    0,\n"
              "    true,\n"
              "    null,\n"
              "    {},\n"
              "    [],\n"
              "    {\n"
              "      \"c\": null,\n"
              "      \"d\": \"e\"\n"
              "    }\n"
              "  ],\n"
              "  \"f\": false\n"
              "}");

    json::Yazici bos_dizi(4);
    bos_dizi.dizi_ac();
    bos_dizi.dizi_kapat();
    EXPECT_EQ(bos_dizi.al(), "[]");
    json::Yazici tek(4);
    tek.metin("x");
    EXPECT_EQ(tek.al(), R"("x")");
}

// ---------------------------------------------------------------------------
// Every stored file kind: hand-written bytes in the file's own layout are
// read by the program and written back unchanged.

TEST(VeriDosyalari, Defter) {
    // The address book store (the content of "defter.bin").
    const std::string depo =
        R"({"surum":3,"gruplar":[{"id":"00aa","ad":"Şube \"1\"","degisti":9,"silindi":true}],)"
        R"("kayitlar":[{"id":"0b0b","grup":"00aa","icerik":{"tur":"Ssh","ad":"ç\t😀","adres":"h",)"
        R"("port":22,"kullanici":"kök","etiketler":["a","b"],"sifre":"\\\"","not":"\u0001"},)"
        R"("degisti":1,"silindi":false},{"id":"c","grup":null,"icerik":{"tur":"Quorvel",)"
        R"("ad":"","adres":"123456789","port":null,"kullanici":null,"etiketler":[],"sifre":null,)"
        R"("not":null},"degisti":0,"silindi":false}],"etiketler":[{"ad":"Kritik","renk":"Kirmizi"}],)"
        R"("etiket_degisti":18446744073709551615})";
    EXPECT_EQ(movra_connect::defter::depo_yaz(movra_connect::defter::depo_oku(depo)), depo);
}

TEST(VeriDosyalari, GecersizUtf8liDefterYazilmaz) {
    // Bytes that are not UTF-8 (a name from the command line, say) would
    // make a store that no reader takes back: refused before anything is
    // written.
    namespace defter = movra_connect::defter;
    defter::Depo depo;
    depo.kayitlar.push_back({.id = "k", .icerik = {.ad = "Kasa\xFF"}});
    EXPECT_THROW(defter::depo_yaz(depo), json::JsonHatasi);
    depo.kayitlar[0].icerik.ad = "Kasa";
    depo.kayitlar[0].icerik.etiketler = {"\xC3"};
    EXPECT_THROW(defter::depo_yaz(depo), json::JsonHatasi);
}

TEST(VeriDosyalari, SonBaglantilar) {
    const std::string son =
        "[\n"
        "  {\n"
        "    \"hedef\": \"123 456 789\",\n"
        "    \"ad\": \"Ofis \\\"PC\\\" ğ\",\n"
        "    \"numara\": 123456789,\n"
        "    \"zaman\": 1700000000,\n"
        "    \"tur\": \"Quorvel\"\n"
        "  },\n"
        "  {\n"
        "    \"hedef\": \"depo.yerel\",\n"
        "    \"ad\": \"\\n\",\n"
        "    \"numara\": null,\n"
        "    \"zaman\": 0,\n"
        "    \"tur\": \"Rdp\"\n"
        "  }\n"
        "]";
    using namespace movra_connect::arayuz;
    EXPECT_EQ(son_baglantilar_yaz(son_baglantilar_oku(son)), son);
    EXPECT_EQ(son_baglantilar_yaz(son_baglantilar_oku("[]")), "[]");
}

TEST(VeriDosyalari, Ayarlar) {
    const std::string ayar =
        "{\n"
        "  \"sifre_uzunlugu\": 9,\n"
        "  \"oturumdan_sonra_yenile\": false,\n"
        "  \"sifre_omru_dk\": 4294967295,\n"
        "  \"onay\": true,\n"
        "  \"pano\": false,\n"
        "  \"dosya\": true,\n"
        "  \"yetki_istenebilir\": false,\n"
        "  \"yerel_ag\": true\n"
        "}";
    namespace ayarlar = movra_connect::ayarlar;
    const auto okunan = ayarlar::coz(ayar);
    ASSERT_TRUE(okunan);
    EXPECT_EQ(ayarlar::kodla(*okunan), ayar);
}

TEST(VeriDosyalari, SikKullanilanlar) {
    using namespace movra_connect::arayuz;
    for (const std::string sik : {R"([])", R"(["0a1b","c\"d","ç"])"}) {
        GeciciKlasor k("json-sik");
        dosya_yaz(k.yol() / "sik-kullanilanlar.json", sik);
        const SikDosyasi okunan = sik_kullanilanlari_yukle(k.yol());
        ASSERT_FALSE(okunan.okunamadi) << *okunan.okunamadi;
        EXPECT_EQ(sik_kullanilanlar_yaz(okunan.ids), sik);
    }
}

TEST(VeriDosyalari, KayitliSifreler) {
    // The sealed map: read, one entry set to the value it has, written back.
    namespace defter = movra_connect::defter;
    movra_connect::sistem::VeriAnahtari anahtar{};
    anahtar.fill(0x5A);
    const auto muhur = defter::anahtarli_muhur(anahtar);
    const std::string harita = R"({"123456789":"gizli \"ş\"","sunucu.yerel":"\\\n"})";
    GeciciKlasor k("json-sifre");
    const fs::path yol = k.yol() / "kayitli-sifreler.bin";
    const auto muhurlu =
        muhur.koru(std::span(reinterpret_cast<const uint8_t*>(harita.data()), harita.size()));
    dosya_yaz(yol, std::string_view(reinterpret_cast<const char*>(muhurlu.data()), muhurlu.size()));
    defter::SifreDeposu depo(yol, muhur);
    depo.sifre_yaz("Sunucu.Yerel ", "\\\n");
    const std::string yazilan = dosya_oku(yol);
    const auto acik =
        muhur.coz(std::span(reinterpret_cast<const uint8_t*>(yazilan.data()), yazilan.size()));
    EXPECT_EQ(std::string(acik.begin(), acik.end()), harita);
}

TEST(VeriDosyalari, Devam) {
    // The continuation a relaunch with administrator rights would read.
    namespace host = movra_connect::host;
    const std::string devam[] = {
        R"({"kimlik":"/ev/ç/kimlik.bin","gecici":"a\"b","kalici":null,"port":0,"sinama":false,"sentetik":true,"arayuz":false})",
        R"({"kimlik":"","gecici":"","kalici":"kalıcı\t","port":65535,"sinama":true,"sentetik":false,"arayuz":true})",
    };
    for (const auto& d : devam) {
        const auto okunan = host::devam_coz(d);
        ASSERT_TRUE(okunan) << d;
        EXPECT_EQ(host::devam_kodla(*okunan), d);
    }
    // A path that is not UTF-8 would come back as another path: refused.
    EXPECT_THROW(host::devam_kodla({"/ev/\xFF/kimlik.bin", "a", std::nullopt, 1}),
                 json::JsonHatasi);
}

TEST(VeriDosyalari, BilinenBilgisayarlar) {
    // The pinned peer keys: read, one pin set to the key it has, written back.
    GeciciKlasor ev("json-sabit");
    OrtamDegiskeni home("HOME", ev.yol().string());
    OrtamDegiskeni xdg("XDG_DATA_HOME", std::nullopt);
    const std::string anahtar_hex(64, 'a');
    const std::string sabit =
        "{\n"
        "  \"123456789\": \"" +
        std::string(64, '0') +
        "\",\n"
        "  \"ofis.yerel\": \"" +
        anahtar_hex +
        "\"\n"
        "}";
    const fs::path yol = movra_connect::sistem::veri_klasoru() / "bilinen-bilgisayarlar.json";
    dosya_yaz(yol, sabit);
    movra_connect::AcikAnahtar anahtar;
    anahtar.fill(0xAA);
    movra_connect::sabitle(" Ofis.Yerel", anahtar);
    EXPECT_EQ(dosya_oku(yol), sabit);

    // A target given twice is no store to trust: neither key is taken.
    dosya_yaz(yol, R"({"ofis.yerel":")" + std::string(64, '0') + R"(","ofis.yerel":")" +
                       anahtar_hex + R"("})");
    EXPECT_EQ(movra_connect::sabit_anahtar("ofis.yerel"), std::nullopt);
    EXPECT_TRUE(movra_connect::sabitler().empty());
}

}  // namespace
