// etiket: uygulama
// Flag values, numeric flags and the link rule of the command line.
#include "arg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movra_connect {
namespace {

TEST(Arg, IlkGoruleninArdindakiDeger) {
    struct Ornek {
        const char* ad;
        Argumanlar argumanlar;
        std::optional<std::string> beklenen;
    };
    // The value is taken as it stands: "--sinama" after "--port" counts as its value, and an empty
    // string is a value, distinct from nullopt. Only the first "--port" is looked at, and the
    // match is exact, so "--port=1" is not found.
    const std::vector<Ornek> ornekler = {
        {"komuttan_sonra", {"host", "--port", "7071"}, "7071"},
        {"ilk_arguman_da_bayrak", {"--port", "7071"}, "7071"},
        {"yalniz_ilki_sayilir", {"--port", "1", "--port", "2"}, "1"},
        {"son_arguman_degersiz", {"host", "--port"}, std::nullopt},
        {"ilki_sonda_sonraki_bakilmaz", {"--port", "x", "--port"}, "x"},
        {"ilki_sonda", {"a", "--port"}, std::nullopt},
        {"deger_bayrak_olabilir", {"--port", "--sinama"}, "--sinama"},
        {"buyuk_harf_farkli", {"--PORT", "1"}, std::nullopt},
        {"parcasi_eslesmez", {"--port=1"}, std::nullopt},
        {"bos_liste", {}, std::nullopt},
        {"bos_deger", {"--port", ""}, ""},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        EXPECT_EQ(arg(o.argumanlar, "--port"), o.beklenen);
    }
}

TEST(Arg, BayrakHerYerdeAranir) {
    EXPECT_TRUE(bayrak_var_mi({"--sinama"}, "--sinama"));
    EXPECT_TRUE(bayrak_var_mi({"host", "--port", "1", "--sinama"}, "--sinama"));
    EXPECT_FALSE(bayrak_var_mi({"host", "--Sinama"}, "--sinama"));
}

TEST(SayiCoz, IsaretsizOndalikVeIstegeBagliArti) {
    struct Ornek {
        const char* metin;
        std::optional<uint16_t> beklenen;
    };
    // Overflow gives nullopt instead of wrapping: 65536 would otherwise become 0 in sixteen bits.
    // One leading plus is accepted, leading zeros stay decimal, and the whole text must be digits,
    // so spaces around the number reject it.
    const std::vector<Ornek> ornekler = {
        {"7070", 7070},
        {"+7070", 7070},
        {"0", 0},
        {"007", 7},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.metin);
        EXPECT_EQ(sayi_coz<uint16_t>(o.metin), o.beklenen);
    }
}

TEST(SayiCoz, GenisTurTumAraligiAlir) {
    // 2^64-1 fits and 2^64 does not, so the overflow check cannot rely on a wider integer type.
    EXPECT_EQ(sayi_coz<uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(sayi_coz<uint64_t>("18446744073709551616"), std::nullopt);
}

TEST(SayiArg, EksikYaDaGecersizDegerYok) {
    // A missing flag, a missing value and a bad number all end as nullopt, so a caller cannot tell
    // them apart from the result.
    EXPECT_EQ(sayi_arg<uint16_t>({"host", "--port", "+8080"}, "--port"), 8080);
    EXPECT_EQ(sayi_arg<uint16_t>({"host", "--port", "-4000"}, "--port"), std::nullopt);
    EXPECT_EQ(sayi_arg<uint16_t>({"host", "--port"}, "--port"), std::nullopt);
    EXPECT_EQ(sayi_arg<uint16_t>({"host"}, "--port"), std::nullopt);
}

TEST(BaglantiHedefi, OnekBolluklarVeIzinsizKarakterler) {
    const std::string yuz_izinli =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.:@"
        "abcdefghijklmnopqrstuvwxyzABCDEFGH";
    // 62 letters and digits plus 4 signs make 66, and 34 more letters make 100, so the limit of 80
    // cuts inside the second run.
    ASSERT_EQ(yuz_izinli.size(), 100u);
    struct Ornek {
        const char* ad;
        std::string baglanti;
        std::string beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {"gruplu_numara", "movra://baglan/123 456 789/", "123456789"},
        {"tekrarlanan_onekler", "movra://movra://baglan/baglan/123 456 789///", "123456789"},
        {"yalniz_onek", "movra://", ""},
        {"ilk_80", "movra://" + yuz_izinli, yuz_izinli.substr(0, 80)},
        {"yuzde_kodlu_bosluk", "movra://baglan/123%20456", "12320456"},
        {"sorgu_isaretleri", "movra://baglan/a?b=c d", "abcd"},
        {"adres_ve_kapi", "movra://baglan/192.168.1.5:7070", "192.168.1.5:7070"},
        {"hesap_hedefi", "movra://ali@ev-pc.local", "ali@ev-pc.local"},
        {"ascii_olmayan_harf", "movra://baglan/ğüş123", "123"},
        {"egik_cizgisiz_baglan", "movra://baglan", "baglan"},
        {"ortadaki_cizgi_atilir", "movra://a/b/", "ab"},
        {"baglan_onekten_once_gelmez", "movra://baglan/movra://9", "movra:9"},
        {"sayilmayan_karakterler_sinira_girmez", "movra://" + std::string(50, ' ') + yuz_izinli,
         yuz_izinli.substr(0, 80)},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        EXPECT_EQ(baglanti_hedefi(o.baglanti), o.beklenen);
    }
}

}  // namespace
}  // namespace movra_connect
