// etiket: platform
// The permission questions on X11: a server that answers with the needed
// extensions, one without MIT-SHM or XTEST, and no server at all.
#include "platform/izinler.h"

#include <gtest/gtest.h>

#include "xvfb.h"

namespace platform {
namespace {

TEST(Izinler, SunucuVeEklentilerSorulur) {
    struct Durum {
        std::vector<std::string> ek;
        bool yakalama, girdi;
    };
    for (const auto& d : std::vector<Durum>{{{}, true, true},
                                            {{"-extension", "MIT-SHM"}, false, true},
                                            {{"-extension", "XTEST"}, true, false}}) {
        sinama::XvfbSunucusu xvfb(320, 240, d.ek);
        EXPECT_EQ(yakalama_izni_var_mi(xvfb.ad()), d.yakalama) << ::testing::PrintToString(d.ek);
        EXPECT_EQ(girdi_izni_var_mi(xvfb.ad()), d.girdi) << ::testing::PrintToString(d.ek);
    }
    // A display name no server can have: Xlib refuses it without connecting.
    EXPECT_FALSE(yakalama_izni_var_mi(":yok"));
    EXPECT_FALSE(girdi_izni_var_mi(":yok"));
}

}  // namespace
}  // namespace platform
