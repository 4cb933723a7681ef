// The compact encoding of every message type, checked against hand-made
// byte sequences in both directions, and every way a decoder can refuse.
#include "cekirdek/mesaj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cekirdek::mesaj {
namespace {

// "05 01 0A" -> {0x05, 0x01, 0x0A}
Baytlar hex(std::string_view metin) {
    // Spaces are skipped wherever they stand and every two digits make one byte, so the text needs
    // an even number of digits. An empty text gives an empty list.
    Baytlar sonuc;
    std::string sayi;
    for (char c : metin) {
        if (c == ' ') continue;
        sayi.push_back(c);
        if (sayi.size() == 2) {
            sonuc.push_back(static_cast<uint8_t>(std::stoul(sayi, nullptr, 16)));
            sayi.clear();
        }
    }
    return sonuc;
}

Baytlar tekrar(uint8_t bayt, std::size_t adet) {
    // The parentheses matter: with braces this would be a list of two bytes, the count and the
    // value.
    return Baytlar(adet, bayt);
}

// Joins typed bytes with long runs from `tekrar`, so that a 32-byte key need not be spelled out in
// a sample.
Baytlar birlestir(std::initializer_list<Baytlar> parcalar) {
    Baytlar sonuc;
    for (const auto& p : parcalar) sonuc.insert(sonuc.end(), p.begin(), p.end());
    return sonuc;
}

Anahtar anahtar_dolu(uint8_t bayt) {
    Anahtar a;
    a.fill(bayt);
    return a;
}

// One value of some wire type and the exact bytes it must encode to.
struct AltinOrnek {
    // Becomes part of the test name, so it may hold only ASCII letters, digits and underscores and
    // must be unique within its table.
    std::string ad;
    Baytlar baytlar;
    // Both functions hide the value's type, which lets samples of different types share one table
    // and one test body.
    std::function<Baytlar()> kodla;
    // Gives false when the bytes decode to another value, and throws Hata when the decoder refuses
    // them.
    std::function<bool(BaytDilimi)> coz_esit_mi;
};

template <class T>
AltinOrnek altin(std::string ad, T deger, Baytlar baytlar) {
    // Each lambda holds its own copy of the value, so the sample does not depend on anything that
    // lived in the table function. T fixes which decoder is used on the way back.
    return AltinOrnek{std::move(ad), std::move(baytlar), [deger] { return mesaj::kodla(deger); },
                      [deger](BaytDilimi b) { return coz<T>(b) == deger; }};
}

template <class T>
AltinOrnek altin(std::string ad, T deger, std::string_view baytlar) {
    // The converted bytes select the overload above, so this does not call itself.
    return altin(std::move(ad), std::move(deger), hex(baytlar));
}

// The negative x makes the sample cover a signed field. -1920 is folded to 2 * 1920 - 1 = 3839,
// whose low seven bits give FF and whose rest, 29, gives 1D.
const yakalama::EkranBilgisi ekran_1{"Ekran 1", -1920, 0, 1920, 1080, false};
// In order: count 7 and the text, x as FF 1D, y as 00, width 1920 as 80 0F, height 1080 as B8 08,
// and the flag as 00. The screen list sample reuses these bytes.
constexpr std::string_view ekran_1_baytlari = "07 45 6B 72 61 6E 20 31 FF 1D 00 80 0F B8 08 00";

// The numbers all differ, and so do the two flags, so swapped fields change the bytes. The target
// comes last: 00 when absent, or 01 followed by the text.
dosya::DosyaTeklifi teklif_ornegi(std::optional<std::string> hedef) {
    return {1, 2, 3, 4, "a", 5, 6, false, true, std::move(hedef)};
}

// T is deduced from the value, so each literal carries its exact type. A bare 0 would test int
// instead of the intended width.
std::vector<AltinOrnek> temel_turler() {
    // Unsigned numbers go out seven bits at a time, lowest first, with the top bit set while more
    // follow: 300 = 2 * 128 + 44 gives AC 02. Signed ones are folded first, so 0, -1, 1, -2 become
    // 0, 1, 2, 3. A uint8_t is one raw byte, which is why 0xFF stays FF. Texts and lists start
    // with a count, but a fixed array has none because its size is known.
    return {
        altin("u64_sifir", uint64_t{0}, "00"),
        altin("u64_127", uint64_t{127}, "7F"),
        altin("u64_128", uint64_t{128}, "80 01"),
        altin("u32_300", uint32_t{300}, "AC 02"),
        altin("u64_en_buyuk", std::numeric_limits<uint64_t>::max(),
              "FF FF FF FF FF FF FF FF FF 01"),
        altin("u16_en_buyuk", uint16_t{65535}, "FF FF 03"),
        altin("u32_en_buyuk", uint32_t{4'294'967'295}, "FF FF FF FF 0F"),
        altin("i16_sifir", int16_t{0}, "00"),
        altin("i16_eksi_bir", int16_t{-1}, "01"),
        altin("i16_bir", int16_t{1}, "02"),
        altin("i16_eksi_iki", int16_t{-2}, "03"),
        altin("i16_en_kucuk", int16_t{-32768}, "FF FF 03"),
        altin("i16_en_buyuk", int16_t{32767}, "FE FF 03"),
        altin("i32_en_kucuk", std::numeric_limits<int32_t>::min(), "FF FF FF FF 0F"),
        altin("i32_eksi_1920", int32_t{-1920}, "FF 1D"),
        altin("u8_her_bayt", uint8_t{0xFF}, "FF"),
        altin("mantiksal_dogru", true, "01"),
        altin("mantiksal_yanlis", false, "00"),
        altin("secenek_yok", std::optional<uint32_t>{}, "00"),
        altin("secenek_var", std::optional<uint32_t>{300}, "01 AC 02"),
        altin("metin_bos", std::string{}, "00"),
        altin("metin_turkce", std::string{"ğü"}, "04 C4 9F C3 BC"),
        altin("bayt_vektoru", Baytlar{1, 2, 3}, "03 01 02 03"),
        altin("metin_listesi", std::vector<std::string>{"a", ""}, "02 01 61 00"),
        altin("sabit_dizi", anahtar_dolu(0x33), tekrar(0x33, 32)),
        altin("karakter_a", U'a', "01 61"),
    };
}

std::vector<AltinOrnek> girdiler() {
    // The first byte is the tag, 0 to 4 in this order. The wheel steps are signed: 120 folds to
    // 240, or F0 01, and -120 to 239, or EF 01. A character carries its UTF-8 byte count, so the
    // samples reach from one byte to four.
    return {
        altin("FareKonum", Girdi{FareKonum{0, 65535}}, "00 00 FF FF 03"),
        altin("FareTus", Girdi{FareTus{1, true}}, "01 01 01"),
        altin("FareTus_255", Girdi{FareTus{255, false}}, "01 FF 00"),
        altin("Teker_eksi_bir", Girdi{Teker{-1, 120}}, "02 01 F0 01"),
        altin("Teker_eksi_120", Girdi{Teker{0, -120}}, "02 00 EF 01"),
        altin("Teker_en_kucuk", Girdi{Teker{-32768, 0}}, "02 FF FF 03 00"),
        altin("Tus", Girdi{Tus{0x1C, true, false}}, "03 1C 01 00"),
        altin("Karakter_a", Girdi{Karakter{U'a'}}, "04 01 61"),
        altin("Karakter_g", Girdi{Karakter{U'ğ'}}, "04 02 C4 9F"),
        altin("Karakter_yuz", Girdi{Karakter{U'\U0001F600'}}, "04 04 F0 9F 98 80"),
    };
}

std::vector<AltinOrnek> kayitlar() {
    // Plain records have no tag; their fields simply follow each other. 0x80000001 needs five
    // bytes, with bit 31 ending up as 08 in the last one. The longest KareBasligi takes 5 + 10 + 3
    // + 3 + 1 = 22 bytes. PanoIcerik is a choice between two kinds and so does start with a tag.
    return {
        altin("KareBasligi", KareBasligi{1, 0, 1920, 1080, true}, "01 00 80 0F B8 08 01"),
        altin("KareBasligi_ilk_karo", KareBasligi{0x80000001, 0, 0, 0, false},
              "81 80 80 80 08 00 00 00 00"),
        altin("KareBasligi_en_uzun",
              KareBasligi{0xFFFFFFFF, std::numeric_limits<uint64_t>::max(), 65535, 65535, false},
              "FF FF FF FF 0F FF FF FF FF FF FF FF FF FF 01 FF FF 03 FF FF 03 00"),
        altin("EkranBilgisi", ekran_1, ekran_1_baytlari),
        altin("DizinOgesi", dosya::DizinOgesi{"a", true, 300, 1}, "01 61 01 AC 02 01"),
        altin("DosyaVeri", dosya::DosyaVeri{5000, 0}, "88 27 00"),
        altin("DosyaTeklifi_hedefsiz", teklif_ornegi(std::nullopt),
              "01 02 03 04 01 61 05 06 00 01 00"),
        altin("DosyaTeklifi_hedefli", teklif_ornegi("d"), "01 02 03 04 01 61 05 06 00 01 01 01 64"),
        altin("PanoIcerik_bos_metin", pano::PanoIcerik{pano::Metin{}}, "00 00"),
        altin("PanoIcerik_bos_resim", pano::PanoIcerik{pano::Resim{}}, "01 00"),
        altin("MerhabaEki", MerhabaEki{3}, "03"),
    };
}

// One sample of each control message, in wire-tag order.
std::vector<AltinOrnek> kontroller() {
    // The part both Merhaba samples share: name, 32-byte key and "tr". Around it the number and
    // the two closing flags change. 123456789 is below 2^28 and takes four bytes, 987654321 is
    // above it and takes five.
    const auto merhaba_ortasi = birlestir({hex("03 41 6C 69"), tekrar(0x11, 32), hex("02 74 72")});
    // A new message type needs a sample here, or the tag test below fails. Optional fields show up
    // as 00 or as 01 plus the value: in Sonuc_red, 05 is the tag, 00 the refusal, 01 the present
    // text and 01 78 the text "x". Pano has two tags in a row, its own 0B and then the one of its
    // content.
    return {
        altin("Merhaba_4_baytlik_numara",
              Kontrol{Merhaba{123456789, "Ali", anahtar_dolu(0x11), "tr", false, true}},
              birlestir({hex("00 95 9A EF 3A"), merhaba_ortasi, hex("00 01")})),
        altin("Merhaba_5_baytlik_numara",
              Kontrol{Merhaba{987654321, "Ali", anahtar_dolu(0x11), "tr", true, false}},
              birlestir({hex("00 B1 D1 F9 D6 03"), merhaba_ortasi, hex("01 00")})),
        altin("HesapKaniti", Kontrol{HesapKaniti{"a", "b", {1, 2}}}, "01 01 61 01 62 02 01 02"),
        altin("HostKaniti", Kontrol{HostKaniti{{0xAA}}}, "02 01 AA"),
        altin("SifreMesajlari", Kontrol{SifreMesajlari{{{1}, {}}}}, "03 02 01 01 00"),
        altin("SifreOnaylari", Kontrol{SifreOnaylari{{anahtar_dolu(0x22)}}},
              birlestir({hex("04 01"), tekrar(0x22, 32)})),
        altin("Sonuc_kabul", Kontrol{Sonuc{true, std::nullopt, true, true, true}},
              "05 01 00 01 01 01"),
        altin("Sonuc_red", Kontrol{Sonuc{false, "x", false, false, false}},
              "05 00 01 01 78 00 00 00"),
        altin("AnahtarKareIste", Kontrol{AnahtarKareIste{}}, "06"),
        altin("KareAlindi", Kontrol{KareAlindi{300}}, "07 AC 02"),
        altin("Yedek", Kontrol{Yedek{1, 0xFF}}, "08 01 FF"),
        altin("YetkiIste", Kontrol{YetkiIste{}}, "09"),
        altin("YetkiYaniti", Kontrol{YetkiYaniti{false, "x"}}, "0A 00 01 01 78"),
        altin("Pano_metin", Kontrol{Pano{pano::Metin{"hi"}}}, "0B 00 02 68 69"),
        altin("Pano_resim", Kontrol{Pano{pano::Resim{{0x89}}}}, "0B 01 01 89"),
        altin("Teklif", Kontrol{Teklif{teklif_ornegi(std::nullopt)}},
              "0C 01 02 03 04 01 61 05 06 00 01 00"),
        altin("TeklifKabul", Kontrol{TeklifKabul{5000, 300}}, "0D 88 27 AC 02"),
        altin("TeklifRed", Kontrol{TeklifRed{1, "no"}}, "0E 01 02 6E 6F"),
        altin("DosyaSonucu", Kontrol{DosyaSonucu{7, false, "e"}}, "0F 07 00 01 01 65"),
        altin("Ayril", Kontrol{Ayril{}}, "10"),
        altin("EkranListesi", Kontrol{EkranListesi{{ekran_1}, 0}},
              birlestir({hex("11 01"), hex(ekran_1_baytlari), hex("00")})),
        altin("EkranSec", Kontrol{EkranSec{1}}, "12 01"),
        altin("CtrlAltDel", Kontrol{CtrlAltDel{}}, "13"),
        altin("CtrlAltDelDestegi", Kontrol{CtrlAltDelDestegi{true}}, "14 01"),
        altin("GrupDuyurusu", Kontrol{GrupDuyurusu{1, 2, 209'715'201}}, "15 01 02 81 80 80 64"),
        altin("GrupOnayi", Kontrol{GrupOnayi{1}}, "16 01"),
        altin("Listele_yerler", Kontrol{Listele{""}}, "17 00"),
        altin("Liste", Kontrol{Liste{"/", {dosya::DizinOgesi{"a", true, 0, 1}}, std::nullopt}},
              "18 01 2F 01 01 61 01 00 01 00"),
        altin("DosyaIste", Kontrol{DosyaIste{{"a", "b"}}}, "19 02 01 61 01 62"),
        altin("OnayBekleniyor", Kontrol{OnayBekleniyor{30}}, "1A 1E"),
        altin("ImzaIste", Kontrol{ImzaIste{"m"}}, "1B 01 6D"),
        altin("ImzaYaniti_imza", Kontrol{ImzaYaniti{Baytlar{1}, std::nullopt}}, "1C 01 01 01 00"),
        altin("ImzaYaniti_hata", Kontrol{ImzaYaniti{std::nullopt, "h"}}, "1C 00 01 01 68"),
        altin("HesabaBagla", Kontrol{HesabaBagla{"a", "b", "c"}}, "1D 01 61 01 62 01 63"),
        altin("HesapYaniti", Kontrol{HesapYaniti{true, std::nullopt}}, "1E 01 00"),
        altin("EkranBoyutu", Kontrol{EkranBoyutu{1920, 1080}}, "1F 80 0F B8 08"),
        altin("KareKayip", Kontrol{KareKayip{0x80000001}}, "20 81 80 80 80 08"),
    };
}

// Adds no state of its own; it only gives the shared test body a name to which the four tables
// below are attached.
class Altin : public testing::TestWithParam<AltinOrnek> {};

// Both directions, plus what a reader must tolerate and refuse around the
// exact bytes: trailing bytes are ignored, every shorter prefix is EksikVeri.
TEST_P(Altin, IkiYondeTamOlarakBuBaytlar) {
    const auto& o = GetParam();
    EXPECT_EQ(o.kodla(), o.baytlar);
    EXPECT_TRUE(o.coz_esit_mi(o.baytlar));

    Baytlar uzun = o.baytlar;
    // The extra bytes end in an unfinished varint, so a decoder that looked past its value would
    // stumble over them.
    uzun.insert(uzun.end(), {0xFF, 0x02, 0x80});
    EXPECT_TRUE(o.coz_esit_mi(uzun)) << "artan baytlar yok sayılmalı";

    // Runs from no bytes at all to one byte short. Each count is checked against what is left
    // before the content is judged, so even a cut inside a UTF-8 sequence reports missing data:
    // "04 02 C4" promises two bytes and has one.
    for (std::size_t n = 0; n < o.baytlar.size(); ++n) {
        SCOPED_TRACE(n);
        try {
            o.coz_esit_mi(BaytDilimi(o.baytlar).first(n));
            // Reached only if the shortened bytes decoded. It records the failure without leaving
            // the loop, so the remaining lengths are still tried.
            ADD_FAILURE() << "eksik girdi çözülmemeli";
        } catch (const Hata& h) {
            EXPECT_STREQ(h.what(), hata_metni(KodlamaHatasi::EksikVeri));
        }
    }
}

// Without it the samples would be numbered. With it a failure names its sample, as in
// TemelTurler/Altin.IkiYondeTamOlarakBuBaytlar/u64_127.
auto ada_gore = [](const testing::TestParamInfo<AltinOrnek>& bilgi) { return bilgi.param.ad; };

INSTANTIATE_TEST_SUITE_P(TemelTurler, Altin, testing::ValuesIn(temel_turler()), ada_gore);
INSTANTIATE_TEST_SUITE_P(Girdi, Altin, testing::ValuesIn(girdiler()), ada_gore);
INSTANTIATE_TEST_SUITE_P(Kayitlar, Altin, testing::ValuesIn(kayitlar()), ada_gore);
INSTANTIATE_TEST_SUITE_P(Kontrol, Altin, testing::ValuesIn(kontroller()), ada_gore);

TEST(Kontrol, HerDegiskeninEtiketiSirasiylaAyni) {
    // Every tag 0..32 must decode to the variant at that index, which also
    // proves that the samples above cover every variant once.
    std::vector<bool> gorulen(std::variant_size_v<Kontrol>, false);
    // Comparing the index with the first byte alone works because tags up to 32 fit in one varint
    // byte.
    for (const auto& ornek : kontroller()) {
        Kontrol k = coz<Kontrol>(ornek.baytlar);
        // Stops the test on a mismatch, so an entry is marked as seen only when the sample's tag
        // and its index agree.
        ASSERT_EQ(k.index(), ornek.baytlar.front()) << ornek.ad;
        gorulen[k.index()] = true;
    }
    // The list is sized from the variant itself, so a type added without a sample stays false and
    // is reported by its tag.
    for (std::size_t i = 0; i < gorulen.size(); ++i) EXPECT_TRUE(gorulen[i]) << "etiket " << i;
}

// ---- Values that decode although a writer would never produce them ----

struct GevsekOrnek {
    std::string ad;
    Baytlar baytlar;
    // There is no encoder beside it, unlike in AltinOrnek: encoding the same value would give
    // other, shorter bytes.
    std::function<bool(BaytDilimi)> coz_esit_mi;
};

template <class T>
GevsekOrnek gevsek(std::string ad, std::string_view baytlar, T beklenen) {
    // T comes from the expected value and selects the decoder, so the literals in the table need
    // their exact type here too.
    return {std::move(ad), hex(baytlar),
            [beklenen](BaytDilimi b) { return coz<T>(b) == beklenen; }};
}

TEST(GevsekCozme, UzunBicimlerVeFazlaBaytlarKabulEdilir) {
    // Padding with zero groups is accepted as long as the type's largest byte count is not passed:
    // 80 00 is 0 + (0 << 7) = 0. In the last case 90 80 00 adds up to tag 16, and the 01 after it
    // is left over. For a character, only the first one in the counted bytes is used.
    const std::vector<GevsekOrnek> ornekler = {
        gevsek("sifirin_uzun_bicimi", "80 00", uint16_t{0}),
        gevsek("u64_uzun_bicim", "80 80 80 80 80 80 80 80 80 00", uint64_t{0}),
        gevsek("u32_bes_bayt", "80 80 80 80 00", uint32_t{0}),
        gevsek("karakterin_ikinci_bayti_yok_sayilir", "02 61 62", U'a'),
        gevsek("FareTus_her_tus_bayti", "01 FF 01", Girdi{FareTus{255, true}}),
        gevsek("uzun_bicimli_etiket", "90 80 00 01", Kontrol{Ayril{}}),
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        EXPECT_TRUE(o.coz_esit_mi(o.baytlar));
    }
}

// ---- Every kind of decoding error ----

struct HataOrnegi {
    std::string ad;
    Baytlar baytlar;
    KodlamaHatasi beklenen;
    // Returns nothing because only the exception matters; a value that does decode is thrown away.
    std::function<void(BaytDilimi)> coz;
};

template <class T>
HataOrnegi hatali(std::string ad, Baytlar baytlar, KodlamaHatasi beklenen) {
    // No argument mentions T, so each call has to name it, as in hatali<bool>(...). The lambda
    // needs no capture, since the type alone decides what is decoded.
    return {std::move(ad), std::move(baytlar), beklenen, [](BaytDilimi b) { (void)coz<T>(b); }};
}

template <class T>
HataOrnegi hatali(std::string ad, std::string_view baytlar, KodlamaHatasi beklenen) {
    return hatali<T>(std::move(ad), hex(baytlar), beklenen);
}

using enum KodlamaHatasi;

// Each input is built so that one fault decides the result. A character count of 5 comes with all
// five bytes, for example, so the count is refused and not missing data. The same broken UTF-8 is
// reported as BozukKarakter in a character and as BozukUtf8 in a text.
std::vector<HataOrnegi> hata_ornekleri() {
    // The varint cases sit just past each width: a third byte 04 gives 4 << 14 = 65536 for 16
    // bits, and a fifth byte 10 gives 16 << 28 = 2^32 for 32 bits. The huge counts must be
    // compared with the bytes left before memory is taken for them. Among the texts, C0 AF is an
    // overlong slash, ED A0 80 is U+D800 and F4 90 80 80 is U+110000.
    return {
        hatali<Kontrol>("bos_govde", "", EksikVeri),
        hatali<std::string>("metin_sayisi_kalandan_fazla", "05 61 62", EksikVeri),
        hatali<Baytlar>("dev_bayt_sayisi", "FF FF FF FF FF FF FF FF FF 01", EksikVeri),
        hatali<Kontrol>("dev_liste_sayisi", "03 FF FF FF FF FF FF FF FF 7F 00", EksikVeri),
        hatali<Kontrol>("liste_ogeleri_eksik", "19 03 01 61 01 62 01", EksikVeri),
        hatali<Kontrol>("anahtar_eksik", birlestir({hex("00 01 00"), tekrar(0, 31)}), EksikVeri),
        hatali<uint16_t>("u16_ucuncu_bayt_4", "FF FF 04", BozukVarint),
        hatali<uint16_t>("u16_dort_bayt", "80 80 80 00", BozukVarint),
        hatali<uint32_t>("u32_besinci_bayt_10", "FF FF FF FF 10", BozukVarint),
        hatali<uint64_t>("u64_onuncu_bayt_2", "FF FF FF FF FF FF FF FF FF 02", BozukVarint),
        hatali<uint64_t>("u64_on_bir_bayt", "80 80 80 80 80 80 80 80 80 81 00", BozukVarint),
        hatali<int16_t>("i16_genislik_disi", "FF FF 07", BozukVarint),
        hatali<Kontrol>("etiket_32_biti_asar", "80 80 80 80 10", BozukVarint),
        hatali<bool>("mantiksal_2", "02", BozukMantiksal),
        hatali<Kontrol>("CtrlAltDelDestegi_2", "14 02", BozukMantiksal),
        hatali<Girdi>("FareTus_basili_2", "01 00 02", BozukMantiksal),
        hatali<KareBasligi>("anahtar_kare_2", "01 00 00 00 02", BozukMantiksal),
        hatali<std::optional<uint8_t>>("secenek_etiketi_2", "02 00", BozukSecenek),
        hatali<Kontrol>("Sonuc_metin_etiketi_2", "05 00 02", BozukSecenek),
        hatali<char32_t>("karakter_sayisi_5", "05 61 61 61 61 61", BozukKarakter),
        hatali<char32_t>("karakter_sayisi_0", "00", BozukKarakter),
        hatali<char32_t>("karakter_utf8_degil", "01 FF", BozukKarakter),
        hatali<char32_t>("karakter_yarim_dizi", "01 C4", BozukKarakter),
        hatali<Girdi>("Karakter_sayisi_5", "04 05 61 61 61 61 61", BozukKarakter),
        hatali<std::string>("metin_utf8_degil", "02 C3 28", BozukUtf8),
        hatali<std::string>("metin_uzun_bicim", "02 C0 AF", BozukUtf8),
        hatali<std::string>("metin_vekil_kod", "03 ED A0 80", BozukUtf8),
        hatali<std::string>("metin_10FFFF_ustu", "04 F4 90 80 80", BozukUtf8),
        hatali<Kontrol>("TeklifRed_metni_bozuk", "0E 01 01 FF", BozukUtf8),
        hatali<Kontrol>("etiket_33", "21", GecersizDeger),
        hatali<Girdi>("Girdi_etiket_5", "05", GecersizDeger),
        hatali<pano::PanoIcerik>("PanoIcerik_etiket_2", "02 00", GecersizDeger),
        hatali<Kontrol>("Pano_icerik_etiketi_2", "0B 02", GecersizDeger),
    };
}

// Kept apart from Altin because its parameter is an expected failure rather than a value.
class CozmeHatasi : public testing::TestWithParam<HataOrnegi> {};

TEST_P(CozmeHatasi, TurununMetniyleReddedilir) {
    const auto& o = GetParam();
    try {
        o.coz(o.baytlar);
        // Reached only when the decoder accepted the bytes. An exception of another type is not
        // caught below and fails the test as well.
        FAIL() << "hata bekleniyordu";
    } catch (const Hata& h) {
        EXPECT_STREQ(h.what(), hata_metni(o.beklenen));
    }
}

INSTANTIATE_TEST_SUITE_P(Hepsi, CozmeHatasi, testing::ValuesIn(hata_ornekleri()),
                         [](const auto& bilgi) { return bilgi.param.ad; });

TEST(CozmeHatasi, HerTurunAyriBirMetniVar) {
    // Listed by hand, so a new kind has to be added here. The test above compares only texts, and
    // if two kinds shared one it could not tell them apart.
    const std::vector<KodlamaHatasi> turler = {EksikVeri,     BozukVarint, BozukMantiksal,
                                               BozukKarakter, BozukUtf8,   BozukSecenek,
                                               GecersizDeger};
    std::set<std::string> metinler;
    for (auto t : turler) metinler.insert(hata_metni(t));
    EXPECT_EQ(metinler.size(), turler.size());
    // And the table above reaches every kind.
    std::set<KodlamaHatasi> ulasilan;
    // Comparing sizes is enough: a kind in the list without a table entry makes this set smaller,
    // and a table entry missing from the list makes it larger.
    for (const auto& o : hata_ornekleri()) ulasilan.insert(o.beklenen);
    EXPECT_EQ(ulasilan.size(), turler.size());
}

TEST(KodlamaHatasi, KodlanamayanKarakterHataVerir) {
    // A surrogate or a value above U+10FFFF has no UTF-8 form.
    for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        try {
            (void)kodla(Girdi{Karakter{c}});
            // Encoding has to refuse such a character itself, so that it is not turned into bytes
            // the other side would reject.
            FAIL() << "hata bekleniyordu";
        } catch (const Hata& h) {
            EXPECT_STREQ(h.what(), hata_metni(BozukKarakter));
        }
    }
}

TEST(ZigZag, HerI16DegeriGidipDoner) {
    // The counter is wider than the type under test. An int16_t would wrap from 32767 back to
    // -32768 and the loop would not end.
    for (int32_t n = std::numeric_limits<int16_t>::min(); n <= std::numeric_limits<int16_t>::max();
         ++n) {
        auto d = static_cast<int16_t>(n);
        // Stops at the first bad value, where a non-fatal check could print up to 65536 failures.
        ASSERT_EQ(coz<int16_t>(kodla(d)), d);
    }
}

TEST(Varint, YaziciEnKisaBicimiSecer) {
    // Each boundary 2^(7k) - 1 fits in k bytes, 2^(7k) needs k + 1.
    for (unsigned k = 1; k <= 9; ++k) {
        // For k = 1 this is 128, so 127 takes one byte and 128 takes two. k ends at 9 because 2^63
        // is the last such power in 64 bits; a shift by 70 would be undefined.
        uint64_t sinir = uint64_t{1} << (7 * k);
        SCOPED_TRACE(k);
        EXPECT_EQ(kodla(sinir - 1).size(), k);
        EXPECT_EQ(kodla(sinir).size(), k + 1);
        EXPECT_EQ(coz<uint64_t>(kodla(sinir)), sinir);
    }
}

TEST(CozKalanla, DegerdenSonrakiBaytlariVerir) {
    Baytlar b = hex("07 AC 02 03 FF");
    // 07 is the tag and AC 02 the number 300, so the value ends after three bytes. What remains
    // comes back unread, even though FF alone is an unfinished varint.
    auto [k, kalan] = coz_kalanla<Kontrol>(b);
    EXPECT_EQ(k, Kontrol{KareAlindi{300}});
    EXPECT_EQ(Baytlar(kalan.begin(), kalan.end()), hex("03 FF"));
}

TEST(MerhabaEki, EksikYaDaBozukEkSeviye1Olur) {
    struct Ornek {
        const char* ad;
        std::string_view baytlar;
        uint16_t seviye;
    };
    // 80 80 04 is 65536, too large for 16 bits, and a lone 80 promises a byte that is not there.
    // Decoded as a uint16_t both would throw, but `ek_coz` answers with level 1 instead.
    for (const auto& o : std::vector<Ornek>{{"ek_yok", "", 1},
                                            {"seviye_2", "02", 2},
                                            {"seviye_3_ve_artik", "03 FF", 3},
                                            {"16_biti_asan", "80 80 04", 1},
                                            {"yarim_varint", "80", 1}}) {
        SCOPED_TRACE(o.ad);
        EXPECT_EQ(ek_coz(hex(o.baytlar)).seviye, o.seviye);
    }
}

// ---- The readable form of input events ----

TEST(GirdiMetni, DegiskenAdiVeAlanlar) {
    struct Ornek {
        Girdi girdi;
        std::string beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {FareKonum{1, 65535}, "FareKonum { x: 1, y: 65535 }"},
        {FareTus{0, true}, "FareTus { tus: 0, basili: true }"},
        {FareTus{255, false}, "FareTus { tus: 255, basili: false }"},
        {Teker{0, -120}, "Teker { dx: 0, dy: -120 }"},
        {Teker{-32768, 32767}, "Teker { dx: -32768, dy: 32767 }"},
        {Tus{30, false, true}, "Tus { scancode: 30, genis: false, basili: true }"},
        {Karakter{U'a'}, "Karakter('a')"},
        {Karakter{U' '}, "Karakter(' ')"},
        {Karakter{U'"'}, "Karakter('\"')"},
        {Karakter{U'ğ'}, "Karakter('ğ')"},
        {Karakter{U'\U0001F600'}, "Karakter('\U0001F600')"},
        {Karakter{U'\''}, "Karakter('\\'')"},
        {Karakter{U'\\'}, "Karakter('\\\\')"},
        {Karakter{U'\n'}, "Karakter('\\n')"},
        {Karakter{U'\r'}, "Karakter('\\r')"},
        {Karakter{U'\t'}, "Karakter('\\t')"},
        {Karakter{U'\0'}, "Karakter('\\0')"},
        {Karakter{U'\x07'}, "Karakter('\\u{7}')"},
        {Karakter{U'\x7F'}, "Karakter('\\u{7f}')"},
        {Karakter{U'\u0301'}, "Karakter('\\u{301}')"},          // combining acute accent
        {Karakter{U'\u200B'}, "Karakter('\\u{200b}')"},         // zero-width space
        {Karakter{U'\u00A0'}, "Karakter('\\u{a0}')"},           // no-break space
        {Karakter{U'\u2028'}, "Karakter('\\u{2028}')"},         // line separator
        {Karakter{char32_t{0xE000}}, "Karakter('\\u{e000}')"},  // private use
        {Karakter{char32_t{0x10FFFF}}, "Karakter('\\u{10ffff}')"},
    };
    for (const auto& o : ornekler) EXPECT_EQ(metin(o.girdi), o.beklenen);
}

}  // namespace
}  // namespace cekirdek::mesaj
