// The viewer's key table: the physical key SDL reports (a USB HID usage,
// `SDL_Scancode`) as the PC set-1 scan code the host expects. It is built
// on the host's own table (platform/tuslar.h, set-1 against Linux evdev):
// each SDL key names its evdev key, and the host's table, read backwards,
// gives the set-1 code, so both sides agree key for key. Keys the table
// does not list have no code and are never sent as keys.
//
// Pure functions; any thread.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace movra_connect::tuslar {

struct TaramaKodu {
    uint16_t kod = 0;    // set-1 make code
    bool genis = false;  // sent with the E0 prefix
    bool operator==(const TaramaKodu&) const = default;
};

// The evdev code (linux/input-event-codes.h) of the physical key, for the
// keys the viewer sends; nothing for the others.
std::optional<uint16_t> evdev_kodu(SDL_Scancode kod);

// The set-1 code to send for a physical key. The Super (Command) keys go
// out as the Control key of the same side, so that Command shortcuts act as
// Control shortcuts on the host.
std::optional<TaramaKodu> tarama_kodu(SDL_Scancode kod);

// Modifier tests on SDL's modifier state: Control, Option (Alt) and
// Command (Super).
inline bool kontrol_mu(uint16_t kipler) {
    return (kipler & KMOD_CTRL) != 0;
}
inline bool secenek_mi(uint16_t kipler) {
    return (kipler & KMOD_ALT) != 0;
}
inline bool komut_mu(uint16_t kipler) {
    return (kipler & KMOD_GUI) != 0;
}

// Whether a key goes out as the characters it typed rather than as a scan
// code: no Control, Option or Command held, the host's layout text
// (`karsi_duzen`, empty when unknown) differs from ours, the key typed
// text, and that text holds no control character (below U+0020, or U+007F
// to U+009F). Two computers of this program both report "bilinmiyor", so
// keys always go out as scan codes between them.
bool karakter_olarak_mi(uint16_t kipler, std::string_view karsi_duzen, std::string_view yerel_duzen,
                        std::string_view metin);

// The code points of a UTF-8 text; an invalid byte gives U+FFFD.
std::u32string kod_noktalari(std::string_view metin);

}  // namespace movra_connect::tuslar
