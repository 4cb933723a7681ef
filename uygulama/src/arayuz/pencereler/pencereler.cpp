/*
 * Turns form fields into records, CSV files into rows and job answers into changes of the open
 * dialog, all without drawing. Text typed into the record form stays raw until kaydedilecek trims
 * and converts it; kaydedilebilir_mi applies the same trim beforehand. CSV bytes are size-checked,
 * repaired to valid UTF-8, stripped of byte-order marks and then parsed. Error text and busy state
 * are reached through one lookup, yuvalar, so the closing rules and defter_yaniti judge by the
 * same flag whichever dialog is open.
 */
#include "arayuz/pencereler/pencereler.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cekirdek/hata.h"

namespace movra_connect::arayuz::pencereler {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view yedek_karakter = "\xEF\xBF\xBD";
constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr auto onay_suresi = 30s;

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t gecerli_dizi(std::string_view s) {
    // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below
    // depend on it. `s` must not be empty, since b(0) is read unchecked, while devam checks the
    // index before each later byte.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return devam(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!devam(1) || !devam(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!devam(1) || !devam(2) || !devam(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

std::string kirp(std::string_view s) {
    return std::string(defter::bosluk_kirp(s));
}

// The error slot and busy flag of the dialogs that have them.
struct Yuvalar {
    // Pointers into the dialog itself, valid only while the variant holds the same alternative.
    // Both are set or both null, which is why hata() tests only this one before writing through
    // both.
    std::optional<std::string>* hata = nullptr;
    bool* mesgul = nullptr;
};
Yuvalar yuvalar(Pencere& p) {
    return std::visit(
        [](auto& d) -> Yuvalar {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, KayitFormu> || std::is_same_v<T, CsvIceAktar>)
                return {&d.form.hata, &d.form.mesgul};
            else if constexpr (std::is_same_v<T, Sube> || std::is_same_v<T, Etiketler> ||
                               std::is_same_v<T, GozetimsizErisim>)
                return {&d.hata, &d.mesgul};
            else
                return {};
        },
        p);
}

// A dialog that waits for an address-book job (the unattended-access
// dialog waits for the service instead).
bool defter_isi_bekliyor(const Pencere& p) {
    return !std::holds_alternative<GozetimsizErisim>(p) && mesgul_mu(p);
}

}  // namespace

// ---- Record form ----

KayitForm KayitForm::yeni(std::optional<std::string> grup,
                          std::optional<defter::KayitIcerik> icerik) {
    KayitForm f;
    f.grup = std::move(grup);
    if (icerik) {
        f.icerik = std::move(*icerik);
        if (f.icerik.port) f.port_metni = std::to_string(*f.icerik.port);
    }
    return f;
}

KayitForm KayitForm::duzenle(const defter::Kayit& kayit) {
    KayitForm f = yeni(kayit.grup, kayit.icerik);
    f.id = kayit.id;
    // kaydedilecek takes the password from `sifre_metni` alone, so without this copy saving an
    // untouched own-kind record would drop its password.
    if (kayit.icerik.sifre) f.sifre_metni = *kayit.icerik.sifre;
    return f;
}

std::optional<uint16_t> port_coz(std::string_view metin) {
    std::string_view s = defter::bosluk_kirp(metin);
    if (s.starts_with('+')) s.remove_prefix(1);
    // " +3389 " arrives here as "3389" and passes; a lone "+" is empty by now and "++22" still has
    // a sign, so both give no port. A number too long for unsigned fails in from_chars, "65536"
    // only at the last test.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned deger = 0;
    auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), deger);
    if (hata != std::errc() || son != s.data() + s.size() || deger > 65535) return std::nullopt;
    return static_cast<uint16_t>(deger);
}

defter::KayitIcerik kaydedilecek(const KayitForm& form) {
    defter::KayitIcerik k = form.icerik;
    k.ad = kirp(k.ad);
    k.adres = kirp(k.adres);
    k.port = port_coz(form.port_metni);
    const bool kendi = k.tur == defter::Tur::Quorvel;
    k.sifre = kendi && !form.sifre_metni.empty() ? std::optional(form.sifre_metni) : std::nullopt;
    if (kendi) {
        k.port.reset();
        k.kullanici.reset();
    }
    return k;
}

bool kaydedilebilir_mi(const KayitForm& form) {
    return !defter::bosluk_kirp(form.icerik.ad).empty() &&
           !defter::bosluk_kirp(form.icerik.adres).empty();
}

std::string_view tur_portu(defter::Tur tur) {
    switch (tur) {
        case defter::Tur::Rdp:
            return "3389";
        case defter::Tur::Ssh:
            return "22";
        case defter::Tur::Quorvel:
            break;
    }
    return "";
}

// ---- CSV form ----

std::string utf8_onar(std::string_view baytlar) {
    std::string cikti;
    cikti.reserve(baytlar.size());
    while (!baytlar.empty()) {
        std::size_t n = gecerli_dizi(baytlar);
        // Only one byte is skipped, so decoding resumes at the very next one: E2 82 41 gives two
        // U+FFFD and then "A". Each bad byte grows to three, so the text can outgrow the reserved
        // size.
        if (n == 0) {
            cikti += yedek_karakter;
            n = 1;
        } else {
            cikti.append(baytlar.substr(0, n));
        }
        baytlar.remove_prefix(n);
    }
    return cikti;
}

