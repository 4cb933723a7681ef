// etiket: host
// The private folder for received files: made 0700 whatever the umask, and
// refused when the entry is a link, a file, another user's folder or a
// folder with other permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cekirdek/hata.h"
#include "gecici_klasor.h"
#include "sistem.h"

namespace {

namespace fs = std::filesystem;

class GelenKlasoru : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* d = std::getenv("XDG_RUNTIME_DIR")) eski_ = d;
        ::setenv("XDG_RUNTIME_DIR", kok_.yol().c_str(), 1);
    }
    void TearDown() override {
        if (eski_)
            ::setenv("XDG_RUNTIME_DIR", eski_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::path hedef() const { return kok_.yol() / "MovraConnect"; }
    static mode_t kip(const fs::path& yol) {
        struct stat s {};
        EXPECT_EQ(::lstat(yol.c_str(), &s), 0);
        return s.st_mode & 07777;
    }
    // The error's text, or empty when the call succeeded.
    static std::string hata() {
        try {
            movra_connect::sistem::gelen_klasoru();
        } catch (const cekirdek::Hata& h) {
            return h.what();
        }
        return {};
    }

    GeciciKlasor kok_;
    std::optional<std::string> eski_;
};

TEST_F(GelenKlasoru, UmaskNeOlursaOlsun0700Olusturulur) {
    const mode_t eski = ::umask(0222);
    const fs::path yol = movra_connect::sistem::gelen_klasoru();
    ::umask(eski);
    EXPECT_EQ(yol, hedef());
    EXPECT_EQ(kip(yol), 0700u);
    // The folder it made is accepted next time.
    EXPECT_EQ(movra_connect::sistem::gelen_klasoru(), hedef());
}

TEST_F(GelenKlasoru, UygunsuzGirdilerReddedilir) {
    const fs::path baska = kok_.yol() / "baska";
    fs::create_directory(baska);
    ::chmod(baska.c_str(), 0700);
    struct Durum {
        const char* ad;
        std::function<void()> hazirla;
        std::string parca;  // must appear in the error
    };
    const std::vector<Durum> durumlar = {
        {"herkese_acik",
         [&] {
             fs::create_directory(hedef());
             ::chmod(hedef().c_str(), 0755);
         },
         "izinleri 0755, 0700 olmalı"},
        {"grup_yazabilir",
         [&] {
             fs::create_directory(hedef());
             ::chmod(hedef().c_str(), 0770);
         },
         "izinleri 0770"},
        {"baglanti", [&] { fs::create_directory_symlink(baska, hedef()); }, "bir bağlantı"},
        {"kirik_baglanti", [&] { fs::create_symlink(kok_.yol() / "yok", hedef()); },
         "bir bağlantı"},
        {"dosya", [&] { std::ofstream(hedef()) << "x"; }, "bir klasör değil"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove_all(hedef());
        d.hazirla();
        const std::string h = hata();
        EXPECT_NE(h.find(d.parca), std::string::npos) << h;
        EXPECT_NE(h.find(hedef().string()), std::string::npos) << h;
    }
    // Nothing was changed to make it fit: the link still points where it did.
    fs::remove_all(hedef());
    fs::create_directory_symlink(baska, hedef());
    hata();
    EXPECT_TRUE(fs::is_symlink(hedef()));
    EXPECT_EQ(kip(baska), 0700u);
}

TEST_F(GelenKlasoru, BaskaKullanicininKlasoruReddedilir) {
    if (::geteuid() != 0) GTEST_SKIP() << "başka sahip vermek için root gerekir";
    fs::create_directory(hedef());
    ::chmod(hedef().c_str(), 0700);
    ASSERT_EQ(::chown(hedef().c_str(), 65534, 65534), 0);
    EXPECT_NE(hata().find("başka bir kullanıcının"), std::string::npos) << hata();
}

// Without a usable runtime folder the per-user name under /tmp is used.
TEST_F(GelenKlasoru, CalismaKlasoruYoksaTmpAltindaKullaniciyaOzel) {
    const fs::path beklenen = "/tmp/MovraConnect-" + std::to_string(::geteuid());
    const bool vardi = fs::exists(fs::symlink_status(beklenen));
    for (const char* deger : {static_cast<const char*>(nullptr), "goreli/yol"}) {
        SCOPED_TRACE(deger ? deger : "yok");
        if (deger)
            ::setenv("XDG_RUNTIME_DIR", deger, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (vardi) {
            // Another run's folder: only the path is checked.
            try {
                EXPECT_EQ(movra_connect::sistem::gelen_klasoru(), beklenen);
            } catch (const cekirdek::Hata& h) {
                EXPECT_NE(std::string(h.what()).find(beklenen.string()), std::string::npos);
            }
        } else {
            EXPECT_EQ(movra_connect::sistem::gelen_klasoru(), beklenen);
            EXPECT_EQ(kip(beklenen), 0700u);
        }
    }
    if (!vardi) fs::remove(beklenen);
}

}  // namespace
