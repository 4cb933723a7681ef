/*
 * Keeps passwords by address in a sealed file of their own, apart from the address book. Each
 * look-up or change reads the file afresh, unseals it and parses it into a map; a change then
 * seals the whole map and replaces the file. Look-ups treat an unreadable file as empty, while a
 * change refuses to go on. The free functions at the end do the same on the data folder's file
 * with the process's own data key.
 */
#include "defter_sifreler.h"

#include <system_error>

#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "sistem.h"

namespace movra_connect::defter {

namespace {

constexpr std::string_view dosya_adi = "kayitli-sifreler.bin";

SifreHaritasi harita_coz(std::string_view json) {
    SifreHaritasi harita;
    json::Okuyucu o(json);
    o.nesne_ac("a map");
    std::string anahtar;
    while (o.anahtar(anahtar)) {
        std::string sifre = o.metin("a string");
        // The key is copied into the map because the loop refills `anahtar`. emplace does not
        // overwrite, so a repeated key is noticed and reported instead of one value silently
        // winning.
        if (!harita.emplace(anahtar, std::move(sifre)).second) o.yinelenen_alan(anahtar);
    }
    o.bitir();
    return harita;
}

std::string harita_yaz(const SifreHaritasi& harita) {
    json::Yazici y;
    y.nesne_ac();
    for (const auto& [anahtar, sifre] : harita) {
        y.metin_alani(anahtar, sifre);
    }
    y.nesne_kapat();
    return y.al();
}

}  // namespace

// Reading and writing must both go through this key. Spellings that parse to one computer number
// share its plain digits; other text is trimmed and folded, so " Kasa-PC " gives "kasa-pc".
// Changing the rule would leave stored entries under keys that are no longer looked up.
std::string yerel_anahtar(std::string_view adres) {
    if (auto numara = cekirdek::kimlik::numara_coz(adres)) return std::to_string(*numara);
    return kucuk_harf(bosluk_kirp(adres));
}

SifreDeposu SifreDeposu::sistemdeki() {
    return SifreDeposu(sistem::veri_klasoru() / dosya_adi, sistem_muhru());
}

std::optional<SifreHaritasi> SifreDeposu::oku() const {
    auto icerik = sistem::dosya_oku(yol_);
    // None means only that there is no file; one that cannot be unsealed throws. sifre_yaz depends
    // on this difference.
    if (!icerik) return std::nullopt;
    const sistem::Baytlar acik = muhur_.coz(*icerik);
    return harita_coz(std::string_view(reinterpret_cast<const char*>(acik.data()), acik.size()));
}

SifreHaritasi SifreDeposu::sifreler() const {
    try {
        return oku().value_or(SifreHaritasi{});
    } catch (const cekirdek::Hata&) {
        return {};
    }
}

std::optional<std::string> SifreDeposu::sifre(std::string_view adres) const {
    auto harita = sifreler();
    auto bulunan = harita.find(yerel_anahtar(adres));
    if (bulunan == harita.end()) return std::nullopt;
    return bulunan->second;
}

void SifreDeposu::sifre_yaz(std::string_view adres, const std::optional<std::string>& sifre) const {
    SifreHaritasi harita;
    try {
        // Calls oku() and not sifreler(), which would turn an unreadable file into an empty map;
        // writing that back would wipe every other saved password.
        harita = oku().value_or(SifreHaritasi{});
    } catch (const cekirdek::Hata& h) {
        throw cekirdek::Hata(std::string("kayıtlı şifreler okunamadı: ") + h.what());
    }
    const std::string anahtar = yerel_anahtar(adres);
    // No password means removal. Removing an address that has no entry is no error, and the file
    // is still rewritten.
    if (sifre)
        harita[anahtar] = *sifre;
    else
        harita.erase(anahtar);
    const std::string json = harita_yaz(harita);
    const sistem::Baytlar muhurlu =
        muhur_.koru(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
    // `koru` hands its input back unchanged when there is no data key, so this test must stand
    // before the write, or the passwords would reach the disk in plain text. It holds for a
    // removal too, since the remaining entries are written again.
    if (!muhurlu_mu(muhurlu)) throw cekirdek::Hata(std::string(anahtarsiz_sifre_metni));
    sistem::atomik_yaz(yol_, std::span<const uint8_t>(muhurlu));
}

void SifreDeposu::hepsini_sil() const {
    std::error_code yok_say;
    // The error_code form keeps a missing file from throwing, so clearing twice is harmless.
    std::filesystem::remove(yol_, yok_say);
}

SifreHaritasi yerel_sifreler() {
    return SifreDeposu::sistemdeki().sifreler();
}

std::optional<std::string> yerel_sifre(std::string_view adres) {
    return SifreDeposu::sistemdeki().sifre(adres);
}

void yerel_sifre_yaz(std::string_view adres, const std::optional<std::string>& sifre) {
    SifreDeposu::sistemdeki().sifre_yaz(adres, sifre);
}

void yerel_sifreleri_sil() {
    SifreDeposu::sistemdeki().hepsini_sil();
}

}  // namespace movra_connect::defter
