/*
 * Loads shared libraries at run time, one that does not exist and the real libc, and checks the
 * error text for a failed load or lookup and a call through a function that was found.
 */
#include "platform/kitaplik.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cekirdek/hata.h"

namespace {

// Gives an empty string when nothing was thrown, which then fails the prefix check below;
// exceptions of other types pass through.
std::string hatasi(auto&& islem) {
    try {
        islem();
    } catch (const cekirdek::Hata& e) {
        return e.what();
    }
    return {};
}

// A feature whose library is missing, or lacks a function, reports it
// in words at the point of use instead of crashing.
TEST(Kitaplik, EksikKitaplikVeIslevHataVerir) {
    struct Durum {
        const char* dosya;
        const char* islev;
        const char* beklenen;
    };
    const Durum durumlar[] = {
        {"libmovra-olmayan.so.1", nullptr,
         "deneme özelliği için gereken libmovra-olmayan.so.1 kitaplığı yüklenemedi: "},
        {"libc.so.6", "movra_olmayan_islev",
         "deneme özelliği için gereken libc.so.6 kitaplığında movra_olmayan_islev işlevi yok"},
    };
    for (const auto& d : durumlar) {
        const std::string h = hatasi([&] {
            platform::Kitaplik k(d.dosya, "deneme özelliği");
            // With a null islev the constructor alone has to throw.
            if (d.islev) (void)k.islev<void()>(d.islev);
        });
        // Only the start is compared, so text after the first case's final colon is left open.
        EXPECT_TRUE(h.starts_with(d.beklenen)) << d.dosya << ": " << h;
    }
}

TEST(Kitaplik, BulunanIslevCagrilir) {
    platform::Kitaplik k("libc.so.6", "deneme özelliği");
    auto* al = k.islev<decltype(::getpid)>("getpid");
    EXPECT_EQ(al(), ::getpid());
    EXPECT_EQ(k.dosya(), "libc.so.6");
}

}  // namespace
