// etiket: kimlik
#include "cekirdek/sifre.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <limits>
#include <vector>

namespace cekirdek::sifre {
namespace {

using namespace std::chrono_literals;

// A reproducible source of 64-bit values: ChaCha20 output under a fixed seed.
class TohumluRastgele {
  public:
    explicit TohumluRastgele(uint8_t tohum_bayti, std::size_t adet) : degerler_(adet) {
        std::array<uint8_t, randombytes_SEEDBYTES> tohum{};
        tohum.fill(tohum_bayti);
        randombytes_buf_deterministic(degerler_.data(), degerler_.size() * sizeof(uint64_t),
                                      tohum.data());
    }
    uint64_t operator()() { return degerler_.at(sira_++); }

  private:
    std::vector<uint64_t> degerler_;
    std::size_t sira_ = 0;
};

// A source that hands out a fixed list of values and counts what it gave.
struct SiraliRastgele {
    std::vector<uint64_t> degerler;
    std::size_t verilen = 0;
    uint64_t operator()() { return degerler.at(verilen++); }
};

TEST(GeciciSifre, UzunlukSinirlanirVeYalnizAlfabe) {
    const std::array<std::pair<std::size_t, std::size_t>, 7> durumlar{
        {{0, 6}, {5, 6}, {6, 6}, {9, 9}, {12, 12}, {13, 12}, {100, 12}}};
    for (auto [istenen, beklenen] : durumlar) {
        for (int tekrar = 0; tekrar < 200; ++tekrar) {
            const std::string sifre = gecici_sifre_uzunlukta(istenen);
            ASSERT_EQ(sifre.size(), beklenen) << istenen;
            ASSERT_EQ(sifre.find_first_not_of(gecici_sifre_alfabesi), std::string::npos) << sifre;
            ASSERT_EQ(sifre.find_first_of("ilo01"), std::string::npos) << sifre;
        }
    }
    EXPECT_EQ(gecici_sifre_uzunlukta(std::numeric_limits<std::size_t>::max()).size(), 12u);
}

TEST(GeciciSifre, YanliBolgedekiDegerlerYenidenCekilir) {
    constexpr uint64_t en_buyuk = std::numeric_limits<uint64_t>::max();
    constexpr uint64_t sinir = en_buyuk - en_buyuk % 31;  // first value of the biased zone
    SiraliRastgele kaynak{{en_buyuk, sinir, 0, 1, sinir + 5, 2, 3, 4, sinir - 1}};
    const std::string sifre = gecici_sifre_uzunlukta(6, [&kaynak] { return kaynak(); });
    EXPECT_EQ(sifre, "abcde9");  // sinir − 1 ≡ 30: the last character
    EXPECT_EQ(kaynak.verilen, kaynak.degerler.size());
}

// Chi-square statistic of 100,000 characters against the uniform
// distribution over the 31 characters.
double ki_kare(const std::function<std::string()>& uret) {
    std::array<uint64_t, 256> sayilar{};
    uint64_t toplam = 0;
    while (toplam < 100'000) {
        for (unsigned char c : uret()) {
            ++sayilar[c];
            ++toplam;
        }
    }
    const double beklenen = static_cast<double>(toplam) / 31.0;
    double istatistik = 0;
    for (char c : gecici_sifre_alfabesi) {
        const double fark = static_cast<double>(sayilar[static_cast<unsigned char>(c)]) - beklenen;
        istatistik += fark * fark / beklenen;
    }
    return istatistik;
}

TEST(GeciciSifre, KiKareYanlilikGostermez) {
    // Seeded: the same draws every run. 59.70 is the 0.999 quantile of the
    // chi-square distribution with 30 degrees of freedom.
    TohumluRastgele tohumlu(7, 110'000);
    EXPECT_LT(ki_kare([&] { return gecici_sifre_uzunlukta(10, [&] { return tohumlu(); }); }),
              59.70);

    // The real entropy source: 103 is about the 1 − 10⁻⁹ quantile, so a
    // sound generator fails once in a billion runs, while a skew of even one
    // character in 31 drawn twice as often gives a statistic in the thousands.
    EXPECT_LT(ki_kare([] { return gecici_sifre_uzunlukta(10); }), 103.0);
}

// ---- attempt limiter ----

const Saat::time_point t0 = Saat::time_point(1'000'000s);

TEST(DenemeSiniri, BesinciHataOnDakikaKilitlerVeSureGecinceSifirlanir) {
    DenemeSiniri sinir;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(sinir.izinli_mi(t0 + i * 1s).izinli);
        sinir.hata(t0 + i * 1s);
    }
    EXPECT_TRUE(sinir.izinli_mi(t0 + 4s).izinli);
    sinir.hata(t0 + 4s);
    EXPECT_EQ(sinir.hata_sayisi, 5u);

    const auto t = t0 + 4s;
    for (auto gecen : {0s, 1s, 300s, 599s}) {
        const DenemeIzni izin = sinir.izinli_mi(t + gecen);
        EXPECT_FALSE(izin.izinli);
        EXPECT_EQ(izin.kalan, 600s - gecen);
    }
    const DenemeIzni acik = sinir.izinli_mi(t + 600s);
    EXPECT_TRUE(acik.izinli);
    EXPECT_EQ(sinir.hata_sayisi, 0u);
    EXPECT_FALSE(sinir.kilit_bitis);

    // Counting starts again: four more failures do not lock.
    for (int i = 0; i < 4; ++i) sinir.hata(t + 601s);
    EXPECT_TRUE(sinir.izinli_mi(t + 601s).izinli);
}

TEST(DenemeSiniri, BasariSayaciSifirlamaz) {
    DenemeSiniri sinir;
    for (int i = 0; i < 4; ++i) sinir.hata(t0);
    EXPECT_TRUE(sinir.izinli_mi(t0 + 1s).izinli);  // a successful attempt follows
    sinir.hata(t0 + 2s);
    EXPECT_FALSE(sinir.izinli_mi(t0 + 2s).izinli);
}

TEST(DenemeSiniri, KilitSuresiSonHatadanSayilir) {
    DenemeSiniri sinir;
    for (int i = 0; i < 5; ++i) sinir.hata(t0);
    sinir.hata(t0 + 100s);  // a sixth failure, counted by a caller, moves the end
    EXPECT_EQ(sinir.kilit_bitis, t0 + 700s);
    EXPECT_EQ(sinir.izinli_mi(t0 + 650s).kalan, 50s);
}

TEST(DenemeSiniri, SaatinSonundaTasmaz) {
    DenemeSiniri sinir;
    const auto son = Saat::time_point::max() - 1s;
    for (int i = 0; i < 5; ++i) sinir.hata(son);
    EXPECT_EQ(sinir.kilit_bitis, Saat::time_point::max());
    EXPECT_FALSE(sinir.izinli_mi(son).izinli);
    EXPECT_EQ(sinir.izinli_mi(son).kalan, 1s);
}

}  // namespace
}  // namespace cekirdek::sifre
