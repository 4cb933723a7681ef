// etiket: goruntuleyici
// The viewer's key table against the host's table and the published set-1
// codes, and the rule that picks characters over scan codes.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <map>

#include "goruntuleyici/tuslar.h"
#include "platform/tuslar.h"

namespace movra_connect::tuslar {
namespace {

// Every SDL scancode value, so that lookups are tested over the whole range.
std::map<uint16_t, SDL_Scancode> evdevden_sdl() {
    std::map<uint16_t, SDL_Scancode> m;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto s = static_cast<SDL_Scancode>(k);
        if (auto e = evdev_kodu(s)) m.emplace(*e, s);  // the first SDL key of each evdev key
    }
    return m;
}

TEST(Tuslar, HostTablosununHerTusuGidipGelir) {
    const auto sdl = evdevden_sdl();
    int denenen = 0;
    for (const auto& e : platform::tuslar::tablo) {
        if (e.tarama_kodu == 0x01 && e.genis) continue;  // a second name of Escape
        const auto bulunan = sdl.find(e.evdev);
        ASSERT_NE(bulunan, sdl.end()) << "viewer has no key for evdev " << e.evdev;
        const auto kod = tarama_kodu(bulunan->second);
        ASSERT_TRUE(kod.has_value()) << e.evdev;
        if (e.evdev == 125 || e.evdev == 126) {
            // Super keys go out as the Control key of their side.
            EXPECT_EQ(*kod, (TaramaKodu{0x1D, e.evdev == 126}));
            continue;
        }
        EXPECT_EQ(*kod, (TaramaKodu{e.tarama_kodu, e.genis})) << e.evdev;
        // The host turns the code back into the same key.
        EXPECT_EQ(platform::tuslar::evdev_kodu(kod->kod, kod->genis), e.evdev);
        ++denenen;
    }
    EXPECT_EQ(denenen, static_cast<int>(platform::tuslar::tablo.size()) - 3);
}

TEST(Tuslar, YayimlanmisKodlar) {
    struct Durum {
        SDL_Scancode sdl;
        std::optional<TaramaKodu> kod;
    };
    const Durum durumlar[] = {
        {SDL_SCANCODE_A, TaramaKodu{0x1E, false}},
        {SDL_SCANCODE_Z, TaramaKodu{0x2C, false}},
        {SDL_SCANCODE_1, TaramaKodu{0x02, false}},
        {SDL_SCANCODE_9, TaramaKodu{0x0A, false}},
        {SDL_SCANCODE_0, TaramaKodu{0x0B, false}},
        {SDL_SCANCODE_GRAVE, TaramaKodu{0x29, false}},
        {SDL_SCANCODE_BACKSLASH, TaramaKodu{0x2B, false}},
        {SDL_SCANCODE_NONUSHASH, TaramaKodu{0x2B, false}},
        {SDL_SCANCODE_NONUSBACKSLASH, TaramaKodu{0x56, false}},
        {SDL_SCANCODE_APOSTROPHE, TaramaKodu{0x28, false}},
        {SDL_SCANCODE_SLASH, TaramaKodu{0x35, false}},
        {SDL_SCANCODE_RALT, TaramaKodu{0x38, true}},
        {SDL_SCANCODE_RCTRL, TaramaKodu{0x1D, true}},
        {SDL_SCANCODE_LGUI, TaramaKodu{0x1D, false}},
        {SDL_SCANCODE_RGUI, TaramaKodu{0x1D, true}},
        {SDL_SCANCODE_RSHIFT, TaramaKodu{0x36, false}},
        {SDL_SCANCODE_APPLICATION, TaramaKodu{0x5D, true}},
        {SDL_SCANCODE_RETURN, TaramaKodu{0x1C, false}},
        {SDL_SCANCODE_ESCAPE, TaramaKodu{0x01, false}},
        {SDL_SCANCODE_INSERT, TaramaKodu{0x52, true}},
        {SDL_SCANCODE_DELETE, TaramaKodu{0x53, true}},
        {SDL_SCANCODE_PAGEDOWN, TaramaKodu{0x51, true}},
        {SDL_SCANCODE_LEFT, TaramaKodu{0x4B, true}},
        {SDL_SCANCODE_PRINTSCREEN, TaramaKodu{0x37, true}},
        {SDL_SCANCODE_SCROLLLOCK, TaramaKodu{0x46, false}},
        {SDL_SCANCODE_NUMLOCKCLEAR, TaramaKodu{0x45, true}},
        {SDL_SCANCODE_KP_0, TaramaKodu{0x52, false}},
        {SDL_SCANCODE_KP_5, TaramaKodu{0x4C, false}},
        {SDL_SCANCODE_KP_MULTIPLY, TaramaKodu{0x37, false}},
        {SDL_SCANCODE_KP_DIVIDE, TaramaKodu{0x35, true}},
        {SDL_SCANCODE_KP_PERIOD, TaramaKodu{0x53, false}},
        {SDL_SCANCODE_KP_ENTER, TaramaKodu{0x1C, true}},
        {SDL_SCANCODE_F1, TaramaKodu{0x3B, false}},
        {SDL_SCANCODE_F10, TaramaKodu{0x44, false}},
        {SDL_SCANCODE_F11, TaramaKodu{0x57, false}},
        {SDL_SCANCODE_F12, TaramaKodu{0x58, false}},
        // Keys without a code.
        {SDL_SCANCODE_PAUSE, std::nullopt},
        {SDL_SCANCODE_F13, std::nullopt},
        {SDL_SCANCODE_INTERNATIONAL1, std::nullopt},  // IntlRo
        {SDL_SCANCODE_INTERNATIONAL3, std::nullopt},  // IntlYen
        {SDL_SCANCODE_LANG1, std::nullopt},
        {SDL_SCANCODE_HELP, std::nullopt},
        {SDL_SCANCODE_MENU, std::nullopt},
        {SDL_SCANCODE_VOLUMEUP, std::nullopt},
        {SDL_SCANCODE_AUDIOPLAY, std::nullopt},
        {SDL_SCANCODE_KP_EQUALS, std::nullopt},
        {SDL_SCANCODE_KP_COMMA, std::nullopt},
        {SDL_SCANCODE_UNKNOWN, std::nullopt},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(tarama_kodu(d.sdl), d.kod) << SDL_GetScancodeName(d.sdl);
}

TEST(Tuslar, KarakterMiTusMu) {
    struct Durum {
        uint16_t kipler;
        const char* karsi;
        const char* metin;
        bool karakter;
    };
    const Durum durumlar[] = {
        {KMOD_NONE, "tr-q", "a", true},
        {KMOD_LSHIFT, "tr-q", "A", true},  // Shift is not one of the three
        {KMOD_NONE, "tr-q", "ğü", true},
        {KMOD_NONE, "bilinmiyor", "a", false},  // same layout text as ours
        {KMOD_LCTRL, "tr-q", "a", false},
        {KMOD_RALT, "tr-q", "@", false},  // Option held: the scan code
        {KMOD_LGUI, "tr-q", "c", false},
        {KMOD_NONE, "tr-q", "", false},
        {KMOD_NONE, "tr-q", "\r", false},
        {KMOD_NONE, "tr-q", "\x7f", false},
        {KMOD_NONE, "tr-q", "a\xc2\x85", false},  // U+0085
        {KMOD_NONE, "tr-q", "\xc2\xa0", true},    // U+00A0 is past the range
        {KMOD_NONE, "", "a", true},               // an unknown peer layout counts as empty
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(karakter_olarak_mi(d.kipler, d.karsi, "bilinmiyor", d.metin), d.karakter)
            << d.kipler << " " << d.karsi << " " << d.metin;
}

TEST(Tuslar, KodNoktalari) {
    EXPECT_EQ(kod_noktalari("aş€😀"), U"aş€😀");
    EXPECT_EQ(kod_noktalari("a\xff"), U"a\uFFFD");
    EXPECT_EQ(kod_noktalari("\xe2\x82"), U"\uFFFD\uFFFD");            // cut short
    EXPECT_EQ(kod_noktalari("\xc0\xaf"), U"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(kod_noktalari("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
}

}  // namespace
}  // namespace movra_connect::tuslar
