// etiket: kimlik
#include "cekirdek/kimlik.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <set>
#include <string>

namespace cekirdek::kimlik {
namespace {

// Both checks are needed: sodium_hex2bin fails on bad characters or on input too long for N bytes,
// but accepts shorter input, which only the length check catches. A failed check is recorded and
// the array is still returned.
template <std::size_t N>
std::array<uint8_t, N> onaltiliktan(std::string_view metin) {
    std::array<uint8_t, N> sonuc{};
    std::size_t uzunluk = 0;
    EXPECT_EQ(
        sodium_hex2bin(sonuc.data(), N, metin.data(), metin.size(), nullptr, &uzunluk, nullptr), 0);
    EXPECT_EQ(uzunluk, N);
    return sonuc;
}

// The text is a std::string because one case holds a NUL byte. The ad field also becomes part of
// the test's name, so it must be unique within its group and use only ASCII letters, digits and
// underscores.
struct CozumDurumu {
    const char* ad;
    std::string metin;
    std::optional<uint32_t> beklenen;
};

// GoogleTest finds this by argument-dependent lookup; without it, a case would be printed as raw
// bytes.
void PrintTo(const CozumDurumu& d, std::ostream* os) {
    *os << d.ad;
}

class NumaraCozTest : public ::testing::TestWithParam<CozumDurumu> {};

TEST_P(NumaraCozTest, BeklenenSonucuVerir) {
    EXPECT_EQ(numara_coz(GetParam().metin), GetParam().beklenen) << GetParam().ad;
}

constexpr uint32_t ornek = 123456789;

// Around the number, ASCII and Unicode white space and hyphens are all dropped. Between digits
// only plain spaces and hyphens may stand, in any amount and grouping. What remains must be nine
// digits, and the last two cases are the ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Kabul, NumaraCozTest,
    ::testing::Values(CozumDurumu{"gruplu", "123 456 789", ornek},
                      CozumDurumu{"tireli", "123-456-789", ornek},
                      CozumDurumu{"bitisik", "123456789", ornek},
                      CozumDurumu{"etrafi_ascii_bosluk", " \t\r\n123 456 789 \n\t", ornek},
                      CozumDurumu{"etrafi_unicode_bosluk", "\u00A0\u3000123456789\u2028\u0085",
                                  ornek},
                      CozumDurumu{"uclarda_tire", "--123-456-789--", ornek},
                      CozumDurumu{"bosluk_tire_dizileri", "1 2  3---456 - 789", ornek},
                      CozumDurumu{"en_kucuk", "100 000 000", 100'000'000},
                      CozumDurumu{"en_buyuk", "999-999-999", 999'999'999}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

// Several cases differ from an accepted one only in place: a tab or a no-break space is fine at
// the ends but not between digits. Two literals are split on purpose, since "\xFF" would otherwise
// swallow the hex digits after it and "\0" the octal ones. The explicit length 10 (4 digits, NUL,
// 5 digits) keeps the string from ending at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Ret, NumaraCozTest,
    ::testing::Values(CozumDurumu{"bastaki_sifir", "012345678", std::nullopt},
                      CozumDurumu{"sekiz_hane", "12345678", std::nullopt},
                      CozumDurumu{"on_hane", "1234567890", std::nullopt},
                      CozumDurumu{"harf", "123 456 78a", std::nullopt},
                      CozumDurumu{"gruplar_arasi_sekme", "123\t456\t789", std::nullopt},
                      CozumDurumu{"ic_bolunmez_bosluk", "123\u00A0456 789", std::nullopt},
                      CozumDurumu{"tam_genislik_rakam", "１２３４５６７８９", std::nullopt},
                      CozumDurumu{"arap_rakami", "١٢٣٤٥٦٧٨٩", std::nullopt},
                      CozumDurumu{"arti_isareti", "+123456789", std::nullopt},
                      CozumDurumu{"bos", "", std::nullopt},
                      CozumDurumu{"yalniz_bosluk", " \t\u3000 ", std::nullopt},
                      CozumDurumu{"yalniz_tire", "- -", std::nullopt},
                      CozumDurumu{"bozuk_utf8",
                                  "\xFF"
                                  "123456789",
                                  std::nullopt},
                      CozumDurumu{"sonda_bozuk_utf8", "123456789\xC3", std::nullopt},
                      CozumDurumu{"ic_nul",
                                  std::string("1234\0"
                                              "56789",
                                              10),
                                  std::nullopt}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

TEST(NumaraMetni, DokuzHaneUcGrupVeGeriCozulur) {
    for (uint32_t numara : {123'456'789u, 100'000'000u, 999'999'999u, 500'000'001u}) {
        const std::string metin = numara_metni(numara);
        // Nine digits and two spaces make 11. This is an ASSERT because the next lines index into
        // the string.
        ASSERT_EQ(metin.size(), 11u);
        EXPECT_EQ(metin[3], ' ');
        EXPECT_EQ(metin[7], ' ');
        EXPECT_EQ(numara_coz(metin), numara);
    }
    EXPECT_EQ(numara_metni(123'456'789), "123 456 789");
}

// A value from a misbehaving server must still print, and must not read
// back as some other, valid number.
TEST(NumaraMetni, AralikDisiDegerDuzYazilirVeNumaraSayilmaz) {
    // The values sit just outside both ends of the range and at the extremes of the type. Written
    // without grouping they have 1, 8, 10 and 10 digits, so the nine-digit rule rejects each one.
    for (uint32_t numara : {0u, 99'999'999u, 1'000'000'000u, UINT32_MAX}) {
        const std::string metin = numara_metni(numara);
        EXPECT_EQ(metin, std::to_string(numara));
        EXPECT_EQ(numara_coz(metin), std::nullopt) << metin;
    }
}

TEST(YerelNumara, BilinenAnahtarlarinNumarasi) {
    // Independently computed: SHA-256(label ‖ key), first 8 bytes big-endian,
    // mod 900,000,000, plus 100,000,000.
    EXPECT_EQ(yerel_numara(AcikAnahtar{}), 990'859'753u);
    // The remainder lies between 0 and 899,999,999, so adding 100,000,000 always gives nine digits
    // without a leading zero. Here the remainder is 361,548,460.
    EXPECT_EQ(yerel_numara(onaltiliktan<32>(
                  "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")),
              461'548'460u);
}

TEST(YerelNumara, HerAnahtarIcinDokuzHaneVeSaf) {
    for (int i = 0; i < 1000; ++i) {
        auto kimlik = Kimlik::yeni();
        const uint32_t numara = yerel_numara(kimlik->acik());
        EXPECT_GE(numara, en_kucuk_numara);
        EXPECT_LE(numara, en_buyuk_numara);
        // The second call on the same key shows that the number depends on nothing but the key.
        EXPECT_EQ(yerel_numara(kimlik->acik()), numara);
    }
}

TEST(ParmakIzi, SifirAnahtarinKodu) {
    EXPECT_EQ(parmak_izi(AcikAnahtar{}), "6668\u00B77AAD\u00B7F862");
}

TEST(Kimlik, StandartEd25519TestVektoru) {
    // The first test vector of RFC 8032: an empty message.
    auto kimlik = Kimlik::baytlardan(
        onaltiliktan<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(kimlik->acik(),
              onaltiliktan<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    // Ed25519 signatures are deterministic, so the result can be compared with fixed bytes.
    EXPECT_EQ(kimlik->imzala({}),
              onaltiliktan<64>("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555f"
                               "b8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
}

TEST(Kimlik, TohumdanAyniAnahtarVeImzalar) {
    auto ilk = Kimlik::yeni();
    // The seed alone must restore the whole identity: the same public key, the same seed and, as
    // signing uses no randomness, the same signatures.
    auto ikinci = Kimlik::baytlardan(ilk->tohum());
    EXPECT_EQ(ikinci->acik(), ilk->acik());
    EXPECT_EQ(ikinci->tohum(), ilk->tohum());

    const std::array<uint8_t, 5> veri{1, 2, 3, 4, 5};
    const Imza imza = ilk->imzala(veri);
    EXPECT_EQ(ikinci->imzala(veri), imza);
    // Checks the signature with libsodium directly, where 0 means valid, so the test does not
    // depend on comparing two results of imzala alone.
    EXPECT_EQ(
        crypto_sign_verify_detached(imza.data(), veri.data(), veri.size(), ilk->acik().data()), 0);
}

TEST(Kimlik, YeniKimliklerBirbirindenFarkli) {
    std::set<AcikAnahtar> anahtarlar;
    for (int i = 0; i < 100; ++i) anahtarlar.insert(Kimlik::yeni()->acik());
    // The set drops duplicates, so its size is 100 only if no key came up twice.
    EXPECT_EQ(anahtarlar.size(), 100u);
}

}  // namespace
}  // namespace cekirdek::kimlik
