// The one key table: PC set-1 scan codes (with the E0 flag) against Linux
// evdev key codes. The host turns received scan codes into X key codes with
// it; the viewer reads it backwards to send the scan code of a local key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform::tuslar {

// One key: its set-1 make code, whether that code carries the E0 prefix, and
// its evdev code (linux/input-event-codes.h).
struct TusEslemesi {
    uint16_t tarama_kodu;
    bool genis;
    uint16_t evdev;
};

// An X server with an evdev keymap numbers its keys evdev + 8.
inline constexpr uint16_t x_kaydirmasi = 8;

// clang-format off
inline constexpr auto tablo = std::to_array<TusEslemesi>({
    // Escape, the digit row and its neighbours.
    {0x01, false, 1},  {0x02, false, 2},  {0x03, false, 3},  {0x04, false, 4},
    {0x05, false, 5},  {0x06, false, 6},  {0x07, false, 7},  {0x08, false, 8},
    {0x09, false, 9},  {0x0A, false, 10}, {0x0B, false, 11}, {0x0C, false, 12},
    {0x0D, false, 13}, {0x0E, false, 14}, {0x0F, false, 15},
    // Q ... right bracket, Enter, left Ctrl.
    {0x10, false, 16}, {0x11, false, 17}, {0x12, false, 18}, {0x13, false, 19},
    {0x14, false, 20}, {0x15, false, 21}, {0x16, false, 22}, {0x17, false, 23},
    {0x18, false, 24}, {0x19, false, 25}, {0x1A, false, 26}, {0x1B, false, 27},
    {0x1C, false, 28}, {0x1D, false, 29},
    // A ... grave accent, left Shift, backslash.
    {0x1E, false, 30}, {0x1F, false, 31}, {0x20, false, 32}, {0x21, false, 33},
    {0x22, false, 34}, {0x23, false, 35}, {0x24, false, 36}, {0x25, false, 37},
    {0x26, false, 38}, {0x27, false, 39}, {0x28, false, 40}, {0x29, false, 41},
    {0x2A, false, 42}, {0x2B, false, 43},
    // Z ... slash, right Shift, keypad asterisk, left Alt, Space, Caps Lock.
    {0x2C, false, 44}, {0x2D, false, 45}, {0x2E, false, 46}, {0x2F, false, 47},
    {0x30, false, 48}, {0x31, false, 49}, {0x32, false, 50}, {0x33, false, 51},
    {0x34, false, 52}, {0x35, false, 53}, {0x36, false, 54}, {0x37, false, 55},
    {0x38, false, 56}, {0x39, false, 57}, {0x3A, false, 58},
    // F1 ... F10.
    {0x3B, false, 59}, {0x3C, false, 60}, {0x3D, false, 61}, {0x3E, false, 62},
    {0x3F, false, 63}, {0x40, false, 64}, {0x41, false, 65}, {0x42, false, 66},
    {0x43, false, 67}, {0x44, false, 68},
    // Scroll Lock and the keypad.
    {0x46, false, 70}, {0x47, false, 71}, {0x48, false, 72}, {0x49, false, 73},
    {0x4A, false, 74}, {0x4B, false, 75}, {0x4C, false, 76}, {0x4D, false, 77},
    {0x4E, false, 78}, {0x4F, false, 79}, {0x50, false, 80}, {0x51, false, 81},
    {0x52, false, 82}, {0x53, false, 83},
    // The extra key of ISO keyboards, F11, F12.
    {0x56, false, 86}, {0x57, false, 87}, {0x58, false, 88},
    // Extended keys. Num Lock arrives as E0 45, as PC keyboards report it to
    // applications; plain 45 is left unmapped.
    {0x1C, true, 96},   // keypad Enter
    {0x1D, true, 97},   // right Ctrl
    {0x35, true, 98},   // keypad slash
    {0x37, true, 99},   // Print Screen
    {0x38, true, 100},  // right Alt (AltGr)
    {0x45, true, 69},   // Num Lock
    {0x47, true, 102},  // Home
    {0x48, true, 103},  // Up
    {0x49, true, 104},  // Page Up
    {0x4B, true, 105},  // Left
    {0x4D, true, 106},  // Right
    {0x4F, true, 107},  // End
    {0x50, true, 108},  // Down
    {0x51, true, 109},  // Page Down
    {0x52, true, 110},  // Insert
    {0x53, true, 111},  // Delete
    {0x5B, true, 125},  // left Windows (Super)
    {0x5C, true, 126},  // right Windows (Super)
    {0x5D, true, 127},  // menu
    {0x01, true, 1},    // Escape also arrives extended from some keyboards
});
// clang-format on

// The evdev code of a set-1 scan code, or nothing for a code without a key
// here (0 included). Pure.
std::optional<uint16_t> evdev_kodu(uint16_t tarama_kodu, bool genis);

// The X key code (evdev + 8) of a set-1 scan code, or nothing. Pure.
std::optional<uint8_t> x_tus_kodu(uint16_t tarama_kodu, bool genis);

// The set-1 scan code that names an evdev key: the first entry of the table
// with that code, so Escape comes back without E0. Nothing for a key the
// table does not know. Pure.
std::optional<TusEslemesi> tarama_kodu(uint16_t evdev);

}  // namespace platform::tuslar
