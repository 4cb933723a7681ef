// Self-update: the signed version manifest on the publisher's site, the
// publisher's two tools (the signing key and the signature of a version
// document) and the removal of an earlier update's leftovers. Every
// operation blocks the calling thread and keeps no state between calls;
// failures are thrown as cekirdek::Hata with the text the user sees.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cekirdek/kimlik.h"

namespace movra_connect::guncelleme {

// The version document, as the publisher signs it.
struct Surum {
    std::string surum;   // version text shown to the user
    uint64_t yapi = 0;   // build number of the offered version
    uint64_t boyut = 0;  // size of the disk image in bytes
    std::string sha256;  // SHA-256 of the disk image, 64 hex digits
    std::string notlar;  // release notes, empty when absent
};

// Reads a version document: a JSON object with "surum", "yapi", "boyut",
// "sha256" and optionally "notlar"; other keys are ignored. A missing key, a
// repeated key (at any depth), a value of the wrong type or text that is
// not exactly one JSON value throws cekirdek::Hata("sürüm bilgisi geçersiz").
Surum surum_coz(std::string_view metin);

// The manifest's place below the site address.
inline constexpr std::string_view bildirim_yolu = "surum/mac.json";

// The built-in verification key: the public half of the publisher's
// signing key, as 64 hexadecimal digits.
inline constexpr std::string_view yerlesik_anahtar =
    "23286b5d1783f5e98b448f094988b6ac8bd52ea1de1a930597b80312c136c8dd";

// The environment variable (beside MOVRA_SITE) that names another
// verification key, 64 hexadecimal digits. Tests sign with their own key.
inline constexpr const char* anahtar_degiskeni = "MOVRA_GUNCELLEME_ANAHTARI";

// The whole manifest request may take this long.
inline constexpr auto istek_suresi = std::chrono::seconds(10);
// A manifest is a few hundred bytes; anything near this is not one.
inline constexpr std::size_t azami_bildirim = 1024 * 1024;

// The verification key in use: MOVRA_GUNCELLEME_ANAHTARI when set, else the
// built-in key (not decoded here).
std::string dogrulama_anahtari();

// Fetches "<site>/surum/mac.json", checks the Ed25519 signature of "belge"
// strictly against the hexadecimal key `anahtar_hex`, reads the document
// and checks that `sha256` is 64 bytes long and `boyut` is not zero.
// Throws with the network failure's text, "sunucunun yanıtı okunamadı"
// for a body that is not JSON, "güncelleme anahtarı yok" for an unusable
// key, and "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı" for a
// manifest that does not pass the checks.
Surum sunucudaki(const std::string& site, std::string_view anahtar_hex);

// The same with ag::site() and dogrulama_anahtari().
Surum sunucudaki();

// The line that `guncelleme-denetle` prints for a verified document.
std::string ozet(const Surum& surum, uint64_t bu_yapi);

// Creates the signing key at `yol` unless a file is already there, and
// returns its public key as 64 lower-case hexadecimal digits. A new key is
// written into a file created exclusively with mode 0600 (parent folders
// made as needed); an existing file is never changed. Throws the system's
// error text for file failures and "anahtar 32 bayt olmalı" for a key file
// of another length.
std::string anahtar_uret(const std::filesystem::path& yol);

// Signs the exact bytes of the version document in `belge_yolu` with the
// key in `anahtar_yolu` and returns the signature in Base64 (standard
// alphabet, padded). Throws the system's error text for file failures,
// "anahtar 32 bayt olmalı" and "sürüm bilgisi geçersiz".
std::string imzala(const std::filesystem::path& belge_yolu,
                   const std::filesystem::path& anahtar_yolu);

// The private folder an update is downloaded into: MovraConnect-guncelleme
// in $XDG_RUNTIME_DIR, else MovraConnect-guncelleme-<uid> in the temporary
// folder. Made with mode 0700 when missing; an existing one must be a real
// folder of this user with no access for others, else this throws, so a
// download never lands in a place another user prepared.
std::filesystem::path indirme_klasoru();

// Removes what an earlier update left behind: this executable's path with
// the extension "eski", and the download folder with its contents. Every
// failure, a missing file included, is ignored.
void artiklari_temizle();

// Installs a verified version. The update is a macOS disk image, which
// cannot be mounted, copied or checked here: this always throws, before
// anything is downloaded or run.
[[noreturn]] void kur(const Surum& surum);

}  // namespace movra_connect::guncelleme