std::size_t karakter_sayisi(std::string_view metin) {
    return static_cast<std::size_t>(std::count_if(metin.begin(), metin.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

CsvForm CsvForm::dosyadan(const std::filesystem::path& yol) {
    CsvForm form;
    form.dosya = utf8_onar(yol.string());
    std::ifstream dosya(yol, std::ios::binary);
    if (!dosya) {
        form.hata = std::strerror(errno);
        return form;
    }
    // The size is asked of the open file, so a file swapped in between
    // cannot slip past the cap; reading stops at the cap in any case.
    dosya.seekg(0, std::ios::end);
    const auto boyut = static_cast<std::streamoff>(dosya.tellg());
    dosya.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, which the cast would turn into a huge number, so the sign is
    // tested first and gets an error text of its own instead of the size message.
    if (boyut < 0 || static_cast<std::uintmax_t>(boyut) > csv_en_fazla_bayt) {
        if (boyut < 0) {
            form.hata = std::strerror(errno ? errno : EIO);
        } else {
            form.hata = "Dosya çok büyük (" + std::to_string(boyut / (1024 * 1024)) +
                        " MB); en çok " + std::to_string(csv_en_fazla_bayt / (1024 * 1024)) +
                        " MB okunur";
        }
        return form;
    }
    std::string baytlar(static_cast<std::size_t>(boyut), '\0');
    dosya.read(baytlar.data(), boyut);
    if (dosya.bad() || dosya.gcount() != boyut) {
        form.hata = std::strerror(errno ? errno : EIO);
        return form;
    }
    std::string onarilmis = utf8_onar(baytlar);
    std::string_view metin = onarilmis;
    while (metin.starts_with(bom)) metin.remove_prefix(bom.size());
    try {
        form.satirlar = defter::csv_oku(metin);
    } catch (const cekirdek::Hata& h) {
        form.hata = h.what();
    }
    return form;
}

std::size_t sube_sayisi(const std::vector<defter::CsvSatiri>& satirlar) {
    std::vector<std::string_view> adlar;
    for (const auto& [sube, icerik] : satirlar)
        if (!sube.empty()) adlar.push_back(sube);
    // unique drops only neighbouring repeats, so the sort comes first: "A", "B", "A" becomes A, A,
    // B and counts 2. The views borrow from `satirlar`, which outlives them.
    std::sort(adlar.begin(), adlar.end());
    return static_cast<std::size_t>(std::unique(adlar.begin(), adlar.end()) - adlar.begin());
}

// ---- The dialog type ----

void hata(Pencere& pencere, std::string metin) {
    Yuvalar y = yuvalar(pencere);
    if (!y.hata) return;
    *y.hata = std::move(metin);
    *y.mesgul = false;
}

bool mesgul_mu(const Pencere& pencere) {
    Yuvalar y = yuvalar(const_cast<Pencere&>(pencere));
    return y.mesgul && *y.mesgul;
}

bool kendiliginden_kapanir_mi(const Pencere& pencere) {
    if (std::holds_alternative<SilOnayi>(pencere)) return false;
    return !mesgul_mu(pencere);
}

float genislik(const Pencere& pencere) {
    // Listed in the order of Pencere's alternatives, because index() picks the entry. The array
    // takes its size from the variant, so a new alternative without a width here would get 0.
    static constexpr float genislikler[std::variant_size_v<Pencere>] = {
        340,  // SifreSor
        380,  // KaliciSifre
        480,  // KayitFormu
        440,  // Sube
        480,  // CsvIceAktar
        420,  // Etiketler
        400,  // NumaraYenile
        380,  // SilOnayi
        440,  // GozetimsizErisim
        400,  // GorunenAd
        380,  // BaglantiIstegi
    };
    return genislikler[pencere.index()];
}

int kalan_saniye(Saat::time_point zaman, Saat::time_point simdi) {
    auto gecen = simdi - zaman;
    if (gecen >= onay_suresi) return 0;
    auto kalan = onay_suresi - gecen;
    // Truncation shows 0 through the whole last second: 29.5 s elapsed leaves 0.5 s, which becomes
    // 0.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kalan).count());
}

bool defter_yaniti(std::optional<Pencere>& pencere, const defter::IsSonucu& sonuc) {
    if (const auto* metin = std::get_if<std::string>(&sonuc)) {
        // Only a dialog that is waiting takes the failure; an idle one keeps its state and the
        // caller gets false.
        if (pencere && defter_isi_bekliyor(*pencere)) {
            hata(*pencere, *metin);
            return true;
        }
        return false;
    }
    // The delete confirmation has no busy flag, so it is named separately. An idle form stays open
    // and keeps what was typed.
    if (pencere && (defter_isi_bekliyor(*pencere) || std::holds_alternative<SilOnayi>(*pencere)))
        pencere.reset();
    return true;
}

}  // namespace movra_connect::arayuz::pencereler
