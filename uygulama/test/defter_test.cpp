// etiket: defter
// The address book: the strict JSON reader, the store's JSON form, names and
// their order, the store file with and without a data key, the jobs, the
// saved passwords and the CSV import.
#include "defter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cekirdek/hata.h"
#include "defter_csv.h"
#include "defter_isleri.h"
#include "defter_sifreler.h"
#include "gecici_klasor.h"
#include "json_okuyucu.h"

namespace {

namespace fs = std::filesystem;
using namespace movra_connect::defter;
using movra_connect::json::JsonHatasi;
using movra_connect::json::Okuyucu;

// The bytes come back unchanged, line endings included. A file that is not there gives an empty
// string, so tests that mean "no file" ask the file system instead of comparing with "".
std::string dosya_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream closes when the function returns, so the content is on disk
// before the caller's next statement opens the path. A failed write is not reported here; it shows
// up only in the check that follows.
void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    f << icerik;
}

// A fixed test key stands in for the keychain's.
movra_connect::sistem::VeriAnahtari test_anahtari() {
    movra_connect::sistem::VeriAnahtari a{};
    // The bytes run 1, 8, 15 and so on; from index 37 on, the cast keeps the low 8 bits (37 * 7 +
    // 1 = 260 becomes 4). The result is the same on each call, which lets one store open what
    // another one sealed.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
    return a;
}

// Each call builds a fresh seal over the same key, so a store reopened with it can read the file
// an earlier store wrote.
Muhur anahtarli() {
    return anahtarli_muhur(test_anahtari());
}
// The seal of a device whose key could not be had: plain text is still read and written, sealed
// files do not open, and passwords are refused.
Muhur anahtarsiz() {
    return anahtarli_muhur(std::nullopt);
}

// Turns a thrown cekirdek::Hata into its text for comparison. When nothing is thrown the
// placeholder comes back, so a call that wrongly succeeds shows as a text mismatch. Exceptions not
// derived from Hata pass through and fail the test.
std::string hata_metni(auto&& islem) {
    try {
        islem();
    } catch (const cekirdek::Hata& h) {
        return h.what();
    }
    return "(hata yok)";
}

// ---------------------------------------------------------------------------
// The JSON form

// Every field set, every escape the writer knows, in the fixed key order:
// written by hand from the format's rules, not by our writer.
const std::string tam_depo =
    R"({"surum":7,"gruplar":[{"id":"00112233aabbccdd","ad":"Kadıköy \"Şube\"","degisti":18446744073709551615,"silindi":false},)"
    R"({"id":"ffeeddccbbaa9988","ad":"","degisti":0,"silindi":true}],"kayitlar":[)"
    R"({"id":"0123456789abcdef","grup":"00112233aabbccdd","icerik":{"tur":"Rdp","ad":"a\\b\t\n\r\b\f\u0001\u001f ğüşİıö 😀","adres":"10.0.0.1","port":3389,"kullanici":"yönetici","etiketler":["Sunucu","Kritik"],"sifre":"gizli\"","not":"iki\nsatır"},"degisti":1700000000,"silindi":false},)"
    R"({"id":"fedcba9876543210","grup":null,"icerik":{"tur":"Quorvel","ad":"","adres":"","port":null,"kullanici":null,"etiketler":[],"sifre":null,"not":null},"degisti":0,"silindi":true},)"
    R"({"id":"1111111111111111","grup":null,"icerik":{"tur":"Ssh","ad":"s","adres":"h","port":0,"kullanici":"","etiketler":[""],"sifre":"","not":""},"degisti":5,"silindi":false}],)"
    R"("etiketler":[{"ad":"Yazarkasa","renk":"Mavi"},{"ad":"y","renk":"Yesil"},{"ad":"s","renk":"Sari"},{"ad":"k","renk":"Kirmizi"},{"ad":"m","renk":"Mor"},{"ad":"g","renk":"Gri"}],"etiket_degisti":42})";

TEST(DepoJson, TamDepoBaytBaytGeriYazilir) {
    const Depo depo = depo_oku(tam_depo);
    EXPECT_EQ(depo_yaz(depo), tam_depo);
    // The values behind the text, checked against what the text says.
    ASSERT_EQ(depo.kayitlar.size(), 3u);
    EXPECT_EQ(depo.surum, 7u);
    EXPECT_EQ(depo.gruplar[0].ad, "Kadıköy \"Şube\"");
    // 18446744073709551615 is the largest 64-bit value. A reader that went through a double would
    // round it to 2^64, so this check needs true integer parsing.
    EXPECT_EQ(depo.gruplar[0].degisti, UINT64_MAX);
    const auto& ilk = depo.kayitlar[0].icerik;
    EXPECT_EQ(ilk.tur, Tur::Rdp);
    // The space after \x1f matters to C++: a hex escape takes as many hex digits as follow it, and
    // the space ends it.
    EXPECT_EQ(ilk.ad, "a\\b\t\n\r\b\f\x01\x1f ğüşİıö 😀");
    EXPECT_EQ(ilk.port, 3389);
    EXPECT_EQ(ilk.sifre, "gizli\"");
    EXPECT_EQ(depo.kayitlar[1].grup, std::nullopt);
    // Port 0 is a stored value and differs from null, which the second record reads as nullopt.
    EXPECT_EQ(depo.kayitlar[2].icerik.port, 0);
    EXPECT_EQ(depo.kayitlar[2].icerik.kullanici, "");  // empty stays empty, never none
    EXPECT_EQ(depo.etiketler[5].renk, Renk::Gri);
    EXPECT_EQ(depo.etiket_degisti, 42u);
    EXPECT_EQ(depo_oku(depo_yaz(depo)), depo);
}

// The input has unknown keys at two levels ("x" and "y"), a string holding a lone closing brace
// that must not end the object, content keys out of the writer's order, and white space around the
// document. None of this may change the values that are read.
TEST(DepoJson, EksikAnahtarlarVarsayilanAlirBilinmeyenlerAtlanir) {
    const std::string metin =
        " \n{\"x\":{\"a\":[1,{\"b\":null},\"}\"],\"c\":-1.5e3},\"surum\":1,\"gruplar\":[{\"id\":"
        "\"g\","
        "\"ad\":\"G\",\"degisti\":3}],\"kayitlar\":[{\"id\":\"k\",\"degisti\":2,\"icerik\":{"
        "\"adres\":"
        "\"1\",\"ad\":\"A\",\"tur\":\"Quorvel\",\"port\":null,\"y\":[[]]}}],\"etiketler\":[]}"
        "\t\r\n";
    const Depo d = depo_oku(metin);
    // The text leaves out etiket_degisti, silindi, grup, the tags, the user, the password and the
    // note. Each gets its default: 0, false, none or an empty list. Keys such as adres have no
    // default and raise an error, as the next test shows.
    EXPECT_EQ(d.etiket_degisti, 0u);
    EXPECT_FALSE(d.gruplar.at(0).silindi);
    EXPECT_FALSE(d.kayitlar.at(0).silindi);
    EXPECT_EQ(d.kayitlar[0].grup, std::nullopt);
    EXPECT_TRUE(d.kayitlar[0].icerik.etiketler.empty());
    EXPECT_EQ(d.kayitlar[0].icerik.port, std::nullopt);
    // Writing back normalises the text: unknown keys are gone, defaults are written out in full
    // and the keys stand in the fixed order, whatever order they were read in.
    EXPECT_EQ(
        depo_yaz(d),
        "{\"surum\":1,\"gruplar\":[{\"id\":\"g\",\"ad\":\"G\",\"degisti\":3,\"silindi\":false}],"
        "\"kayitlar\":[{\"id\":\"k\",\"grup\":null,\"icerik\":{\"tur\":\"Quorvel\",\"ad\":\"A\","
        "\"adres\":\"1\",\"port\":null,\"kullanici\":null,\"etiketler\":[],\"sifre\":null,"
        "\"not\":null},\"degisti\":2,\"silindi\":false}],\"etiketler\":[],\"etiket_degisti\":0}");
}

