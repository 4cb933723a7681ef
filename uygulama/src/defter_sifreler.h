// Saved passwords outside the address book: "kayitli-sifreler.bin" in the
// data folder, a sealed compact JSON object from address key to password.
// Nothing is cached: every call reads the file afresh and every change
// writes the whole map back. Callers run on the window's drawing thread;
// there is no lock, and between processes the last writer wins.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "defter.h"

namespace movra_connect::defter {

using SifreHaritasi = std::map<std::string, std::string>;

// The key of an address: the nine digits of a computer number (however it
// was typed), else the address trimmed and lower-cased (Unicode default).
std::string yerel_anahtar(std::string_view adres);

// The map in one file, sealed with one sealing.
class SifreDeposu {
  public:
    SifreDeposu(std::filesystem::path yol, Muhur muhur)
        : yol_(std::move(yol)), muhur_(std::move(muhur)) {}

    // "kayitli-sifreler.bin" of the data folder, under this process's key.
    static SifreDeposu sistemdeki();

    // The whole map; empty when the file is missing or cannot be read,
    // unsealed or parsed (nothing is reported).
    SifreHaritasi sifreler() const;

    // The saved password of an address, or none.
    std::optional<std::string> sifre(std::string_view adres) const;

    // Sets (or, given none, removes) the entry of the address's key and
    // writes the whole map, sealed, replacing the file atomically. Throws
    // cekirdek::Hata and leaves the file untouched when:
    //  - the file exists but cannot be read, unsealed or parsed: writing the
    //    one new entry would drop every entry that could not be read
    //    ("kayıtlı şifreler okunamadı: {}");
    //  - no data key is available: passwords are never written in the clear
    //    ("Veri anahtarı yok; şifre kaydedilmedi");
    //  - sealing or writing fails (their own text).
    void sifre_yaz(std::string_view adres, const std::optional<std::string>& sifre) const;

    // Deletes the file; any failure is ignored.
    void hepsini_sil() const;

  private:
    // The map, or none for a missing file; throws for any other failure.
    std::optional<SifreHaritasi> oku() const;

    std::filesystem::path yol_;
    Muhur muhur_;
};

// The same operations on the data folder's file under this process's key.
SifreHaritasi yerel_sifreler();
std::optional<std::string> yerel_sifre(std::string_view adres);
void yerel_sifre_yaz(std::string_view adres, const std::optional<std::string>& sifre);
void yerel_sifreleri_sil();

}  // namespace movra_connect::defter
