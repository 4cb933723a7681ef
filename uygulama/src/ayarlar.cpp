#include "ayarlar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "sistem.h"

namespace movra_connect::ayarlar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view dosya_adi = "ayarlar.json";
constexpr std::string_view baslatici_adi = "tr.net.quorvel.desktop";
constexpr mode_t baslatici_kipi = 0644;  // an ordinary per-user desktop entry, nothing secret

// The eight keys in declaration order: the file's key order and the array
// form's value order.
constexpr std::array<std::string_view, 8> anahtarlar = {
    "sifre_uzunlugu", "oturumdan_sonra_yenile", "sifre_omru_dk", "onay", "pano",
    "dosya",          "yetki_istenebilir",      "yerel_ag",
};

// The boolean field at `sira`; A is Ayarlar or const Ayarlar.
template <typename A>
auto& mantiksal_alan(A& a, std::size_t sira) {
    switch (sira) {
        case 1:
            return a.oturumdan_sonra_yenile;
        case 3:
            return a.onay;
        case 4:
            return a.pano;
        case 5:
            return a.dosya;
        case 6:
            return a.yetki_istenebilir;
        default:
            return a.yerel_ag;
    }
}

// Reads the value of the field at `alan` (its place in `anahtarlar`).
void alan_oku(json::Okuyucu& o, Ayarlar& a, std::size_t alan) {
    if (alan == 0)
        a.sifre_uzunlugu =
            static_cast<std::size_t>(o.tamsayi(std::numeric_limits<std::size_t>::max(), "usize"));
    else if (alan == 2)
        a.sifre_omru_dk = static_cast<uint32_t>(o.tamsayi(UINT32_MAX, "u32"));
    else
        mantiksal_alan(a, alan) = o.mantiksal("a boolean");
}

// The array form: the values in key order, missing trailing ones defaulted.
void dizi_oku(json::Okuyucu& o, Ayarlar& a) {
    o.dizi_ac("a sequence");
    for (std::size_t alan = 0; o.dizi_devam(); ++alan) {
        if (alan == anahtarlar.size()) o.hata("invalid length, expected 8 values");
        alan_oku(o, a, alan);
    }
}

// The object form. A setting given twice is ambiguous; a key we do not know
// (another version's, say) is skipped with its value however often it comes.
void nesne_oku(json::Okuyucu& o, Ayarlar& a) {
    o.nesne_ac("struct Ayarlar");
    uint32_t gorulen = 0;
    std::string ad;
    while (o.anahtar(ad)) {
        const auto bulunan = std::find(anahtarlar.begin(), anahtarlar.end(), ad);
        if (bulunan == anahtarlar.end()) {
            o.atla();
            continue;
        }
        const auto alan = static_cast<std::size_t>(bulunan - anahtarlar.begin());
        if (gorulen & (1u << alan)) o.yinelenen_alan(ad);
        gorulen |= 1u << alan;
        alan_oku(o, a, alan);
    }
}

fs::path ayar_dosyasi() {
    return sistem::veri_klasoru() / dosya_adi;
}

std::optional<fs::path> yapilandirma_koku() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && fs::path(x).is_absolute()) return x;
    if (const char* ev = std::getenv("HOME"); ev && *ev) return fs::path(ev) / ".config";
    return std::nullopt;
}

// One argument of an Exec line: always quoted, with the four characters that
// stay special inside quotes escaped, and "%" doubled (field codes are
// expanded inside quotes too).
std::string exec_argumani(std::string_view arguman) {
    std::string cikti = "\"";
    for (char c : arguman) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') cikti += '\\';
        if (c == '%') cikti += '%';
        cikti += c;
    }
    return cikti + "\"";
}

// The escapes of every string value of a desktop entry, applied last since
// a reader undoes them first.
std::string deger_kacisli(std::string_view deger) {
    std::string cikti;
    for (char c : deger) {
        switch (c) {
            case '\\':
                cikti += "\\\\";
                break;
            case '\n':
                cikti += "\\n";
                break;
            case '\t':
                cikti += "\\t";
                break;
            case '\r':
                cikti += "\\r";
                break;
            default:
                cikti += c;
        }
    }
    return cikti;
}

}  // namespace

std::optional<Ayarlar> coz(std::string_view metin) {
    try {
        json::Okuyucu o(metin);
        Ayarlar a;
        if (o.siradaki() == json::DegerTuru::Dizi)
            dizi_oku(o, a);
        else
            nesne_oku(o, a);
        o.bitir();
        return a;
    } catch (const json::JsonHatasi&) {
        return std::nullopt;
    }
}

std::string kodla(const Ayarlar& a) {
    const std::size_t uzunluk =
        std::min(std::max(a.sifre_uzunlugu, sifre_uzunlugu_en_az), sifre_uzunlugu_en_cok);
    json::Yazici y(2);
    y.nesne_ac();
    for (std::size_t alan = 0; alan < anahtarlar.size(); ++alan) {
        y.anahtar(anahtarlar[alan]);
        if (alan == 0)
            y.tamsayi(uzunluk);
        else if (alan == 2)
            y.tamsayi(a.sifre_omru_dk);
        else
            y.mantiksal(mantiksal_alan(a, alan));
    }
    y.nesne_kapat();
    return y.al();
}

Ayarlar oku() {
    try {
        const auto dosya = sistem::dosya_oku(ayar_dosyasi());
        if (!dosya) return {};
        return coz({reinterpret_cast<const char*>(dosya->data()), dosya->size()})
            .value_or(Ayarlar{});
    } catch (const cekirdek::Hata&) {
        return {};
    }
}

void kaydet(const Ayarlar& ayarlar) {
    sistem::atomik_yaz(ayar_dosyasi(), kodla(ayarlar), sistem::gizli_dosya_kipi);
}

std::optional<fs::path> mac_baslatici() {
    const auto kok = yapilandirma_koku();
    if (!kok) return std::nullopt;
    return *kok / "autostart" / baslatici_adi;
}

bool baslangicta_mi() {
    const auto yol = mac_baslatici();
    struct stat durum {};
    return yol && ::stat(yol->c_str(), &durum) == 0;
}

std::string baslatici_metni(const fs::path& program) {
    const std::string& yol = program.native();
    if (!cekirdek::mesaj::utf8_gecerli_mi(
            std::span(reinterpret_cast<const uint8_t*>(yol.data()), yol.size())))
        throw cekirdek::Hata("Programın yolu geçerli UTF-8 değil: başlangıç kaydı yazılamaz");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Movra Zoredez\n"
           "Exec=" +
           deger_kacisli(exec_argumani(yol) + " --arka") +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void baslangic_ayarla(bool acik, const fs::path& program) {
    const auto yol = mac_baslatici();
    if (!yol) throw cekirdek::Hata("Ev klasörü bulunamadı");
    if (!acik) {
        ::unlink(yol->c_str());
        return;
    }
    const std::string metin = baslatici_metni(program);
    std::error_code yok_say;
    fs::create_directories(yol->parent_path(), yok_say);
    sistem::atomik_yaz(*yol, metin, baslatici_kipi);
}

void baslangic_ayarla(bool acik) {
    if (!acik) return baslangic_ayarla(false, {});
    if (!mac_baslatici()) throw cekirdek::Hata("Ev klasörü bulunamadı");
    std::error_code hata;
    const fs::path program = fs::read_symlink("/proc/self/exe", hata);
    if (hata) throw cekirdek::Hata(hata.message());
    baslangic_ayarla(true, program);
}

}  // namespace movra_connect::ayarlar
