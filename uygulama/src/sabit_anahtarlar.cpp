/*
 * Remembers the public key of each target in a JSON file, as hex under a normalised name. Lookup
 * and storing both pass the target through `sabit_adi`, so case and outer white space make no
 * difference. Both load the whole file through `sabitleri_oku` at each call and keep nothing in
 * memory. They differ on an unreadable store: `sabitler` returns an empty map, while `sabitle`
 * moves the file aside and throws without saving.
 */
#include "sabit_anahtarlar.h"

#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <string>

#include "cekirdek/hata.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "metin.h"
#include "sistem.h"

namespace movra_connect {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view sabit_dosyasi = "bilinen-bilgisayarlar.json";
constexpr std::size_t acik_anahtar_hex_boyutu = cekirdek::kimlik::acik_anahtar_boyutu * 2;

using metin::kirp;
using metin::unicode;
using metin::utf8;

std::string sabit_adi(std::string_view hedef) {
    icu::UnicodeString u = kirp(unicode(hedef));
    // The root locale keeps names the same for every user language: " PC-I " becomes "pc-i", where
    // Turkish rules would give a dotless ı and miss the stored entry.
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

std::optional<AcikAnahtar> hex_anahtar(std::string_view hex) {
    if (hex.size() != acik_anahtar_hex_boyutu) return std::nullopt;
    AcikAnahtar anahtar{};
    std::size_t uzunluk = 0;
    const char* son = nullptr;
    // Given an end pointer, `sodium_hex2bin` can stop at a non-hex character and still report
    // success, so the byte count and the end position are checked too.
    if (sodium_hex2bin(anahtar.data(), anahtar.size(), hex.data(), hex.size(), nullptr, &uzunluk,
                       &son) != 0 ||
        uzunluk != anahtar.size() || son != hex.data() + hex.size())
        return std::nullopt;
    return anahtar;
}

fs::path sabit_yolu() {
    return sistem::veri_klasoru() / sabit_dosyasi;
}

// The store as it is on disk: nothing when the file does not exist; throws
// cekirdek::Hata when it exists but is not an object of texts, each target
// once.
std::optional<std::map<std::string, std::string>> sabitleri_oku(const fs::path& yol) {
    const auto dosya = sistem::dosya_oku(yol);
    if (!dosya) return std::nullopt;
    const std::string okunamadi = std::string(sabit_dosyasi) + " okunamadı: ";
    json::Okuyucu o(std::string_view(reinterpret_cast<const char*>(dosya->data()), dosya->size()));
    std::map<std::string, std::string> harita;
    try {
        o.nesne_ac("a map");
        std::string ad;
        while (o.anahtar(ad)) {
            if (o.siradaki() != json::DegerTuru::Metin)
                throw cekirdek::Hata(okunamadi + "\"" + ad + "\" için anahtar metin değil");
            std::string anahtar = o.metin("a string");
            // `emplace` does not overwrite, so a repeated name is reported instead of one key
            // silently winning.
            if (!harita.emplace(ad, std::move(anahtar)).second)
                throw cekirdek::Hata(okunamadi + "\"" + ad + "\" iki kez yazılmış");
        }
        o.bitir();
    } catch (const json::JsonHatasi&) {
        throw cekirdek::Hata(okunamadi + "geçerli bir JSON nesnesi değil");
    }
    return harita;
}

}  // namespace

std::map<std::string, std::string> sabitler() {
    try {
        return sabitleri_oku(sabit_yolu()).value_or(std::map<std::string, std::string>{});
    } catch (const cekirdek::Hata&) {
        return {};
    }
}

std::optional<AcikAnahtar> sabit_anahtar(std::string_view hedef) {
    const auto harita = sabitler();
    const auto bulunan = harita.find(sabit_adi(hedef));
    if (bulunan == harita.end()) return std::nullopt;
    return hex_anahtar(bulunan->second);
}

void sabitle(std::string_view hedef, const AcikAnahtar& anahtar) {
    const fs::path yol = sabit_yolu();
    std::map<std::string, std::string> harita;
    try {
        harita = sabitleri_oku(yol).value_or(std::map<std::string, std::string>{});
    } catch (const cekirdek::Hata& e) {
        // Pinned keys are what tells a known computer from an impostor:
        // never drop them all for one new entry.
        fs::path eski;
        // Moving the file aside keeps its keys for inspection. The call still throws, so the
        // caller knows nothing was saved; a later call finds no file and starts a new store.
        try {
            eski = sistem::kenara_al(yol, "bozuk");
        } catch (const cekirdek::Hata& k) {
            throw cekirdek::Hata(e.mesaj() + "; kenara alınamadı: " + k.mesaj());
        }
        throw cekirdek::Hata(e.mesaj() + "; " + eski.filename().string() +
                             " olarak kenara alındı, anahtar kaydedilmedi");
    }
    // Two digits per byte, plus the terminating zero that `sodium_bin2hex` writes.
    char hex[acik_anahtar_hex_boyutu + 1];
    sodium_bin2hex(hex, sizeof hex, anahtar.data(), anahtar.size());
    // Replaces the key already stored under this name, if there is one.
    harita[sabit_adi(hedef)] = hex;
    json::Yazici y(2);
    y.nesne_ac();
    for (const auto& [ad, deger] : harita) {
        y.metin_alani(ad, deger);
    }
    y.nesne_kapat();
    sistem::atomik_yaz(yol, y.al(), sistem::gizli_dosya_kipi);
}

}  // namespace movra_connect