// The texts are compared whole, positions included, so a change in when the reader notices a fault
// also fails here, even if the fault itself is still found.
TEST(DepoJson, OkuyucuHatalariSatirVeSutunIle) {
    const std::string bos_liste = R"("gruplar":[],"kayitlar":[],"etiketler":[])";
    // Wraps a content value in one otherwise valid record. The text before it is 67 characters
    // long, so position n inside the content is reported as column 67 + n. For null that is 67 + 4
    // = 71, and for the 22 characters of the content without adres it is column 89, its closing
    // brace.
    auto kayitla = [](std::string icerik) {
        return R"({"surum":1,"gruplar":[],"kayitlar":[{"id":"k","degisti":0,"icerik":)" + icerik +
               R"(}],"etiketler":[]})";
    };
    struct Durum {
        std::string metin;
        std::string hata;
    };
    // A column is the number of characters read so far on the current line: empty text gives
    // column 0, and a line feed starts again from 0. Characters are counted, not bytes: in the row
    // with "ç" and "ğ" the oversized number ends at column 71, while a byte count would give 73. A
    // repeated key is reported once its colon is read, so the second "surum" ends at 18 but the
    // error says 19.
    const Durum durumlar[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"surum":1,"gruplar":[],"kayitlar":[]})",
         "missing field `etiketler` at line 1 column 38"},
        {kayitla(R"({"tur":"Rdp","ad":"x"})"), "missing field `adres` at line 1 column 89"},
        {R"({"surum":1,"surum":1,)" + bos_liste + "}",
         "duplicate field `surum` at line 1 column 19"},
        {kayitla(R"({"tur":"rdp","ad":"x","adres":"y"})"),
         "unknown variant `rdp`, expected one of `Quorvel`, `Rdp`, `Ssh` at line 1 column 79"},
        {R"({"surum":1,"gruplar":[],"kayitlar":[],"etiketler":[{"ad":"a","renk":"Pembe"}]})",
         "unknown variant `Pembe`, expected one of `Mavi`, `Yesil`, `Sari`, `Kirmizi`, `Mor`, "
         "`Gri` at line 1 column 75"},
        {R"({"surum":"1",)" + bos_liste + "}",
         "invalid type: string \"1\", expected u32 at line 1 column 12"},
        {"[]", "invalid type: sequence, expected struct Depo at line 1 column 1"},
        {R"({"surum":1,"gruplar":[],"kayitlar":[5],"etiketler":[]})",
         "invalid type: integer `5`, expected struct DepoKayit at line 1 column 37"},
        {R"({"surum":1,"gruplar":[true],"kayitlar":[],"etiketler":[]})",
         "invalid type: boolean `true`, expected struct DepoGrup at line 1 column 26"},
        {kayitla("null"), "invalid type: null, expected struct KayitIcerik at line 1 column 71"},
        {R"({"surum":1,"gruplar":[],"kayitlar":[],"etiketler":[[]]})",
         "invalid type: sequence, expected struct Etiket at line 1 column 52"},
        {R"({"surum":1,"gruplar":[{"id":null,"ad":"","degisti":0}],"kayitlar":[],"etiketler":[]})",
         "invalid type: null, expected a string at line 1 column 32"},
        {R"({"surum":1,"gruplar":[{"id":"","ad":"","degisti":0,"silindi":"true"}],"kayitlar":[],"etiketler":[]})",
         "invalid type: string \"true\", expected a boolean at line 1 column 67"},
        {kayitla(R"({"tur":"Rdp","ad":"x","adres":"y","port":65536})"),
         "invalid value: integer `65536`, expected u16 at line 1 column 113"},
        {kayitla(R"({"tur":"Rdp","ad":"x","adres":"y","port":-1})"),
         "invalid value: integer `-1`, expected u16 at line 1 column 110"},
        {kayitla(R"({"tur":"Rdp","ad":"x","adres":"y","port":1.5})"),
         "invalid type: floating point `1.5`, expected u16 at line 1 column 111"},
        {R"({"surum":4294967296,)" + bos_liste + "}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        {R"({"surum":1,"gruplar":[{"id":"ç","ad":"ğ","degisti":18446744073709551616}],"kayitlar":[],"etiketler":[]})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 71"},
        {kayitla(R"({"tur":"Rdp","ad":"x","adres":"y","etiketler":"a"})"),
         "invalid type: string \"a\", expected a sequence at line 1 column 116"},
        {"{\n  \"surum\": 1,\n  \"gruplar\": 5\n}",
         "invalid type: integer `5`, expected a sequence at line 3 column 14"},
        {R"({"surum":1,)" + bos_liste + "} x", "trailing characters at line 1 column 55"},
        {R"({"surum)", "EOF while parsing a string at line 1 column 7"},
        {R"({"surum":1 "gruplar":[]})", "expected `,` or `}` at line 1 column 12"},
        {R"({"surum":1,"gruplar":[,]})", "expected value at line 1 column 23"},
        {R"({"surum":1,"gruplar":[],})", "trailing comma at line 1 column 25"},
        {R"({surum:1})", "key must be a string at line 1 column 2"},
        {R"({"surum" 1})", "expected `:` at line 1 column 10"},
        {"{\"surum\":1,\"gruplar\":[{\"id\":\"a\tb\"}]}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 31"},
        {R"({"surum":1,"gruplar":[{"id":"\x"}]})", "invalid escape at line 1 column 31"},
        {R"({"surum":1,"gruplar":[{"id":"\ud800"}]})",
         "lone leading surrogate in hex escape at line 1 column 35"},
        {"{\"surum\":1,\"gruplar\":[{\"id\":\"\xC3(\"}]}",
         "invalid UTF-8 in string at line 1 column 30"},
        {R"({"surum":01})", "expected `,` or `}` at line 1 column 11"},
        {R"({"surum":1,"gruplar":[],"kayitlar":[],"etiketler":[]})"
         "\n}",
         "trailing characters at line 2 column 1"},
    };
    for (const auto& d : durumlar) {
        // Set anew for each row, so a text that is accepted by mistake reports the placeholder and
        // not the error of the row before.
        std::string bulunan = "(hata yok)";
        try {
            depo_oku(d.metin);
        } catch (const JsonHatasi& h) {
            bulunan = h.what();
        }
        // The input is added to the failure message because the rows have no names of their own.
        EXPECT_EQ(bulunan, d.hata) << d.metin;
    }
}

TEST(JsonOkuyucu, KacislarVeDerinAtlama) {
    // \u escapes, surrogate pairs and "\/" read to their characters.
    Okuyucu o(R"(["\u00e7\ud83d\ude00\/\"\\"])");
    // The words passed to these calls match the "expected ..." part of the reader's type errors in
    // the table above.
    o.dizi_ac("a sequence");
    // An array is read by asking before each element: true means a value is next and must be read,
    // false means the closing bracket has been reached.
    ASSERT_TRUE(o.dizi_devam());
    EXPECT_EQ(o.metin("a string"), "ç😀/\"\\");
    EXPECT_FALSE(o.dizi_devam());
    o.bitir();

    // A deeply nested unknown value is skipped without recursion.
    std::string derin =
        "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"y\":7}";
    // The value of "x" nests 200,000 arrays. One stack frame per level could exhaust the stack, so
    // depth has to be kept in ordinary memory.
    Okuyucu d(derin);
    d.nesne_ac("a map");
    std::string anahtar;
    ASSERT_TRUE(d.anahtar(anahtar));
    // After a key has been read, its value must be consumed, by reading or by skipping, before the
    // next key is asked for.
    d.atla();
    ASSERT_TRUE(d.anahtar(anahtar));
    // Finding "y" here proves that the skip stopped exactly at the matching bracket, neither
    // inside the nest nor beyond it.
    EXPECT_EQ(anahtar, "y");
    EXPECT_EQ(d.tamsayi(10, "u8"), 7u);
    EXPECT_FALSE(d.anahtar(anahtar));
    d.bitir();
}

