// etiket: platform
// The key table on its own: lookups both ways and the table's consistency.
// Which keysym each code produces on a real X server is in x11_girdi_test.
#include "platform/tuslar.h"

#include <gtest/gtest.h>

#include <set>

namespace platform::tuslar {
namespace {

TEST(TusTablosu, TaramaKodundanEvdeveVeGeri) {
    struct Durum {
        uint16_t kod;
        bool genis;
        std::optional<uint16_t> evdev;
    };
    for (const Durum d : {
             Durum{0x1E, false, 30},   // A
             Durum{0x1D, false, 29},   // left Ctrl
             Durum{0x1D, true, 97},    // right Ctrl
             Durum{0x38, true, 100},   // AltGr
             Durum{0x48, false, 72},   // keypad 8
             Durum{0x48, true, 103},   // Up
             Durum{0x1C, true, 96},    // keypad Enter
             Durum{0x45, true, 69},    // Num Lock
             Durum{0x58, false, 88},   // F12
             Durum{0x45, false, {}},   // plain 45: nothing
             Durum{0x00, false, {}},   // 0: nothing
             Durum{0x1E, true, {}},    // A has no extended form
             Durum{0x54, false, {}},   // Alt+SysRq: not a key of its own
             Durum{0x1FF, false, {}},  // beyond one byte
         }) {
        EXPECT_EQ(evdev_kodu(d.kod, d.genis), d.evdev) << std::hex << d.kod << " " << d.genis;
        if (d.evdev) {
            EXPECT_EQ(x_tus_kodu(d.kod, d.genis), *d.evdev + 8);
        } else {
            EXPECT_FALSE(x_tus_kodu(d.kod, d.genis).has_value());
        }
    }
}

TEST(TusTablosu, HerTaramaKoduTekKezVeTersiTutarli) {
    std::set<std::pair<uint16_t, bool>> gorulen;
    for (const auto& e : tablo) {
        EXPECT_TRUE(gorulen.insert({e.tarama_kodu, e.genis}).second)
            << "iki kez: " << std::hex << e.tarama_kodu << " " << e.genis;
        EXPECT_GT(e.evdev, 0);
        EXPECT_LE(e.evdev + x_kaydirmasi, 255) << "X tuş kodu bir bayta sığmalı";
        // Backwards, each evdev key names a scan code that maps to it again.
        const auto geri = tarama_kodu(e.evdev);
        ASSERT_TRUE(geri.has_value());
        EXPECT_EQ(evdev_kodu(geri->tarama_kodu, geri->genis), e.evdev);
    }
    const auto esc = tarama_kodu(1);
    ASSERT_TRUE(esc.has_value());
    EXPECT_FALSE(esc->genis) << "Escape geri çevrilince E0'sız gelmeli";
    EXPECT_FALSE(tarama_kodu(0).has_value());
    EXPECT_FALSE(tarama_kodu(240).has_value());
}

}  // namespace
}  // namespace platform::tuslar
