// etiket: gecis
// The one-time copy of the predecessor's files into a fresh data folder.
#include "gecis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dosya_icerigi.h"
#include "gecici_klasor.h"
#include "ortam_degiskeni.h"

namespace {

namespace fs = std::filesystem;
using movra_connect::sinama::dosya_kipi;
using movra_connect::sinama::dosya_oku;
using movra_connect::sinama::klasoruyle_yaz;
using movra_connect::sinama::OrtamDegiskeni;

// Every test gets a fresh home, so the data folders are the test's own.
class Gecis : public ::testing::Test {
  protected:
    fs::path veri() const { return ev_ / ".local/share/Movra/Zoredez"; }

    GeciciKlasor kok_{"gecis-test"};
    // Members are built in declaration order: this path needs kok_, and home_ below needs this
    // path, so the order must stay. Only the path is formed here; the folder itself is not
    // created.
    fs::path ev_ = kok_.yol() / "ev";
    OrtamDegiskeni home_{"HOME", ev_.string()};
    // With no value here the data folder is looked up under HOME. One inherited from the session
    // would lead away from the paths that veri() gives.
    OrtamDegiskeni xdg_{"XDG_DATA_HOME", std::nullopt};
};

// The order counts: the marker file and the message are compared with names joined in this order.
// Of the 13 names, 11 are expected to be copied.
const std::vector<std::string> onceki_dosyalar = {
    "kimlik.bin",           "kimlik-oturum.bin",          "numara.txt",
    "numara-oturum.txt",    "kalici-sifre.bin",           "ayarlar.json",
    "kayitli-sifreler.bin", "son-baglantilar.json",       "sik-kullanilanlar.json",
    "gorunen-ad.txt",       "bilinen-bilgisayarlar.json", "tema.txt",
    "serit-konum.txt",
};

TEST_F(Gecis, HerDosyayiBirKezVeUzerineYazmadanTasir) {
    const fs::path onceki = ev_ / ".local/share/Quorvel";
    std::vector<std::string> beklenen;
    for (const auto& ad : onceki_dosyalar) {
        // The name in the content exposes swapped files. The explicit length 2 keeps the zero
        // byte, so a copy that stops at a terminator fails.
        klasoruyle_yaz(onceki / ad, "onceki " + ad + std::string("\0\xff", 2));
        if (ad != "ayarlar.json" && ad != "tema.txt") beklenen.push_back(ad);
    }
    klasoruyle_yaz(veri() / "ayarlar.json", "yeni ayarlar");  // present in both: ours stays
    // The loop above wrote this as a file, and create_directories fails on an existing file, so it
    // goes first.
    fs::remove(onceki / "tema.txt");
    fs::create_directories(onceki / "tema.txt");               // not a regular file: skipped
    klasoruyle_yaz(onceki / "baska.txt", "bilinmeyen dosya");  // not in the list: never copied

    ::testing::internal::CaptureStderr();
    movra_connect::gecis::calistir();
    const std::string hata = ::testing::internal::GetCapturedStderr();

    std::string liste, satir;
    for (const auto& ad : beklenen) {
        // Two names give "kimlik.bin\nkimlik-oturum.bin", with no newline at the end.
        liste += (liste.empty() ? "" : "\n") + ad;
        satir += (satir.empty() ? "" : ", ") + ad;
        EXPECT_EQ(dosya_oku(veri() / ad), dosya_oku(onceki / ad)) << ad;
        EXPECT_EQ(dosya_kipi(veri() / ad), 0600u) << ad;
    }
    EXPECT_EQ(dosya_oku(veri() / "quorvel-gecisi"), liste);
    // The whole output is compared, so a message about a skipped entry would fail too.
    EXPECT_EQ(hata, "Quorvel'ten alındı: " + satir + "\n");
    EXPECT_EQ(dosya_oku(veri() / "ayarlar.json"), "yeni ayarlar");
    EXPECT_FALSE(fs::exists(veri() / "tema.txt"));
    EXPECT_FALSE(fs::exists(veri() / "baska.txt"));

    // The second start copies nothing, even what appeared since.
    fs::remove(veri() / "numara.txt");
    ::testing::internal::CaptureStderr();
    // numara.txt still exists in the source, so a copy guided by missing targets would bring it
    // back.
    movra_connect::gecis::calistir();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(veri() / "numara.txt"));
    EXPECT_EQ(dosya_oku(veri() / "quorvel-gecisi"), liste);
}

TEST_F(Gecis, OncekiKlasorYoksaBosIsaret) {
    ::testing::internal::CaptureStderr();
    // Nothing exists under ev_ yet, so the call has to create the data folder itself.
    movra_connect::gecis::calistir();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dosya_oku(veri() / "quorvel-gecisi"), "");
}

}  // namespace