// Keys are compared within one object only. In the first row "b" occurs in three nested objects
// and "e" in two neighbouring array elements, and neither counts as a repeat. The other rows
// repeat a key inside a single object, directly, within an array, or with objects as values.
TEST(JsonOkuyucu, AtlananDegerdeAnahtarIkiKezYok) {
    // A skipped value may not hold a key twice at any depth: the text must
    // mean the same to a reader that knows that value.
    struct Durum {
        std::string metin;
        std::string hata;  // empty: skipped
    } durumlar[] = {
        {R"({"a":{"b":1,"c":{"b":[{"b":2}]},"d":[{"e":1},{"e":2}]}})", ""},
        {R"({"a":{"b":1,"b":1}})", "duplicate field `b` at line 1 column 16"},
        {R"({"a":[1,{"c":{"d":null,"d":null}}]})", "duplicate field `d` at line 1 column 27"},
        {R"({"a":{"b":{"c":1},"b":{"c":1}}})", "duplicate field `b` at line 1 column 22"},
    };
    // The outer object is walked by hand and each of its values is skipped, so the errors found
    // here come from inside atla, not from the typed reading of a store.
    for (const auto& d : durumlar) {
        std::string bulunan;
        try {
            Okuyucu o(d.metin);
            o.nesne_ac("a map");
            std::string anahtar;
            while (o.anahtar(anahtar)) o.atla();
            o.bitir();
        } catch (const JsonHatasi& h) {
            bulunan = h.what();
        }
        // Both texts are empty when the value was skipped without error.
        EXPECT_EQ(bulunan, d.hata) << d.metin;
    }
}

TEST(DepoJson, TurTekBasinaOkunurVeYazilir) {
    // Only the first element names std::pair; the list takes its element type from that one, and
    // the other braces are converted to it.
    for (auto [tur, ad] :
         {std::pair{Tur::Quorvel, "Quorvel"}, {Tur::Rdp, "Rdp"}, {Tur::Ssh, "Ssh"}}) {
        EXPECT_EQ(tur_adi(tur), ad);
        std::string json = std::string("\"") + ad + "\"";
        Okuyucu o(json);
        EXPECT_EQ(tur_oku(o), tur);
    }
}

// ---------------------------------------------------------------------------
// Names

TEST(Adlar, KucukHarfVeKirpma) {
    EXPECT_EQ(kucuk_harf("ABC"), "abc");
    // Capital dotted İ becomes two code points, i and the combining dot U+0307. The result
    // therefore differs from a plain "isim", which matters wherever names or CSV headers are
    // compared after lower-casing.
    EXPECT_EQ(kucuk_harf("İSİM"), "i\u0307si\u0307m");  // not Turkish-aware on purpose
    EXPECT_EQ(kucuk_harf("KULLANICI"), "kullanici");
    EXPECT_EQ(kucuk_harf("ÇĞÖŞÜ"), "çğöşü");
    // Trimming covers Unicode spaces as well as ASCII ones: no-break space, ideographic space and
    // em space all go. The space between a and b stays, because only the ends are trimmed.
    EXPECT_EQ(bosluk_kirp("\u00a0\u3000 \t a b \u2003\n"), "a b");
    EXPECT_EQ(bosluk_kirp(" \t\n"), "");
    EXPECT_EQ(bosluk_kirp("x"), "x");
}

// The order comes from comparing the UTF-8 bytes of the lower-cased names, not from the Turkish
// alphabet. Lower-cased, Ç, Ö and Ü start with byte C3 followed by A7, B6 and BC, and Ş with C5,
// so Şile comes after Üsküdar and all four come after "zeta". İzmir follows Izmit because the
// combining dot's first byte, CC, is greater than z.
TEST(Adlar, SiralamaKucukHarfBaytSirasiKararli) {
    struct Durum {
        std::vector<std::string> adlar;
        std::vector<std::string> sirali;
    };
    const Durum durumlar[] = {
        {{"b", "A", "a"}, {"A", "a", "b"}},
        {{"Çorum", "zeta", "Ankara", "Ödemiş", "Şile", "Üsküdar", "yalova"},
         {"Ankara", "yalova", "zeta", "Çorum", "Ödemiş", "Üsküdar", "Şile"}},
        {{"İzmir", "Izmit", "ia"}, {"ia", "Izmit", "İzmir"}},
        {{"ab", "a", "A", ""}, {"", "a", "A", "ab"}},
    };
    for (const auto& d : durumlar) {
        std::vector<Grup> gruplar;
        std::vector<Kayit> kayitlar;
        for (const auto& ad : d.adlar) {
            // Groups and records get the same names in the same order, so one expected list serves
            // both overloads of the sort.
            gruplar.push_back({"id-" + ad, ad});
            Kayit k;
            k.id = "k-" + ad;
            k.icerik.ad = ad;
            kayitlar.push_back(k);
        }
        ada_gore_sirala(gruplar);
        ada_gore_sirala(kayitlar);
        std::vector<std::string> g, k;
        for (const auto& x : gruplar) g.push_back(x.ad);
        for (const auto& x : kayitlar) k.push_back(x.icerik.ad);
        // Names that differ only in case have equal keys and must keep their input order. "b",
        // "A", "a" gives "A" before "a", while "ab", "a", "A", "" gives "a" before "A"; an
        // unstable sort could swap them.
        EXPECT_EQ(g, d.sirali);
        EXPECT_EQ(k, d.sirali);
    }
}

TEST(Adlar, YeniIdOnAltiKucukOnaltilik) {
    std::set<std::string> gorulen;
    for (int i = 0; i < 1000; ++i) {
        auto id = yeni_id();
        ASSERT_EQ(id.size(), 16u);
        // A search that finds no character outside the lower-case hex digits returns npos, so this
        // holds only for ids made of those digits alone.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        gorulen.insert(id);
    }
    // The set drops repeats, so a single id drawn twice would make it smaller than the 1000 draws.
    EXPECT_EQ(gorulen.size(), 1000u);
}

// ---------------------------------------------------------------------------
// The store file

class IstemciTesti : public ::testing::Test {
  protected:
    fs::path yol() const { return klasor_.yol() / "defter.bin"; }
    // Opens a new client on the same path each time. Once a change has been written, ac().depo is
    // what the disk holds, which is why tests compare it with the store in memory to prove that
    // both agree.
    Istemci ac(Muhur muhur = anahtarli()) {
        auto i = Istemci::yeni(yol(), std::move(muhur));
        // The result is empty when a file exists but cannot be opened with this seal. Throwing
        // here ends the test with a clear message before the empty result is used.
        if (!i) throw std::runtime_error("defter açılamadı");
        // A fixed clock, so a record or group touched by an operation carries 1234 and can be told
        // from test data, which is stamped 1.
        i->saat = [] { return uint64_t{1234}; };
        return std::move(*i);
    }
    std::vector<std::string> klasordekiler() const {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(klasor_.yol()))
            adlar.push_back(g.path().filename().string());
        // Directory iteration has no defined order; sorting makes the list comparable.
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }
    // The framework builds a new fixture for each test, so each test starts with its own folder.
    // Clients opened within one test share it.
    GeciciKlasor klasor_;
};

// Port, user, tags, password and note stay at their defaults, so tests set only the fields they
// are about.
KayitIcerik icerik(std::string ad, std::string adres, Tur tur = Tur::Quorvel) {
    KayitIcerik c;
    c.tur = tur;
    c.ad = std::move(ad);
    c.adres = std::move(adres);
    return c;
}

TEST_F(IstemciTesti, DosyaYoksaVarsayilanEtiketlerleTazeDepo) {
    Istemci i = ac();
    EXPECT_EQ(i.depo.surum, 1u);
    EXPECT_TRUE(i.depo.gruplar.empty());
    EXPECT_TRUE(i.depo.kayitlar.empty());
    const std::vector<Etiket> beklenen = {{"Yazarkasa", Renk::Mavi},
                                          {"Sunucu", Renk::Gri},
                                          {"Kritik", Renk::Kirmizi},
                                          {"Bakımda", Renk::Sari}};
    EXPECT_EQ(i.depo.etiketler, beklenen);
    // The built-in tags carry change time 0, unlike a list the user saved, which gets the clock's
    // time.
    EXPECT_EQ(i.depo.etiket_degisti, 0u);
    EXPECT_TRUE(klasordekiler().empty());  // nothing on disk before the first change
}

