// Recent connections: the last twelve connections made from this computer,
// newest first, kept in "son-baglantilar.json" of the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defter.h"

namespace movra_connect::arayuz {

struct Arayuz;
struct Eylem;

struct SonBaglanti {
    std::string hedef;  // the target as connected to
    std::string ad;     // the name shown
    std::optional<uint32_t> numara;
    uint64_t zaman = 0;  // Unix seconds
    defter::Tur tur = defter::Tur::Quorvel;
    bool operator==(const SonBaglanti&) const = default;
};

inline constexpr std::size_t son_baglanti_siniri = 12;
inline constexpr std::string_view son_baglantilar_dosyasi = "son-baglantilar.json";

// The file's text: a two-space indented JSON array, keys in field order,
// no line feed after the closing bracket; "[]" for an empty list.
std::string son_baglantilar_yaz(const std::vector<SonBaglanti>& liste);

// Reads the file's text strictly: keys in any order, unknown keys skipped,
// "numara" may be missing or null, a missing "tur" is the program's own
// kind, "hedef", "ad" and "zaman" are required, a key given twice is an
// error, only white space may follow the array. Throws json::JsonHatasi.
std::vector<SonBaglanti> son_baglantilar_oku(std::string_view json);

// Adds an entry to the list: entries with the same target (byte for byte),
// and with the same number when the new one has one, go; the new entry
// comes first; at most twelve stay.
void son_listeye_ekle(std::vector<SonBaglanti>& liste, SonBaglanti yeni);

// What start-up found in the data folder: the list, and when the file
// exists but could not be read, why. Such a file is kept as it is: writing
// the list held in memory over it would lose the entries that were in it.
struct SonDosyasi {
    std::vector<SonBaglanti> liste;
    std::optional<std::string> okunamadi;
};
SonDosyasi son_baglantilar_yukle(const std::filesystem::path& klasor);

// Writes the list through a temporary file and a rename. Throws
// cekirdek::Hata with the system's text.
void son_baglantilari_kaydet(const std::filesystem::path& klasor,
                             const std::vector<SonBaglanti>& liste);

namespace gorunumler {

// Queues the action that connects to a recent entry again: the first record
// of the loaded book with the same address (byte for byte) and kind, else
// the entry's target with its name.
void son_baglan(const Arayuz& arayuz, const SonBaglanti& son, std::vector<Eylem>& eylemler);

}  // namespace gorunumler

}  // namespace movra_connect::arayuz
