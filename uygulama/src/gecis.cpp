/*
 * Fills the data folder from a "Quorvel" folder two levels up, then leaves a marker file listing
 * the names that were copied. The marker is looked for first and written last, so a run cut short
 * in between starts again. A file that cannot be copied is skipped and the loop goes on with the
 * next name.
 */
#include "gecis.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cekirdek/hata.h"
#include "sistem.h"

namespace movra_connect::gecis {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view isaret_dosyasi = "quorvel-gecisi";

constexpr std::string_view tasinacaklar[] = {
    "kimlik.bin",           "kimlik-oturum.bin",          "numara.txt",
    "numara-oturum.txt",    "kalici-sifre.bin",           "ayarlar.json",
    "kayitli-sifreler.bin", "son-baglantilar.json",       "sik-kullanilanlar.json",
    "gorunen-ad.txt",       "bilinen-bilgisayarlar.json", "tema.txt",
    "serit-konum.txt",
};

// Copies one file unless the data folder already holds something of that
// name; true when it was copied.
bool kopyala(const fs::path& kaynak, const fs::path& hedef) {
    std::error_code hata;
    if (!fs::is_regular_file(kaynak, hata)) return false;
    // symlink_status does not follow links, so a dangling link also counts as taken. A status that
    // cannot be read is not not_found either, and skips the copy too.
    if (fs::symlink_status(hedef, hata).type() != fs::file_type::not_found) return false;
    try {
        const auto icerik = sistem::dosya_oku(kaynak);
        if (!icerik) return false;
        return sistem::atomik_olustur(hedef, *icerik, sistem::gizli_dosya_kipi);
    } catch (const cekirdek::Hata&) {
        return false;
    }
}

std::string birlestir(const std::vector<std::string>& adlar, std::string_view ayrac) {
    std::string metin;
    for (const auto& ad : adlar) {
        if (!metin.empty()) metin += ayrac;
        metin += ad;
    }
    return metin;
}

}  // namespace

void calistir() {
    const fs::path klasor = sistem::veri_klasoru();
    // For a data folder /a/b/c this gives /a/Quorvel.
    const fs::path onceki = klasor.parent_path().parent_path() / "Quorvel";
    std::error_code hata;
    if (fs::symlink_status(klasor / isaret_dosyasi, hata).type() != fs::file_type::not_found)
        return;
    std::vector<std::string> alinanlar;
    if (fs::is_directory(onceki, hata))
        for (auto ad : tasinacaklar)
            if (kopyala(onceki / ad, klasor / ad)) alinanlar.emplace_back(ad);
    try {
        // Written even when nothing was copied; the marker is then empty, yet its presence alone
        // stops later runs.
        sistem::atomik_yaz(klasor / isaret_dosyasi, birlestir(alinanlar, "\n"),
                           sistem::gizli_dosya_kipi);
    } catch (const cekirdek::Hata&) {
        // Without the marker the copy simply runs again at the next start;
        // it never overwrites what it copied this time.
    }
    if (!alinanlar.empty())
        std::cerr << "Quorvel'ten alındı: " << birlestir(alinanlar, ", ") << '\n';
}

}  // namespace movra_connect::gecis
