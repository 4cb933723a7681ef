// etiket: karo
// The replay tool runs over a folder written by the fixture generator.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "masaustu.h"

namespace {

namespace fs = std::filesystem;

// The build passes the tool's path when it builds the tool (with the
// benchmarks); without it the tests have nothing to run.
#ifdef KARO_TEKRAR_ARACI
const fs::path arac = KARO_TEKRAR_ARACI;
#else
const fs::path arac;
#endif

struct Sonuc {
    int durum = -1;
    std::vector<std::vector<std::string>> satirlar;  // tab-separated fields, '#' lines left out
};

Sonuc calistir(const std::string& komut) {
    Sonuc s;
    FILE* boru = popen((komut + " 2>&1").c_str(), "r");
    if (!boru) return s;
    std::string cikti;
    char tampon[4096];
    while (std::fgets(tampon, sizeof tampon, boru)) cikti += tampon;
    s.durum = WEXITSTATUS(pclose(boru));
    std::istringstream akis(cikti);
    for (std::string satir; std::getline(akis, satir);) {
        if (satir.empty() || satir[0] == '#') continue;
        std::vector<std::string> alanlar;
        std::istringstream a(satir);
        for (std::string alan; std::getline(a, alan, '\t');) alanlar.push_back(alan);
        s.satirlar.push_back(alanlar);
    }
    return s;
}

class KaroTekrar : public testing::Test {
  protected:
    void SetUp() override {
        if (arac.empty()) GTEST_SKIP() << "karo-tekrar derlenmemiş (ölçümler kapalı)";
        ASSERT_TRUE(fs::exists(arac)) << arac << " yok";
        // One folder per test: CTest runs the cases of this file at once.
        klasor_ = fs::path(MOVRA_DERLEME_DIZINI) /
                  ("karo_tekrar_" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(klasor_);
        fs::create_directories(klasor_);
        const fikstur::Masaustu m(256, 128);
        const auto dizi = fikstur::yazma_dizisi(m, 3);
        for (std::size_t i = 0; i < dizi.size(); ++i) {
            char ad[32];
            std::snprintf(ad, sizeof ad, "%03zu.bgra", i);
            std::ofstream f(klasor_ / ad, std::ios::binary);
            f.write(reinterpret_cast<const char*>(dizi[i].pikseller.data()),
                    static_cast<std::streamsize>(dizi[i].pikseller.size()));
        }
    }
    void TearDown() override { fs::remove_all(klasor_); }

    std::string komut(const std::string& ek = "") const {
        return arac.string() + " " + klasor_.string() + " --genislik 256 --yukseklik 128" + ek;
    }
    fs::path klasor_;
};

TEST_F(KaroTekrar, KayipsizKarelerSonsuzPsnrVerir) {
    const Sonuc s = calistir(komut(" --is-parcacigi 2"));
    ASSERT_EQ(s.durum, 0);
    ASSERT_EQ(s.satirlar.size(), 4u);  // three frames and the summary
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& a = s.satirlar[i];
        ASSERT_EQ(a.size(), 11u);
        EXPECT_EQ(a[0], std::to_string(i));
        EXPECT_EQ(a[7], "0") << "no JPEG tile on this screen";
        EXPECT_EQ(a[9], "inf");
        EXPECT_EQ(a[10], "0");
    }
    const auto& ozet = s.satirlar[3];
    ASSERT_EQ(ozet.size(), 11u);
    EXPECT_GT(std::stoul(s.satirlar[0][1]), 0u);
    EXPECT_EQ(ozet[0], "toplam");
    EXPECT_EQ(ozet[2], s.satirlar[0][1]);
    EXPECT_EQ(ozet[8], "inf");
    EXPECT_EQ(ozet[9], "0");
    EXPECT_EQ(ozet[10], "0");
}

// With a one-byte budget every update carries one tile, so the first frames
// leave 7 of the 8 tiles, then 6, ... still black: the count follows the
// source, not the planner's mirror.
TEST_F(KaroTekrar, GonderilmeyenKarolarFarkliSayilir) {
    const Sonuc s = calistir(komut(" --butce 1"));
    ASSERT_EQ(s.durum, 0);
    ASSERT_EQ(s.satirlar.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.satirlar[i][10], std::to_string(7 - i)) << "kare " << i;
        EXPECT_NE(s.satirlar[i][9], "inf");
    }
    const auto& ozet = s.satirlar[3];
    EXPECT_EQ(ozet[9], "18");
    EXPECT_EQ(ozet[10], "7");
    EXPECT_LT(std::stod(ozet[8]), std::stod(s.satirlar[2][9]) + 0.01);
}

TEST_F(KaroTekrar, YanlisBoyuttakiKareHatadir) {
    std::ofstream(klasor_ / "003.bgra", std::ios::binary) << "kısa";
    const Sonuc s = calistir(komut());
    EXPECT_EQ(s.durum, 1);
    ASSERT_FALSE(s.satirlar.empty());
    EXPECT_EQ(s.satirlar.back()[0].rfind("Hata: ", 0), 0u) << s.satirlar.back()[0];
    EXPECT_NE(s.satirlar.back()[0].find("003.bgra"), std::string::npos);
}

TEST_F(KaroTekrar, H264Kipi) {
    const Sonuc s = calistir(komut(" --kip h264 --kbit 2000"));
    ASSERT_EQ(s.durum, 0);
    ASSERT_EQ(s.satirlar.size(), 4u);
    EXPECT_EQ(s.satirlar[0].size(), 5u);
    EXPECT_GT(std::stoul(s.satirlar[0][1]), 0u);
    EXPECT_GT(std::stod(s.satirlar[0][4]), 25.0);  // lossy, but a recognisable picture
    ASSERT_EQ(s.satirlar[3].size(), 11u);
    EXPECT_GT(std::stod(s.satirlar[3][8]), 25.0);
    EXPECT_EQ(s.satirlar[3][9], "-");
}

}  // namespace