TEST_F(IstemciTesti, MuhurluYazilirAnahtarsizAcilmaz) {
    Istemci i = ac();
    KayitIcerik c = icerik("Kasa", "123456789");
    c.sifre = "s3cret";
    // No id means a new record, and no group means it belongs to no branch. The call also writes
    // the file, which is read back next.
    i.kayit_kaydet(std::nullopt, std::nullopt, c);
    const std::string ham = dosya_oku(yol());
    EXPECT_TRUE(ham.starts_with("QVM1"));
    // Neither the password nor the name may be readable in the raw bytes: the whole document is
    // sealed, not just the password field.
    EXPECT_EQ(ham.find("s3cret"), std::string::npos);
    EXPECT_EQ(ham.find("Kasa"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(yol().c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(klasordekiler(), std::vector<std::string>{"defter.bin"});  // no temporary left

    EXPECT_EQ(ac().depo, i.depo);
    EXPECT_FALSE(Istemci::yeni(yol(), anahtarsiz()));
    // yeni only says that opening failed. Building the client directly leaves out that step, so
    // the text of the error thrown by oku can be checked.
    Istemci yabanci{yol(), yeni_depo(), true, anahtarsiz()};
    EXPECT_EQ(hata_metni([&] { yabanci.oku(); }), "Adres defteri bu cihazda açılamadı");
    auto baska_anahtar = test_anahtari();
    // One flipped bit is enough: a file sealed under another key must be refused, not opened to
    // garbage.
    baska_anahtar[0] ^= 1;
    EXPECT_FALSE(Istemci::yeni(yol(), anahtarli_muhur(baska_anahtar)));
}

TEST_F(IstemciTesti, DuzMetinDepoOkunurBosDosyaOkunamaz) {
    // A client that holds a key still accepts an unsealed file, so a store written while no key
    // was available stays readable.
    dosya_yaz(yol(), R"({"surum":1,"gruplar":[],"kayitlar":[],"etiketler":[]})");
    Istemci i = ac();
    // An empty tag list in the file is kept as it is. The default tags are only for a store that
    // has no file yet.
    EXPECT_TRUE(i.depo.etiketler.empty());
    // An empty file is an error, unlike an absent one, which gives a fresh store.
    dosya_yaz(yol(), "");
    EXPECT_EQ(hata_metni([&] { i.oku(); }),
              "Adres defteri okunamadı: EOF while parsing a value at line 1 column 0");
    // Failing here, instead of returning a default store, keeps the next save from replacing a
    // damaged file with an almost empty one.
    EXPECT_FALSE(Istemci::yeni(yol(), anahtarli()));
    dosya_yaz(
        yol(),
        R"({"surum":1,"gruplar":[],"kayitlar":[{"id":"k","icerik":{"tur":"Ssh","ad":"a"},"degisti":0}],"etiketler":[]})");
    EXPECT_EQ(hata_metni([&] { i.oku(); }),
              "Adres defteri okunamadı: missing field `adres` at line 1 column 77");
}

// A missing key must not cost the user the rest of a record. The save drops the password, writes
// everything else and only then reports the error, so the caller sees a failure although the file
// has changed.
TEST_F(IstemciTesti, AnahtarYokkenSifreYazilmazVeBildirilir) {
    Istemci i = ac(anahtarsiz());
    // Without a password the plain store is written and nothing is reported.
    i.kayit_kaydet(std::nullopt, std::nullopt, icerik("Açık", "1"));
    EXPECT_TRUE(dosya_oku(yol()).starts_with("{\"surum\":1"));
    KayitIcerik c = icerik("Kasa", "2");
    c.sifre = "s3cret";
    EXPECT_EQ(hata_metni([&] { i.kayit_kaydet(std::nullopt, std::nullopt, c); }),
              "Veri anahtarı yok; şifre kaydedilmedi");
    // Everything but the password was stored, and memory matches the file.
    const std::string ham = dosya_oku(yol());
    EXPECT_EQ(ham.find("s3cret"), std::string::npos);
    const Depo diskte = depo_oku(ham);
    ASSERT_EQ(diskte.kayitlar.size(), 2u);
    EXPECT_EQ(diskte.kayitlar[1].icerik.ad, "Kasa");
    EXPECT_EQ(diskte.kayitlar[1].icerik.sifre, std::nullopt);
    // The password is dropped from memory too. If it stayed there, each later save would meet it
    // again and report the same error.
    EXPECT_EQ(i.depo, diskte);
    // The next change goes through again.
    i.kayit_kaydet(std::nullopt, std::nullopt, icerik("Üçüncü", "3"));
    EXPECT_EQ(depo_oku(dosya_oku(yol())).kayitlar.size(), 3u);
}

TEST_F(IstemciTesti, GorunumCanliGirdilerSiraliGrubuSilinenSubesiz) {
    Istemci i = ac();
    // The store is set in memory only, with the fields in the order id, name, change time,
    // deleted. g2 and g3 differ only in the case of their name, and g4 is deleted but still
    // present.
    i.depo.gruplar = {{"g1", "b", 1, false},
                      {"g2", "A", 1, false},
                      {"g3", "a", 1, false},
                      {"g4", "Silik", 1, true}};
    i.depo.kayitlar = {{"k1", "g4", icerik("zz", "1"), 1, false},
                       {"k2", "g2", icerik("Mm", "2"), 1, false},
                       {"k3", std::nullopt, icerik("aa", "3"), 1, true},
                       {"k4", "yok", icerik("Ab", "4"), 1, false}};
    // This is the client's own ac, which builds the view, not the fixture's helper that opens a
    // client. Deleted entries are left out and the rest sorted by name: Ab, Mm, zz for the
    // records, and A before a for the groups because g2 stands first in the store.
    const Defter d = i.ac();
    ASSERT_EQ(d.gruplar.size(), 3u);
    EXPECT_EQ(d.gruplar[0].ad, "A");
    EXPECT_EQ(d.gruplar[1].ad, "a");
    EXPECT_EQ(d.gruplar[2].ad, "b");
    ASSERT_EQ(d.kayitlar.size(), 3u);
    EXPECT_EQ(d.kayitlar[0].id, "k4");
    // The record names a group that does not exist. The view shows it without a branch, just like
    // one whose group is deleted.
    EXPECT_EQ(d.kayitlar[0].grup, std::nullopt);
    EXPECT_EQ(d.kayitlar[1].id, "k2");
    EXPECT_EQ(d.kayitlar[1].grup, "g2");
    EXPECT_EQ(d.kayitlar[2].id, "k1");
    EXPECT_EQ(d.kayitlar[2].grup, std::nullopt);  // its group is deleted
    EXPECT_EQ(i.depo.kayitlar[0].grup, "g4");     // but the store keeps it
    EXPECT_EQ(d.grup_adi(d.kayitlar[2].grup), "Şubesiz");
    EXPECT_EQ(d.grup_adi(std::string("g2")), "A");
    // Looking up a deleted group's id gives the same label as having no group, because the view no
    // longer holds that group.
    EXPECT_EQ(d.grup_adi(std::string("g4")), "Şubesiz");
}

TEST_F(IstemciTesti, KayitKaydetYerindeGunceller) {
    Istemci i = ac();
    i.depo.kayitlar = {{"k1", std::nullopt, icerik("a", "1"), 1, false},
                       {"k2", std::nullopt, icerik("b", "2"), 1, true},
                       {"k3", std::nullopt, icerik("c", "3"), 1, false}};
    i.kayit_kaydet(std::string("k1"), std::string("g"), icerik("A2", "11"));
    ASSERT_EQ(i.depo.kayitlar.size(), 3u);
    EXPECT_EQ(i.depo.kayitlar[0].id, "k1");
    EXPECT_EQ(i.depo.kayitlar[0].icerik.ad, "A2");
    // No group "g" exists in this store: the id is kept as given, without being checked against
    // the list.
    EXPECT_EQ(i.depo.kayitlar[0].grup, "g");
    EXPECT_EQ(i.depo.kayitlar[0].degisti, 1234u);
    // The id of a deleted record makes a new record; the deleted one stays.
    i.kayit_kaydet(std::string("k2"), std::nullopt, icerik("B2", "22"));
    ASSERT_EQ(i.depo.kayitlar.size(), 4u);
    EXPECT_EQ(i.depo.kayitlar[1].icerik.ad, "b");
    EXPECT_TRUE(i.depo.kayitlar[1].silindi);
    EXPECT_NE(i.depo.kayitlar[3].id, "k2");
    EXPECT_EQ(i.depo.kayitlar[3].icerik.ad, "B2");
    // Each save writes the whole store, so the records that were placed directly in memory reach
    // the file as well.
    EXPECT_EQ(ac().depo, i.depo);
}

// Branch names are trimmed and compared in lower case. "  Kadıköy " creates a branch, "kadıköy"
// reuses it, the empty name means no branch and "MERKEZ" finds the live "Merkez". "Eski" matches
// only a deleted group, so a new one is made: two groups before, four after.
TEST_F(IstemciTesti, TopluEkleGrupAdlarinaGoreDosyalar) {
    Istemci i = ac();
    i.depo.gruplar = {{"canli", "Merkez", 1, false}, {"olu", "Eski", 1, true}};
    std::vector<CsvSatiri> satirlar = {{"  Kadıköy ", icerik("1", "1")},
                                       {"kadıköy", icerik("2", "2")},
                                       {"", icerik("3", "3")},
                                       {"MERKEZ", icerik("4", "4")},
                                       {"Eski", icerik("5", "5")}};
    EXPECT_EQ(i.toplu_ekle(satirlar), 5u);
    const auto& g = i.depo.gruplar;
    ASSERT_EQ(g.size(), 4u);
    // The new branch is spelled as in the first row that named it, after trimming.
    EXPECT_EQ(g[2].ad, "Kadıköy");
    EXPECT_EQ(g[3].ad, "Eski");
    EXPECT_NE(g[3].id, "olu");
    const auto& k = i.depo.kayitlar;
    ASSERT_EQ(k.size(), 5u);
    EXPECT_EQ(k[0].grup, g[2].id);
    EXPECT_EQ(k[1].grup, g[2].id);
    EXPECT_EQ(k[2].grup, std::nullopt);
    EXPECT_EQ(k[3].grup, "canli");
    EXPECT_EQ(k[4].grup, g[3].id);
    EXPECT_EQ(ac().depo, i.depo);
    EXPECT_EQ(i.toplu_ekle({}), 0u);
}

TEST_F(IstemciTesti, YazilamayanDegisiklikBellekteKalirSonrakiYazimlaGider) {
    Istemci i = ac();
    const fs::path dogru = i.yol;
    dosya_yaz(klasor_.yol() / "dosya", "x");
    // Creating the file must fail here for any user, root included, because a path cannot continue
    // through a regular file. Removing permissions would not stop root.
    i.yol = klasor_.yol() / "dosya" / "defter.bin";  // a file stands where a folder should
    EXPECT_EQ(hata_metni([&] { i.kayit_kaydet(std::nullopt, std::nullopt, icerik("a", "1")); }),
              i.yol.string() + ": yolun bir parçası klasör değil");
    // The failed write does not undo the change: the caller gets an error while the record stays
    // in memory.
    EXPECT_EQ(i.depo.kayitlar.size(), 1u);
    i.yol = dogru;
    i.kayit_kaydet(std::nullopt, std::nullopt, icerik("b", "2"));
    // The second save writes the complete store, so the record whose own save failed is now on
    // disk too.
    EXPECT_EQ(ac().depo.kayitlar.size(), 2u);
}

// ---------------------------------------------------------------------------
// Jobs

class IsTesti : public IstemciTesti {
  protected:
    // A job reports failure as text in the variant, not by throwing. This helper turns that text
    // into an exception, so a test that expects success stops at once. Tests about errors call
    // is_calistir directly.
    Defter calistir(Istemci& i, const Is& is) {
        auto sonuc = is_calistir(i, is);
        if (auto* metin = std::get_if<std::string>(&sonuc)) throw std::runtime_error(*metin);
        return std::get<Defter>(sonuc);
    }
};

TEST_F(IsTesti, KayitSilmeSifreyiDeSiler) {
    Istemci i = ac();
    KayitIcerik c = icerik("a", "1");
    c.sifre = "p";
    // Both records have equal content, password included, so only the id can decide which one is
    // deleted.
    i.depo.kayitlar = {{"k1", std::nullopt, c, 1, false}, {"k2", std::nullopt, c, 1, false}};
    const Defter d = calistir(i, kayit_silme_isi("k1"));
    ASSERT_EQ(d.kayitlar.size(), 1u);
    EXPECT_EQ(d.kayitlar[0].id, "k2");
    // Deleting marks the record and stamps it with the current time; it stays in the store and
    // only the view leaves it out. The password is cleared at once, so none stays behind in a
    // deleted record.
    EXPECT_TRUE(i.depo.kayitlar[0].silindi);
    EXPECT_EQ(i.depo.kayitlar[0].degisti, 1234u);
    EXPECT_EQ(i.depo.kayitlar[0].icerik.sifre, std::nullopt);
    EXPECT_EQ(i.depo.kayitlar[1].icerik.sifre, "p");
    EXPECT_EQ(ac().depo, i.depo);
}

TEST_F(IsTesti, SubeSilmeKayitlariSubesizBirakir) {
    Istemci i = ac();
    i.depo.gruplar = {{"g", "Şube", 1, false}};
    i.depo.kayitlar = {{"k1", "g", icerik("a", "1"), 1, false},
                       {"k2", "g", icerik("b", "2"), 1, true}};
    // The branch is marked deleted, and its records move to no branch instead of being deleted
    // with it.
    const Defter d = calistir(i, sube_silme_isi("g"));
    EXPECT_TRUE(d.gruplar.empty());
    ASSERT_EQ(d.kayitlar.size(), 1u);
    EXPECT_EQ(d.grup_adi(d.kayitlar[0].grup), "Şubesiz");
    EXPECT_TRUE(i.depo.gruplar[0].silindi);
    EXPECT_EQ(i.depo.kayitlar[0].grup, std::nullopt);
    // Records that are already deleted are detached and stamped as well, so none in the store
    // still points at the deleted branch.
    EXPECT_EQ(i.depo.kayitlar[1].grup, std::nullopt);
    EXPECT_EQ(i.depo.kayitlar[1].degisti, 1234u);
}

// Saving a password looks for a record of the default type with the same address, ignoring spaces,
// dashes and ASCII case, and otherwise adds one. " 123-456-789 " finds "123456789", so the count
// stays 1. An RDP record with the same address does not count, so there the count becomes 2. With
// two matches the first by name wins: "alfa" before "Zeta", although Zeta is stored first.
TEST_F(IsTesti, SifreKaydetmeEslesenKaydaYaDaYeniKayda) {
    struct Durum {
        const char* ad;
        std::vector<DepoKayit> kayitlar;
        std::string hedef, isim;
        std::size_t beklenen_sayi;
        std::string sifreli_ad, sifreli_adres;
    };
    KayitIcerik numarali = icerik("Kasa", "123456789");
    numarali.etiketler = {"Kritik"};
    numarali.not_ = "not";
    const Durum durumlar[] = {
        {"tireli numara eşleşir",
         {{"k", "g", numarali, 1, false}},
         " 123-456-789 ",
         "x",
         1,
         "Kasa",
         "123456789"},
        {"yalnız RDP eşleşir",
         {{"k", "g", icerik("Uzak", "10.0.0.1", Tur::Rdp), 1, false}},
         "10.0.0.1",
         "Ofis",
         2,
         "Ofis",
         "10.0.0.1"},
        {"boş ad hedefi alır",
         {},
         "  sunucu.example ",
         "  ",
         1,
         "  sunucu.example ",
         "sunucu.example"},
        {"ASCII büyük harf yok sayılır",
         {{"k", std::nullopt, icerik("Ev", "Host.LAN"), 1, false}},
         "host.lan",
         "",
         1,
         "Ev",
         "Host.LAN"},
        {"ad sırasında ilki",
         {{"k1", std::nullopt, icerik("Zeta", "123456789"), 1, false},
          {"k2", std::nullopt, icerik("alfa", "123 456 789"), 1, false}},
         "123456789",
         "",
         2,
         "alfa",
         "123 456 789"},
    };
    for (const auto& d : durumlar) {
        // The file saved by the previous case is still in the folder and is read here; the two
        // assignments below then replace its groups and records.
        Istemci i = ac();
        i.depo.gruplar = {{"g", "G", 1, false}};
        i.depo.kayitlar = d.kayitlar;
        // The returned view is not needed, but the helper throws if the job fails.
        calistir(i, sifre_kaydetme_isi(d.hedef, d.isim, "pw"));
        ASSERT_EQ(i.depo.kayitlar.size(), d.beklenen_sayi) << d.ad;
        std::vector<const DepoKayit*> sifreli;
        for (const auto& k : i.depo.kayitlar)
            if (k.icerik.sifre == "pw") sifreli.push_back(&k);
        // Exactly one record may hold the password, so this also catches a job that writes it to
        // each match or adds a second copy.
        ASSERT_EQ(sifreli.size(), 1u) << d.ad;
        EXPECT_EQ(sifreli[0]->icerik.ad, d.sifreli_ad) << d.ad;
        // A match keeps its address as stored, "Host.LAN" and not the typed "host.lan". A new
        // record takes the typed target, trimmed; only its name, when left blank, keeps the
        // surrounding spaces.
        EXPECT_EQ(sifreli[0]->icerik.adres, d.sifreli_adres) << d.ad;
        EXPECT_EQ(sifreli[0]->icerik.tur, Tur::Quorvel) << d.ad;
    }
    // The matched record keeps its group, tags and note.
    Istemci i = ac();
    i.depo.gruplar = {{"g", "G", 1, false}};
    i.depo.kayitlar = {{"k", "g", numarali, 1, false}};
    calistir(i, sifre_kaydetme_isi("123 456 789", "", "pw"));
    KayitIcerik beklenen = numarali;
    beklenen.sifre = "pw";
    // Comparing the whole content shows that the password is the only field that changed.
    EXPECT_EQ(i.depo.kayitlar[0].icerik, beklenen);
    EXPECT_EQ(i.depo.kayitlar[0].grup, "g");
}

TEST_F(IsTesti, SubeDuzenlemeVeEtiketListesi) {
    Istemci i = ac();
    i.depo.gruplar = {{"g", "Eski", 1, false}, {"s", "Silik", 1, true}};
    calistir(i, sube_isi("  Yeni ad ", std::string("g")));
    EXPECT_EQ(i.depo.gruplar[0].ad, "Yeni ad");
    // The id of a deleted branch does not revive it. A new branch with a new id is added and the
    // deleted one stays as it was.
    calistir(i, sube_isi("Dirilen", std::string("s")));
    ASSERT_EQ(i.depo.gruplar.size(), 3u);
    EXPECT_EQ(i.depo.gruplar[2].ad, "Dirilen");
    EXPECT_NE(i.depo.gruplar[2].id, "s");
    EXPECT_TRUE(i.depo.gruplar[1].silindi);

    // The file is read before the rejected job so that the check after it can prove nothing was
    // written.
    const std::string once = dosya_oku(yol());
    auto sonuc = is_calistir(i, sube_isi(" \t ", std::nullopt));
    // A name of only white space is empty after trimming and is refused.
    EXPECT_EQ(std::get<std::string>(sonuc), "Şube adı boş olamaz");
    EXPECT_EQ(dosya_oku(yol()), once);

    i.depo.kayitlar = {{"k", std::nullopt, icerik("a", "1"), 1, false}};
    i.depo.kayitlar[0].icerik.etiketler = {"Kritik"};
    const Defter d = calistir(i, etiket_listesi_isi({{"Yeni", Renk::Mor}}));
    EXPECT_EQ(d.etiketler, (std::vector<Etiket>{{"Yeni", Renk::Mor}}));
    EXPECT_EQ(i.depo.etiket_degisti, 1234u);
    // Replacing the tag list does not touch the records: the record still carries "Kritik"
    // although the new list no longer has it.
    EXPECT_EQ(d.kayitlar[0].icerik.etiketler, std::vector<std::string>{"Kritik"});
}

TEST_F(IsTesti, YuklemeDosyayiOkurHataMetinOlarakDoner) {
    Istemci i = ac();
    dosya_yaz(yol(),
              R"({"surum":1,"gruplar":[],"kayitlar":[],"etiketler":[{"ad":"T","renk":"Mor"}]})");
    EXPECT_EQ(calistir(i, yukleme_isi()).etiketler, (std::vector<Etiket>{{"T", Renk::Mor}}));
    // A lone brace is cut off in the middle of the object, so reading fails after the file has
    // been opened.
    dosya_yaz(yol(), "{");
    const Depo once = i.depo;
    auto sonuc = is_calistir(i, yukleme_isi());
    EXPECT_EQ(std::get<std::string>(sonuc),
              "Adres defteri okunamadı: EOF while parsing an object at line 1 column 1");
    // A failed load leaves the last good store in memory instead of emptying it.
    EXPECT_EQ(i.depo, once);
}

// The runner: the answers arrive through the sink, one per job, in lock
// order; without a store nothing runs.
TEST_F(IsTesti, IsParcacigiYanitlariTeslimEder) {
    auto ortak = std::make_shared<OrtakIstemci>();
    ortak->istemci = ac();
    // The box is held through a shared pointer that the callback copies, so it still exists if an
    // answer arrives after the test has given up waiting.
    struct Kutu {
        std::mutex m;
        std::condition_variable cv;
        std::vector<IsSonucu> yanitlar;
    };
    auto kutu = std::make_shared<Kutu>();
    auto teslim = [kutu](IsSonucu s) {
        std::lock_guard k(kutu->m);
        kutu->yanitlar.push_back(std::move(s));
        kutu->cv.notify_all();
    };
    // False means the job was not taken. The box must then stay empty, or the count of two answers
    // below would not come out right.
    EXPECT_FALSE(defter_isi(nullptr, yukleme_isi(), teslim));
    // Holding the lock keeps the jobs waiting: they run only after release.
    {
        std::lock_guard kilit(ortak->kilit);
        // Returning while this thread still holds the lock proves that the call does not wait for
        // the store; waiting here would block forever.
        EXPECT_TRUE(defter_isi(ortak, sube_isi("Bir", std::nullopt), teslim));
        EXPECT_TRUE(defter_isi(ortak, sube_isi("", std::nullopt), teslim));
    }
    std::unique_lock k(kutu->m);
    // The condition is checked before the first wait and after each wake-up, so answers that
    // arrived earlier are not lost. The 60 seconds are only a limit for a hung job.
    ASSERT_TRUE(
        kutu->cv.wait_for(k, std::chrono::seconds(60), [&] { return kutu->yanitlar.size() == 2; }));
    // The two jobs compete for the lock, so either answer may come first. The test counts the
    // kinds of answer instead of relying on their order.
    int gorunum = 0, hata = 0;
    for (const auto& y : kutu->yanitlar) {
        if (std::holds_alternative<Defter>(y)) {
            ++gorunum;
            EXPECT_EQ(std::get<Defter>(y).gruplar.at(0).ad, "Bir");
        } else {
            ++hata;
            EXPECT_EQ(std::get<std::string>(y), "Şube adı boş olamaz");
        }
    }
    EXPECT_EQ(gorunum, 1);
    EXPECT_EQ(hata, 1);
}

// ---------------------------------------------------------------------------
// Saved passwords

class SifreTesti : public ::testing::Test {
  protected:
    fs::path yol() const { return klasor_.yol() / "kayitli-sifreler.bin"; }
    // Each call gives a new object on the same file, so what one of them wrote reaches the next
    // only through the disk.
    SifreDeposu depo(Muhur m = anahtarli()) const { return SifreDeposu(yol(), std::move(m)); }
    GeciciKlasor klasor_;
};

TEST(YerelAnahtar, NumaralarRakamlaraAdreslerKucukHarfe) {
    // Spaces and dashes drop out of numbers, and a leading zero stays because the key is text, not
    // a number. Other addresses are only trimmed and lower-cased, so dots remain. As with names, İ
    // turns into i and a combining dot.
    const std::pair<const char*, const char*> durumlar[] = {
        {"123 456 789", "123456789"},   {"123-456-789", "123456789"}, {"  123456789 ", "123456789"},
        {"Sunucu.LAN ", "sunucu.lan"},  {"sunucu.lan", "sunucu.lan"}, {"10.0.0.1", "10.0.0.1"},
        {" 012345678", "012345678"},    {"12345678", "12345678"},     {"1234567890", "1234567890"},
        {"İSTANBUL", "i\u0307stanbul"},
    };
    for (auto [adres, anahtar] : durumlar) EXPECT_EQ(yerel_anahtar(adres), anahtar) << adres;
}

TEST_F(SifreTesti, YazBulDegistirSil) {
    auto s = depo();
    EXPECT_TRUE(s.sifreler().empty());
    s.sifre_yaz("123 456 789", "bir");
    EXPECT_EQ(s.sifre("123-456-789"), "bir");
    EXPECT_EQ(s.sifre(" 123456789 "), "bir");
    s.sifre_yaz("123456789", "iki");
    // Writing under another spelling of the same number replaces the value, so one entry is left
    // and not two.
    EXPECT_EQ(s.sifreler(), (SifreHaritasi{{"123456789", "iki"}}));
    s.sifre_yaz("Ev.Lan ", "üç\"\\");
    EXPECT_EQ(s.sifre("ev.lan"), "üç\"\\");
    const std::string ham = dosya_oku(yol());
    EXPECT_TRUE(ham.starts_with("QVM1"));
    EXPECT_EQ(ham.find("iki"), std::string::npos);
    // The sealed content is the compact JSON object.
    auto acik =
        anahtarli().coz(std::span(reinterpret_cast<const uint8_t*>(ham.data()), ham.size()));
    // Entries are stored under their normalised key, "ev.lan" for the typed "Ev.Lan ". The
    // quotation mark and the backslash in the password are escaped in the JSON.
    EXPECT_EQ(std::string(acik.begin(), acik.end()), R"({"123456789":"iki","ev.lan":"üç\"\\"})");

    // Writing no value removes the entry.
    s.sifre_yaz("ev.lan", std::nullopt);
    s.sifre_yaz("ev.lan", std::nullopt);  // removing an absent entry still writes
    EXPECT_EQ(s.sifreler().size(), 1u);
    s.hepsini_sil();
    EXPECT_FALSE(fs::exists(yol()));
    EXPECT_EQ(s.sifre("123456789"), std::nullopt);
    s.hepsini_sil();  // nothing to delete: ignored
    // A removal writes even when there is no file: the result is a new sealed file holding an
    // empty object.
    s.sifre_yaz("x", std::nullopt);
    auto bos = dosya_oku(yol());
    acik = anahtarli().coz(std::span(reinterpret_cast<const uint8_t*>(bos.data()), bos.size()));
    EXPECT_EQ(std::string(acik.begin(), acik.end()), "{}");
}

TEST_F(SifreTesti, AnahtarYoksaReddedilirDosyaDegismez) {
    depo().sifre_yaz("a", "eski");
    const std::string once = dosya_oku(yol());
    // The file exists but is sealed, so without a key the existing map cannot be read and the
    // write stops at that step, before the new password is looked at.
    EXPECT_EQ(hata_metni([&] { depo(anahtarsiz()).sifre_yaz("b", "yeni"); }),
              "kayıtlı şifreler okunamadı: Anahtar Zinciri'ne ulaşılamadı");
    fs::remove(yol());
    // With no file there is nothing to read, so the same call gets further and is refused because
    // a password may not be stored without a key. No file may be left behind.
    EXPECT_EQ(hata_metni([&] { depo(anahtarsiz()).sifre_yaz("b", "yeni"); }),
              "Veri anahtarı yok; şifre kaydedilmedi");
    EXPECT_FALSE(fs::exists(yol()));
    dosya_yaz(yol(), once);
    EXPECT_EQ(dosya_oku(yol()), once);
}

// A map that exists but cannot be read is kept, never replaced by one entry.
TEST_F(SifreTesti, OkunamayanHaritaUzerineYazilmaz) {
    struct Durum {
        std::string icerik;
        std::string hata;
    };
    auto baska = test_anahtari();
    baska[3] ^= 0x40;
    // A well-formed sealed file made with another key: its content is a valid empty map, so only
    // the key can be the reason for the failure.
    auto yabanci =
        anahtarli_muhur(baska).koru(std::span(reinterpret_cast<const uint8_t*>("{}"), 2));
    // In the first row the number ends at column 6. "not json" fails at column 2, because n can
    // only begin null and o does not continue it. The repeated "a" is reported at column 16, after
    // its value, whereas the store's reader reports a repeated key at the colon.
    const Durum durumlar[] = {
        {"{\"a\":1}",
         "kayıtlı şifreler okunamadı: invalid type: integer `1`, expected a string at line 1 "
         "column 6"},
        {"not json", "kayıtlı şifreler okunamadı: expected ident at line 1 column 2"},
        {R"({"a":"x","a":"y"})",
         "kayıtlı şifreler okunamadı: duplicate field `a` at line 1 column 16"},
        {std::string(yabanci.begin(), yabanci.end()),
         "kayıtlı şifreler okunamadı: çözülemedi (başka bilgisayardan kopyalanmış olabilir)"},
    };
    for (const auto& d : durumlar) {
        dosya_yaz(yol(), d.icerik);
        // Reading treats a damaged map as empty and stays silent, while writing reports the cause.
        // The difference matters: a write that started from that empty map would wipe out the
        // other entries.
        EXPECT_TRUE(depo().sifreler().empty());
        EXPECT_EQ(depo().sifre("a"), std::nullopt);
        EXPECT_EQ(hata_metni([&] { depo().sifre_yaz("b", "yeni"); }), d.hata);
        EXPECT_EQ(dosya_oku(yol()), d.icerik);
    }
    // Plain text written before a key existed is read as it stands.
    dosya_yaz(yol(), R"({"a":"düz"})");
    // The lookup normalises "A" to "a". The object holds a key here, yet the unsealed text is
    // still accepted.
    EXPECT_EQ(depo().sifre("A"), "düz");
}

// ---------------------------------------------------------------------------
// CSV import

std::vector<std::string> adlar(const std::vector<CsvSatiri>& satirlar) {
    std::vector<std::string> sonuc;
    for (const auto& s : satirlar) sonuc.push_back(s.second.ad);
    // The second part of a row is the record's content; the first is the branch name.
    return sonuc;
}

// The first line is counted up to its line feed, quoted parts included, and the semicolon is
// chosen only if it occurs more often than the comma. The last row has no line feed, so all of it
// counts, three semicolons against one comma, and "B,2" stays a single cell.
TEST(CsvOku, AyiriciIlkSatirdanSecilir) {
    struct Durum {
        std::string metin;
        std::vector<std::string> adlar;  // empty: the columns are missing
    };
    const Durum durumlar[] = {
        {"ad;adres\nA;1\n", {"A"}},
        // One semicolon and one comma: comma, so "ad;adres" is one header.
        {"ad;adres,x\nA;1,2\n", {}},
        // The quoted semicolon counts: three against two commas.
        {"ad;adres;\"n;x\",w,v\nA;1\n", {"A"}},
        // An empty first line means comma, whatever follows.
        {"\nad;adres\nA;1\n", {}},
        {"", {}},
        {"ad,adres\r\nA,1\r\n\r\n\nB,2", {"A", "B"}},
        {"ad,adres\rA,1\rB,2\r", {"A", "B"}},
        // Without a line feed the whole text is the first line.
        {"ad;adres\rA;1\rB,2;3\r", {"A", "B,2"}},
    };
    for (const auto& d : durumlar) {
        // A wrong separator leaves the header as one cell, so the name and address columns are not
        // found. That is how a wrong choice becomes visible here.
        if (d.adlar.empty())
            EXPECT_EQ(hata_metni([&] { csv_oku(d.metin); }), csv_sutun_hatasi) << d.metin;
        else
            EXPECT_EQ(adlar(csv_oku(d.metin)), d.adlar) << d.metin;
    }
}

TEST(CsvOku, BasliklarRollereEslenir) {
    struct Durum {
        std::string metin;
        std::string ad, adres, grup;
        bool hata = false;
    };
    // Headers are trimmed and lower-cased before being compared with the known words, and a byte
    // order mark at the start is ignored. In "ad,numara,ad,adres" both numara and adres name the
    // address, so the left one gives "1" and the "2" is not used.
    const Durum durumlar[] = {
        {"AD,ADRES\nx,1\n", "x", "1", ""},
        {" Ad , Adres \nx,1\n", "x", "1", ""},
        {"\xEF\xBB\xBF"
         "ad,adres\nx,1\n",
         "x", "1", ""},
        {"isim,numara\nx,1\n", "x", "1", ""},
        {"İSİM,adres\nx,1\n", "", "", "", true},  // U+0130 lower-cases with a combining dot
        {"ISIM,adres\nx,1\n", "x", "1", ""},
        {"name,address,branch\nx,1,B\n", "x", "1", "B"},
        {"bilgisayar,id,Şube\nx,1,Ş\n", "x", "1", "Ş"},
        {"ad,numara,ad,adres\nx,1,y,2\n", "x", "1", ""},  // the left column of a role wins
        {"adres\n1\n", "", "", "", true},
        {"ad,ip,grup,group\nx,1,G1,G2\n", "x", "1", "G1"},
    };
    for (const auto& d : durumlar) {
        if (d.hata) {
            EXPECT_EQ(hata_metni([&] { csv_oku(d.metin); }), csv_sutun_hatasi) << d.metin;
            // An error row has no records to look at.
            continue;
        }
        auto satirlar = csv_oku(d.metin);
        ASSERT_EQ(satirlar.size(), 1u) << d.metin;
        EXPECT_EQ(satirlar[0].second.ad, d.ad) << d.metin;
        EXPECT_EQ(satirlar[0].second.adres, d.adres) << d.metin;
        EXPECT_EQ(satirlar[0].first, d.grup) << d.metin;
    }
    // The user role: "KULLANICI" with a plain capital I matches.
    auto s = csv_oku("ad,adres,KULLANICI\nx,1,root\n");
    EXPECT_EQ(s.at(0).second.kullanici, "root");
    EXPECT_EQ(csv_sutun_hatasi,
              "CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı");
}

// Ten data rows give eight records: the row with a blank name and the row "g" without an address
// are left out without an error. Rows shorter than the header read as if the remaining cells were
// empty, and extra cells at the end are ignored.
TEST(CsvOku, SatirAlanlari) {
    const std::string metin =
        "ad,adres,tur,port,kullanici,etiketler,sube\n"
        "a,1,Uzak Masaüstü,+22,,x| y//z||,\n"
        "b,2, SSH , 3389 ,u, , Şube \n"
        "c,3,remote desktop,-22\n"
        "d,4,RDP,22a\n"
        "e,5,,70000\n"
        "f,6,rdp,+\n"
        "  ,7\n"
        "g\n"
        "h,\"8\",,0,\"\",\"A|B\"\n"
        "i,9,ssh,65535,kök,Kritik,G,fazla,hücre\n";
    const auto s = csv_oku(metin);
    // This must stop the test on a mismatch, because the loop below uses the same index for the
    // parsed rows and the expected ones.
    ASSERT_EQ(adlar(s), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "h", "i"}));
    struct Beklenen {
        Tur tur;
        std::optional<uint16_t> port;
        std::optional<std::string> kullanici;
        std::vector<std::string> etiketler;
        std::string grup;
    };
    // A port may have a plus sign and surrounding spaces and must lie within 0 to 65535. "-22",
    // "22a", "70000" and "+" give no port, yet their rows are kept. Tags split at | and /, and
    // blank parts are dropped, so "x| y//z||" gives x, y, z. A type that is not recognised, such
    // as "remote desktop", falls back to the default.
    const Beklenen beklenen[] = {
        {Tur::Rdp, 22, std::nullopt, {"x", "y", "z"}, ""},
        {Tur::Ssh, 3389, "u", {}, "Şube"},
        {Tur::Quorvel, std::nullopt, std::nullopt, {}, ""},
        {Tur::Rdp, std::nullopt, std::nullopt, {}, ""},
        {Tur::Quorvel, std::nullopt, std::nullopt, {}, ""},
        {Tur::Rdp, std::nullopt, std::nullopt, {}, ""},
        {Tur::Quorvel, 0, std::nullopt, {"A", "B"}, ""},
        {Tur::Ssh, 65535, "kök", {"Kritik"}, "G"},
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto& c = s[i].second;
        EXPECT_EQ(c.tur, beklenen[i].tur) << i;
        EXPECT_EQ(c.port, beklenen[i].port) << i;
        // An empty user cell means no user, even when it is written as a pair of quotation marks.
        EXPECT_EQ(c.kullanici, beklenen[i].kullanici) << i;
        EXPECT_EQ(c.etiketler, beklenen[i].etiketler) << i;
        EXPECT_EQ(s[i].first, beklenen[i].grup) << i;
        EXPECT_EQ(c.sifre, std::nullopt);
        EXPECT_EQ(c.not_, std::nullopt);
    }
}

