/*
 * Translates physical keys into scan codes and decides when typed text should go out instead. A
 * key passes through the constant table here to an evdev code, then through the platform's table
 * to a set-1 code, and either step may end without one. Text is decoded from UTF-8 to code points,
 * which the decision then searches for control characters. No state is kept between calls.
 */
#include "goruntuleyici/tuslar.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/tuslar.h"

namespace movra_connect::tuslar {

namespace {

// One row of the table. Lookups compare only the SDL side, so two SDL keys may share an evdev
// code, as the two Backslash rows do, but a second row for the same SDL key would be ignored.
struct SdlEvdev {
    SDL_Scancode sdl;
    uint16_t evdev;
};

// Every physical key the viewer sends, named by SDL and by evdev. The
// ISO key beside Enter (HID "non-US #") is the Backslash key of the US
// layout's position, as keyboard events name it.
// clang-format off
constexpr auto tablo = std::to_array<SdlEvdev>({
    {SDL_SCANCODE_A, KEY_A}, {SDL_SCANCODE_B, KEY_B}, {SDL_SCANCODE_C, KEY_C},
    {SDL_SCANCODE_D, KEY_D}, {SDL_SCANCODE_E, KEY_E}, {SDL_SCANCODE_F, KEY_F},
    {SDL_SCANCODE_G, KEY_G}, {SDL_SCANCODE_H, KEY_H}, {SDL_SCANCODE_I, KEY_I},
    {SDL_SCANCODE_J, KEY_J}, {SDL_SCANCODE_K, KEY_K}, {SDL_SCANCODE_L, KEY_L},
    {SDL_SCANCODE_M, KEY_M}, {SDL_SCANCODE_N, KEY_N}, {SDL_SCANCODE_O, KEY_O},
    {SDL_SCANCODE_P, KEY_P}, {SDL_SCANCODE_Q, KEY_Q}, {SDL_SCANCODE_R, KEY_R},
    {SDL_SCANCODE_S, KEY_S}, {SDL_SCANCODE_T, KEY_T}, {SDL_SCANCODE_U, KEY_U},
    {SDL_SCANCODE_V, KEY_V}, {SDL_SCANCODE_W, KEY_W}, {SDL_SCANCODE_X, KEY_X},
    {SDL_SCANCODE_Y, KEY_Y}, {SDL_SCANCODE_Z, KEY_Z},
    {SDL_SCANCODE_1, KEY_1}, {SDL_SCANCODE_2, KEY_2}, {SDL_SCANCODE_3, KEY_3},
    {SDL_SCANCODE_4, KEY_4}, {SDL_SCANCODE_5, KEY_5}, {SDL_SCANCODE_6, KEY_6},
    {SDL_SCANCODE_7, KEY_7}, {SDL_SCANCODE_8, KEY_8}, {SDL_SCANCODE_9, KEY_9},
    {SDL_SCANCODE_0, KEY_0},
    {SDL_SCANCODE_GRAVE, KEY_GRAVE}, {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH}, {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE},
    {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE}, {SDL_SCANCODE_COMMA, KEY_COMMA},
    {SDL_SCANCODE_EQUALS, KEY_EQUAL}, {SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND},
    {SDL_SCANCODE_MINUS, KEY_MINUS}, {SDL_SCANCODE_PERIOD, KEY_DOT},
    {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE}, {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON},
    {SDL_SCANCODE_SLASH, KEY_SLASH},
    {SDL_SCANCODE_LALT, KEY_LEFTALT}, {SDL_SCANCODE_RALT, KEY_RIGHTALT},
    {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL}, {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL},
    {SDL_SCANCODE_LGUI, KEY_LEFTMETA}, {SDL_SCANCODE_RGUI, KEY_RIGHTMETA},
    {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT}, {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT},
    {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK}, {SDL_SCANCODE_APPLICATION, KEY_COMPOSE},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE}, {SDL_SCANCODE_RETURN, KEY_ENTER},
    {SDL_SCANCODE_SPACE, KEY_SPACE}, {SDL_SCANCODE_TAB, KEY_TAB},
    {SDL_SCANCODE_ESCAPE, KEY_ESC},
    {SDL_SCANCODE_INSERT, KEY_INSERT}, {SDL_SCANCODE_DELETE, KEY_DELETE},
    {SDL_SCANCODE_HOME, KEY_HOME}, {SDL_SCANCODE_END, KEY_END},
    {SDL_SCANCODE_PAGEUP, KEY_PAGEUP}, {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN},
    {SDL_SCANCODE_UP, KEY_UP}, {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_LEFT, KEY_LEFT}, {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ}, {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLLLOCK},
    {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK},
    {SDL_SCANCODE_KP_0, KEY_KP0}, {SDL_SCANCODE_KP_1, KEY_KP1}, {SDL_SCANCODE_KP_2, KEY_KP2},
    {SDL_SCANCODE_KP_3, KEY_KP3}, {SDL_SCANCODE_KP_4, KEY_KP4}, {SDL_SCANCODE_KP_5, KEY_KP5},
    {SDL_SCANCODE_KP_6, KEY_KP6}, {SDL_SCANCODE_KP_7, KEY_KP7}, {SDL_SCANCODE_KP_8, KEY_KP8},
    {SDL_SCANCODE_KP_9, KEY_KP9},
    {SDL_SCANCODE_KP_PLUS, KEY_KPPLUS}, {SDL_SCANCODE_KP_MINUS, KEY_KPMINUS},
    {SDL_SCANCODE_KP_MULTIPLY, KEY_KPASTERISK}, {SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH},
    {SDL_SCANCODE_KP_PERIOD, KEY_KPDOT}, {SDL_SCANCODE_KP_ENTER, KEY_KPENTER},
    {SDL_SCANCODE_F1, KEY_F1}, {SDL_SCANCODE_F2, KEY_F2}, {SDL_SCANCODE_F3, KEY_F3},
    {SDL_SCANCODE_F4, KEY_F4}, {SDL_SCANCODE_F5, KEY_F5}, {SDL_SCANCODE_F6, KEY_F6},
    {SDL_SCANCODE_F7, KEY_F7}, {SDL_SCANCODE_F8, KEY_F8}, {SDL_SCANCODE_F9, KEY_F9},
    {SDL_SCANCODE_F10, KEY_F10}, {SDL_SCANCODE_F11, KEY_F11}, {SDL_SCANCODE_F12, KEY_F12},
});
// clang-format on

bool kontrol_karakteri_mi(char32_t c) {
    // Tab and line feed fall in the first range, so text holding either is not sent as characters.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::optional<uint16_t> evdev_kodu(SDL_Scancode kod) {
    const auto bulunan =
        std::find_if(tablo.begin(), tablo.end(), [&](const SdlEvdev& e) { return e.sdl == kod; });
    // F13, for one, is not listed and ends here.
    if (bulunan == tablo.end()) return std::nullopt;
    return bulunan->evdev;
}

std::optional<TaramaKodu> tarama_kodu(SDL_Scancode kod) {
    auto evdev = evdev_kodu(kod);
    if (!evdev) return std::nullopt;
    // The swap is made here and not in the table, so evdev_kodu still reports the Super keys as
    // themselves.
    if (*evdev == KEY_LEFTMETA) evdev = KEY_LEFTCTRL;
    if (*evdev == KEY_RIGHTMETA) evdev = KEY_RIGHTCTRL;
    const auto e = platform::tuslar::tarama_kodu(*evdev);
    if (!e) return std::nullopt;
    return TaramaKodu{e->tarama_kodu, e->genis};
}

std::u32string kod_noktalari(std::string_view metin) {
    std::u32string sonuc;
    std::size_t i = 0;
    while (i < metin.size()) {
        const auto b = static_cast<unsigned char>(metin[i]);
        // The lead byte's top bits give the sequence length: 110 means 2, 1110 means 3, 11110
        // means 4. A length of 0 marks a byte that cannot start a sequence, such as a stray
        // continuation byte.
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        // Keeps the lead byte's payload bits; the loop adds six more per continuation byte. For E2
        // 82 AC, c goes 0x2, 0x82, 0x20AC.
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // The length test comes first so that the loop never reads past the end of a text cut off
        // in mid-sequence.
        bool gecerli = n != 0 && i + n <= metin.size();
        for (std::size_t k = 1; gecerli && k < n; ++k) {
            const auto d = static_cast<unsigned char>(metin[i + k]);
            gecerli = (d & 0xC0) == 0x80;
            c = (c << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not text.
        constexpr char32_t en_az[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length and holds the smallest value that needs it. C0 80 decodes
        // to 0, below the 0x80 required of two bytes, and is refused.
        if (gecerli && (c < en_az[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            gecerli = false;
        // Only one byte is skipped, so a broken sequence does not swallow the text behind it: E2
        // 82 41 gives U+FFFD twice and then "A".
        if (!gecerli) {
            sonuc.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        sonuc.push_back(c);
        i += n;
    }
    return sonuc;
}

bool karakter_olarak_mi(uint16_t kipler, std::string_view karsi_duzen, std::string_view yerel_duzen,
                        std::string_view metin) {
    // Shift is not tested, so capitals and shifted symbols can still go out as characters.
    if (kontrol_mu(kipler) || secenek_mi(kipler) || komut_mu(kipler)) return false;
    // Empty text has to be refused here, because none_of over no code points would be true. An
    // unknown host layout counts as different from a named one.
    if (karsi_duzen == yerel_duzen || metin.empty()) return false;
    const auto kodlar = kod_noktalari(metin);
    // Invalid bytes arrive as U+FFFD, which is no control character, so they do not hold the text
    // back.
    return std::none_of(kodlar.begin(), kodlar.end(), kontrol_karakteri_mi);
}

}  // namespace movra_connect::tuslar
