// The host settings chosen by the person at this computer ("ayarlar.json" in
// the data folder) and start at login (an XDG autostart entry).
//
// Plain blocking calls, usable from any thread; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace movra_connect::ayarlar {

// Settings take effect when the program is next started. The field order is
// the key order of the file and of its array form.
struct Ayarlar {
    std::size_t sifre_uzunlugu = 6;      // temporary password length; saved clamped to 6..12
    bool oturumdan_sonra_yenile = true;  // new temporary password after every session
    uint32_t sifre_omru_dk = 60;         // temporary password lifetime; 0 = never expires
    bool onay = false;                   // ask the person at the screen to approve sessions
    bool pano = true;                    // clipboard sharing
    bool dosya = true;                   // file transfer
    bool yetki_istenebilir = true;       // a viewer may ask for administrator rights
    bool yerel_ag = true;                // answer local-network browsing

    bool operator==(const Ayarlar&) const = default;
};

inline constexpr std::size_t sifre_uzunlugu_en_az = 6;
inline constexpr std::size_t sifre_uzunlugu_en_cok = 12;

// Parses the text of a settings file. Strict: one JSON object (keys matched
// exactly; absent keys take their defaults; unknown keys are skipped) or an
// array of the values in key order (missing trailing values take their
// defaults, extra values are refused), nothing but white space after it.
// Any error (invalid JSON, a wrong type or range, a key given twice) gives
// nothing: no partial result. Values are not clamped.
std::optional<Ayarlar> coz(std::string_view metin);

// The file's text: one member per line, two-space indent, no final line
// break; sifre_uzunlugu clamped to 6..12.
std::string kodla(const Ayarlar& ayarlar);

// The stored settings, or all defaults when the file is missing or is not a
// valid settings file.
Ayarlar oku();

// Stores the settings (atomically: a crash keeps the old file). Throws
// cekirdek::Hata with the system's text.
void kaydet(const Ayarlar& ayarlar);

// ---- Start at login ----

// The autostart entry: $XDG_CONFIG_HOME (when absolute) or $HOME/.config,
// then "autostart/tr.net.quorvel.desktop"; nothing without a home folder.
std::optional<std::filesystem::path> mac_baslatici();

// True when the autostart entry exists.
bool baslangicta_mi();

// The entry's text for a program path: it starts the program with "--arka",
// the path quoted and escaped by the Desktop Entry rules. Throws
// cekirdek::Hata for a path that is not UTF-8 (it could not be written
// faithfully).
std::string baslatici_metni(const std::filesystem::path& program);

// Writes (on, for this running program) or removes (off) the autostart
// entry. Throws cekirdek::Hata: "Ev klasörü bulunamadı", or the system's
// text when the program's path is unknown or the write fails. Turning it off
// never fails otherwise.
void baslangic_ayarla(bool acik);

// The same for a given program path.
void baslangic_ayarla(bool acik, const std::filesystem::path& program);

}  // namespace movra_connect::ayarlar