TEST(CsvOku, TirnaklarVeHatalar) {
    // Inside quotation marks a comma and a line feed belong to the cell, and a doubled mark stands
    // for one. Quoting does not protect outer spaces, as the address shows, and does not keep a
    // tag cell from being split.
    auto s = csv_oku("ad,adres,etiketler\n\"Ad, \"\"virgüllü\"\"\nsatır\",\"  1  \",\"a/b\"\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].second.ad, "Ad, \"virgüllü\"\nsatır");
    EXPECT_EQ(s[0].second.adres, "1");
    EXPECT_EQ(s[0].second.etiketler, (std::vector<std::string>{"a", "b"}));
    // A header without data rows is a valid, empty import, not an error.
    EXPECT_TRUE(csv_oku("ad,adres\n").empty());
    EXPECT_TRUE(csv_oku("ad,adres").empty());
    // A quotation mark inside an unquoted cell is text.
    EXPECT_EQ(csv_oku("ad,adres\n5\" ekran,1\n").at(0).second.ad, "5\" ekran");

    // Row numbers count the header and skip blank lines: in the second text the bad byte is on the
    // fifth line but is reported in row 3. A mark left open in the header itself has no row number
    // in its message.
    const std::pair<std::string, std::string> hatalar[] = {
        {"ad,adres\nA,1\nB,\"2\n", "3. satır: tırnak kapanmadan dosya bitti"},
        {"ad,adres\n\nA,1\n\nB,\xff\n", "3. satır: 2. hücre geçerli UTF-8 değil"},
        {"ad,\"adres\n", "tırnak kapanmadan dosya bitti"},
    };
    for (const auto& [metin, hata] : hatalar) EXPECT_EQ(hata_metni([&] { csv_oku(metin); }), hata);
}

}  // namespace
