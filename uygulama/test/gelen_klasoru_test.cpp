// etiket: host
// The private folder for received files: made 0700 whatever the umask, and
// refused when the entry is a link, a file, another user's folder or a
// folder with other permissions; without a runtime folder it lies in the
// user's cache; for the commands a refused folder only switches receiving
// off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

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

// Without a usable runtime folder a private folder in the user's own cache
// is used (it stays across restarts, so staged parts still resume), never a
// predictable name in the shared /tmp.
TEST_F(GelenKlasoru, CalismaKlasoruYoksaKullanicininOnbellegindeKalici) {
    const fs::path ev = kok_.yol() / "ev";
    const fs::path onbellek = kok_.yol() / "onbellek";
    struct Durum {
        const char* ad;
        const char* calisma;    // XDG_RUNTIME_DIR (nullptr: unset)
        const char* xdg_cache;  // XDG_CACHE_HOME (nullptr: unset)
        fs::path beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"calisma_yok_cache_var", nullptr, onbellek.c_str(),
         onbellek / "Movra" / "Zoredez" / "gelen"},
        {"calisma_goreli_cache_yok", "goreli/yol", nullptr,
         ev / ".cache" / "Movra" / "Zoredez" / "gelen"},
        {"cache_goreli", nullptr, "goreli", ev / ".cache" / "Movra" / "Zoredez" / "gelen"},
    };
    const char* eski_ev = std::getenv("HOME");
    const std::optional<std::string> ev_yedek =
        eski_ev ? std::optional<std::string>(eski_ev) : std::nullopt;
    const char* eski_cache = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> cache_yedek =
        eski_cache ? std::optional<std::string>(eski_cache) : std::nullopt;
    ::setenv("HOME", ev.c_str(), 1);
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        if (d.calisma)
            ::setenv("XDG_RUNTIME_DIR", d.calisma, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (d.xdg_cache)
            ::setenv("XDG_CACHE_HOME", d.xdg_cache, 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        const fs::path yol = movra_connect::sistem::gelen_klasoru();
        EXPECT_EQ(yol, d.beklenen);
        EXPECT_EQ(kip(yol), 0700u);
        EXPECT_EQ(kip(yol.parent_path()), 0700u);
        // The same folder next time: staged parts are found again.
        EXPECT_EQ(movra_connect::sistem::gelen_klasoru(), d.beklenen);
    }
    // Nothing to go by: refused with the reason, never /tmp.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    EXPECT_NE(hata().find("özel klasör yok"), std::string::npos) << hata();
    if (ev_yedek)
        ::setenv("HOME", ev_yedek->c_str(), 1);
    else
        ::unsetenv("HOME");
    if (cache_yedek)
        ::setenv("XDG_CACHE_HOME", cache_yedek->c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

// For the commands a folder that fails its checks only switches receiving
// off, with the folder and the reason in the warning.
TEST_F(GelenKlasoru, UyarilaKapanirKomutDurmaz) {
    fs::create_directory(hedef());
    ::chmod(hedef().c_str(), 0755);
    std::ostringstream uyari;
    EXPECT_EQ(movra_connect::sistem::gelen_klasoru_ya_da_uyar(uyari), std::nullopt);
    EXPECT_NE(uyari.str().find("izinleri 0755, 0700 olmalı"), std::string::npos) << uyari.str();
    EXPECT_NE(uyari.str().find(hedef().string()), std::string::npos) << uyari.str();
    EXPECT_NE(uyari.str().find("dosya alma kapalı"), std::string::npos) << uyari.str();
    ::chmod(hedef().c_str(), 0700);
    std::ostringstream sessiz;
    EXPECT_EQ(movra_connect::sistem::gelen_klasoru_ya_da_uyar(sessiz), hedef());
    EXPECT_EQ(sessiz.str(), "");
}

}  // namespace
