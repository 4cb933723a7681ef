/*
 * Checks clipboard digests, path resolution and the detector that decides whether a copied file
 * list must be sent to the peer. The file tests work on real files in a temporary directory made
 * anew for each test. The detector keeps state between calls: the last list it saw and the paths
 * received from the peer, so the order of the calls within a test matters.
 */
#include "cekirdek/pano.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <fstream>

namespace cekirdek::pano {
namespace {

namespace fs = std::filesystem;

Ozet sha256(const std::string& s) {
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, s.size(), reinterpret_cast<const uint8_t*>(s.data()));
    Ozet o;
    sha256_digest(&c, o.size(), o.data());
    return o;
}

TEST(PanoOzet, IsaretBaytiVeIcerik) {
    // One byte goes before the content, m for text and r for an image, so equal bytes of different
    // kinds get different digests.
    EXPECT_EQ(ozet(Metin{""}), sha256("m"));
    EXPECT_EQ(ozet(Metin{"abc"}), sha256("mabc"));
    EXPECT_EQ(ozet(Resim{{'a', 'b', 'c'}}), sha256("rabc"));
    EXPECT_NE(ozet(Metin{"abc"}), ozet(Resim{{'a', 'b', 'c'}}));
}

class GeciciKlasor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string sablon = (fs::temp_directory_path() / "pano-testi-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sablon.data()), nullptr);
        // The temporary directory may itself be reached through a symlink; without canonical the
        // expected paths would not match the resolved ones.
        kok = fs::canonical(sablon);
    }
    void TearDown() override { fs::remove_all(kok); }

    fs::path dosya(const std::string& ad) {
        fs::path y = kok / ad;
        std::ofstream(y) << ad;
        return y;
    }

    fs::path kok;
};

using GercekYollar = GeciciKlasor;

TEST_F(GercekYollar, VarOlanlarCozulurYokOlanlarYenidenKurulur) {
    fs::path a = dosya("a.txt");
    fs::create_directory_symlink(kok, kok / "bag");
    struct Durum {
        fs::path girdi;
        fs::path beklenen;
    } durumlar[] = {
        {kok / "bag" / "a.txt", a},
        {kok.string() + "//./a.txt", a},
        {"/yok/ki//./x/../y/", "/yok/ki/x/../y"},
        {"./yok-ki//a/./b", "./yok-ki/a/b"},
        {"yok-ki/../b", "yok-ki/../b"},
    };
    for (const auto& d : durumlar) {
        // Compares native strings, because path equality works by element and would accept a
        // doubled slash.
        EXPECT_EQ(gercek_yollar({d.girdi}).at(0).native(), d.beklenen.native()) << d.girdi;
    }
}

using Izleyici = GeciciKlasor;

TEST_F(Izleyici, IlkListeYalnizcaTabanOlur) {
    DosyaIzleyici iz;
    fs::path a = dosya("a"), b = dosya("b");
    EXPECT_FALSE(iz.degisti({a, b}));
    EXPECT_FALSE(iz.degisti({b, a})) << "aynı dosyalar başka sırada";
    EXPECT_TRUE(iz.degisti({a}));
}

TEST_F(Izleyici, BosalanListeVeSonrasi) {
    DosyaIzleyici iz;
    fs::path a = dosya("a");
    EXPECT_FALSE(iz.degisti({}));
    EXPECT_FALSE(iz.degisti({}));
    ASSERT_TRUE(iz.son_liste().has_value());
    EXPECT_TRUE(iz.son_liste()->empty());
    EXPECT_TRUE(iz.degisti({a}));
    // Emptying the list is recorded but not reported as a change.
    EXPECT_FALSE(iz.degisti({}));
    EXPECT_TRUE(iz.son_liste()->empty());
}

TEST_F(Izleyici, KarsidanGelenlerGeriGonderilmez) {
    DosyaIzleyici iz;
    fs::path a = dosya("a"), b = dosya("b"), c = dosya("c"), d = dosya("d");
    iz.geldi({a, b});
    EXPECT_FALSE(iz.degisti({a, b}));
    EXPECT_FALSE(iz.degisti({a})) << "gelenlerin bir parçası";
    EXPECT_TRUE(iz.degisti({a, b, c})) << "yeni bir dosya katıldı: hepsi gider";
    EXPECT_TRUE(iz.degisti({d}));
    EXPECT_FALSE(iz.degisti({b})) << "karşıdan gelen bir yol oturum boyunca geri gitmez";
}

TEST_F(Izleyici, SilinenDosyaVeBaglantiAyniSayilir) {
    DosyaIzleyici iz;
    fs::path a = dosya("a");
    fs::create_symlink(a, kok / "a-bag");
    iz.geldi({a});
    EXPECT_FALSE(iz.degisti({kok / "a-bag"}));
    fs::remove(kok / "a-bag");
    fs::remove(a);
    // The file is gone, so the path is rebuilt as text; dropping the dot gives the path stored by
    // geldi.
    EXPECT_FALSE(iz.degisti({kok / "." / "a"})) << "silinmiş dosya yeniden kurulan yoluyla eşleşir";
}

}  // namespace
}  // namespace cekirdek::pano
