#include "platform/anahtarlik.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "cekirdek/hata.h"
#include "xvfb.h"

namespace {

// A desktop with an X display but no session bus (a remote shell, a kiosk
// started by hand): the keychain is unreachable at once. Left to itself,
// GIO would start a bus for the display whose keychain never answers.
TEST(Anahtarlik, OturumYoluYoksaBeklemedenUlasilamaz) {
    platform::sinama::XvfbSunucusu x(320, 240);
    const auto klasor = std::filesystem::temp_directory_path() / "movra-anahtarlik-yolsuz";
    std::filesystem::create_directories(klasor);
    ::setenv("DISPLAY", x.ad().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", klasor.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const auto o = platform::anahtarlik::oku("movra-sinama", "hesap");
    EXPECT_EQ(o.durum, platform::anahtarlik::Okuma::Durum::hata);
    EXPECT_EQ(o.hata, "oturum veri yolu (D-Bus) bulunamadı");
    EXPECT_THROW(platform::anahtarlik::yaz("movra-sinama", "hesap", "x"), cekirdek::Hata);
    std::filesystem::remove_all(klasor);
}

}  // namespace
