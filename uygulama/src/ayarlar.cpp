#include "ayarlar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <variant>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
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

bool& mantiksal_alan(Ayarlar& a, std::size_t sira) {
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

// A SAX reader that fills the record as the parser walks the text, and stops
// the parse at the first thing a settings file may not hold.
class Okuyucu final : public nlohmann::json_sax<nlohmann::json> {
  public:
    Ayarlar sonuc;

    bool null() override { return deger(std::monostate{}); }
    bool boolean(bool b) override { return deger(b); }
    bool number_integer(number_integer_t n) override {
        if (n < 0) return deger(std::monostate{});
        return deger(static_cast<uint64_t>(n));
    }
    bool number_unsigned(number_unsigned_t n) override { return deger(static_cast<uint64_t>(n)); }
    bool number_float(number_float_t, const string_t&) override { return deger(std::monostate{}); }
    bool string(string_t&) override { return deger(std::monostate{}); }
    bool binary(binary_t&) override { return deger(std::monostate{}); }

    bool start_object(std::size_t) override { return kap_ac(Bicim::nesne); }
    bool start_array(std::size_t) override { return kap_ac(Bicim::dizi); }
    bool end_object() override { return kap_kapat(); }
    bool end_array() override { return kap_kapat(); }

    bool key(string_t& ad) override {
        if (derinlik_ != 1) return true;  // inside a skipped value
        alan_ = bilinmeyen;
        for (std::size_t i = 0; i < anahtarlar.size(); ++i)
            if (ad == anahtarlar[i]) alan_ = i;
        // A setting given twice is ambiguous; a key we do not know (another
        // version's, say) is skipped with its value however often it comes.
        if (alan_ != bilinmeyen && !gorulenler_.insert(ad).second) return false;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Bicim { yok, nesne, dizi };
    static constexpr std::size_t bilinmeyen = std::numeric_limits<std::size_t>::max();

    using Deger = std::variant<std::monostate, bool, uint64_t>;

    // The field that the next value at the top level fills; `bilinmeyen`
    // for the value of an unknown key, which is skipped whatever it is.
    std::size_t hedef_alan() {
        if (bicim_ == Bicim::dizi) return dizi_sirasi_++;
        return alan_;
    }

    bool deger(const Deger& d) {
        if (derinlik_ == 0) return false;  // a bare scalar is no settings file
        if (derinlik_ > 1) return true;    // part of a skipped value
        const std::size_t alan = hedef_alan();
        if (alan == bilinmeyen) return bicim_ == Bicim::nesne;
        if (alan >= anahtarlar.size()) return false;  // more values than fields
        return ata(alan, d);
    }

    bool ata(std::size_t alan, const Deger& d) {
        if (alan == 0 || alan == 2) {
            const auto* n = std::get_if<uint64_t>(&d);
            if (n == nullptr) return false;
            if (alan == 0) {
                if (*n > std::numeric_limits<std::size_t>::max()) return false;
                sonuc.sifre_uzunlugu = static_cast<std::size_t>(*n);
            } else {
                if (*n > std::numeric_limits<uint32_t>::max()) return false;
                sonuc.sifre_omru_dk = static_cast<uint32_t>(*n);
            }
            return true;
        }
        const auto* b = std::get_if<bool>(&d);
        if (b == nullptr) return false;
        mantiksal_alan(sonuc, alan) = *b;
        return true;
    }

    bool kap_ac(Bicim bicim) {
        if (derinlik_ == 0) {
            bicim_ = bicim;
        } else if (derinlik_ == 1) {
            // Only the value of an unknown key may be a container.
            if (bicim_ != Bicim::nesne || alan_ != bilinmeyen) return false;
        }
        ++derinlik_;
        return true;
    }

    bool kap_kapat() {
        --derinlik_;
        return true;
    }

    Bicim bicim_ = Bicim::yok;
    int derinlik_ = 0;
    std::size_t alan_ = bilinmeyen;
    std::size_t dizi_sirasi_ = 0;
    std::set<std::string> gorulenler_;
};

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
    Okuyucu okuyucu;
    if (!nlohmann::json::sax_parse(metin, &okuyucu, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return okuyucu.sonuc;
}

std::string kodla(const Ayarlar& a) {
    auto mantik = [](bool b) { return std::string(b ? "true" : "false"); };
    const std::size_t uzunluk =
        std::min(std::max(a.sifre_uzunlugu, sifre_uzunlugu_en_az), sifre_uzunlugu_en_cok);
    const std::array<std::string, 8> degerler = {
        std::to_string(uzunluk),
        mantik(a.oturumdan_sonra_yenile),
        std::to_string(a.sifre_omru_dk),
        mantik(a.onay),
        mantik(a.pano),
        mantik(a.dosya),
        mantik(a.yetki_istenebilir),
        mantik(a.yerel_ag),
    };
    std::string metin = "{\n";
    for (std::size_t i = 0; i < anahtarlar.size(); ++i) {
        metin += "  \"" + std::string(anahtarlar[i]) + "\": " + degerler[i];
        metin += i + 1 < anahtarlar.size() ? ",\n" : "\n";
    }
    return metin + "}";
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
