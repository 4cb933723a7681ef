/*
 * Turns a CSV file's raw bytes into text the import dialog can show, and hands error texts to an
 * open CSV form. A load reads the whole file, repairs its UTF-8 sequence by sequence, and only
 * then strips leading byte-order marks. Nothing is thrown when the file cannot be opened; the form
 * comes back with its path and an error text.
 */
#include "arayuz/pencereler.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace movra_connect::arayuz::pencereler {

namespace {

constexpr std::string_view yedek_karakter = "\xEF\xBF\xBD";
constexpr std::string_view bom = "\xEF\xBB\xBF";

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t gecerli_dizi(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
    // instead of being read past. The caller must pass at least one byte, because b(0) is read
    // unchecked.
    auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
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

}  // namespace

std::string utf8_onar(std::string_view baytlar) {
    std::string cikti;
    cikti.reserve(baytlar.size());
    while (!baytlar.empty()) {
        std::size_t n = gecerli_dizi(baytlar);
        if (n == 0) {
            cikti += yedek_karakter;
            // Skips just the offending byte, so good text after it survives: C3 41 becomes U+FFFD
            // followed by "A".
            n = 1;
        } else {
            cikti.append(baytlar.substr(0, n));
        }
        baytlar.remove_prefix(n);
    }
    return cikti;
}

CsvForm CsvForm::dosyadan(const std::filesystem::path& yol) {
    CsvForm form;
    form.dosya = yol.string();
    std::ifstream dosya(yol, std::ios::binary);
    if (!dosya) {
        form.hata = std::strerror(errno);
        return form;
    }
    std::string baytlar((std::istreambuf_iterator<char>(dosya)), std::istreambuf_iterator<char>());
    if (dosya.bad()) {
        form.hata = std::strerror(errno);
        return form;
    }
    std::string_view metin = baytlar;
    std::string onarilmis = utf8_onar(metin);
    // The mark is itself valid UTF-8, so the repair keeps it and it can still be matched here.
    std::string_view kalan = onarilmis;
    while (kalan.starts_with(bom)) kalan.remove_prefix(bom.size());
    form.metin = std::string(kalan);
    return form;
}

void hata(Pencere& pencere, std::string metin) {
    if (auto* csv = std::get_if<CsvIceAktar>(&pencere)) {
        csv->form.hata = std::move(metin);
        csv->form.mesgul = false;
    }
}

}  // namespace movra_connect::arayuz::pencereler
