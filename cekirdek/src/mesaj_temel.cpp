/*
 * Turns encoding failures into Hata exceptions with fixed texts, and converts characters and
 * strings to and from the length-prefixed UTF-8 that Yazici and Okuyucu carry. Readers take a
 * length, then the bytes, and run utf8_gecerli_mi over them before using them; that check and
 * karakter_oku share one decoder, kod_noktasi. Bad values leave through firlat as exceptions.
 */
#include "cekirdek/mesaj_temel.h"

#include <cstring>
#include <string>

namespace cekirdek::mesaj {

const char* hata_metni(KodlamaHatasi tur) {
    switch (tur) {
        case KodlamaHatasi::EksikVeri: return "eksik veri";
        case KodlamaHatasi::BozukVarint: return "bozuk tamsayı kodlaması";
        case KodlamaHatasi::BozukMantiksal: return "bozuk mantıksal değer";
        case KodlamaHatasi::BozukKarakter: return "bozuk karakter";
        case KodlamaHatasi::BozukUtf8: return "geçersiz UTF-8 metin";
        case KodlamaHatasi::BozukSecenek: return "bozuk seçenek etiketi";
        case KodlamaHatasi::GecersizDeger: return "geçersiz değer";
    }
    return "bilinmeyen kodlama hatası";
}

Hata kodlama_hatasi(KodlamaHatasi tur) { return Hata(hata_metni(tur)); }

// Callers such as karakter_yaz rely on this not returning: the code after their checks would
// otherwise use an unset length.
void firlat(KodlamaHatasi tur) { throw kodlama_hatasi(tur); }

namespace {

// Decodes one code point starting at b[i]; returns its length, or 0 when the
// sequence is malformed.
std::size_t kod_noktasi(BaytDilimi b, std::size_t i, char32_t& c) {
    uint8_t b0 = b[i];
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t uzunluk;
    char32_t enaz;
    if ((b0 & 0xE0) == 0xC0) {
        uzunluk = 2, c = b0 & 0x1F, enaz = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        uzunluk = 3, c = b0 & 0x0F, enaz = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        uzunluk = 4, c = b0 & 0x07, enaz = 0x10000;
    } else {
        return 0;
    }
    if (i + uzunluk > b.size()) return 0;
    for (std::size_t k = 1; k < uzunluk; ++k) {
        uint8_t d = b[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        c = (c << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80, for example, decodes to
    // 0, below the 0x80 minimum for two bytes.
    if (c < enaz || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return uzunluk;
}

}  // namespace

bool utf8_gecerli_mi(BaytDilimi baytlar) {
    std::size_t i = 0;
    while (i < baytlar.size()) {
        // ASCII runs are by far the most common; skip them eight at a time.
        while (i + 8 <= baytlar.size()) {
            uint64_t sekiz;
            std::memcpy(&sekiz, baytlar.data() + i, 8);
            // A set top bit in any byte means non-ASCII; the block is then left to the decoder,
            // which takes one code point before this loop tries again.
            if (sekiz & 0x8080808080808080ull) break;
            i += 8;
        }
        // The skip can end exactly at the end of the input, where kod_noktasi would read past it.
        if (i >= baytlar.size()) break;
        char32_t c;
        std::size_t n = kod_noktasi(baytlar, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

namespace ic {

// Writes the UTF-8 length as a varint, then the bytes: U+00E9 becomes 2, C3, A9. Surrogates and
// values above U+10FFFF throw before anything is written.
void karakter_yaz(Yazici& y, char32_t c) {
    uint8_t b[4];
    std::size_t n;
    if (c < 0x80) {
        b[0] = static_cast<uint8_t>(c), n = 1;
    } else if (c < 0x800) {
        b[0] = 0xC0 | (c >> 6), b[1] = 0x80 | (c & 0x3F), n = 2;
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) firlat(KodlamaHatasi::BozukKarakter);
        b[0] = 0xE0 | (c >> 12), b[1] = 0x80 | ((c >> 6) & 0x3F), b[2] = 0x80 | (c & 0x3F), n = 3;
    } else if (c <= 0x10FFFF) {
        b[0] = 0xF0 | (c >> 18), b[1] = 0x80 | ((c >> 12) & 0x3F);
        b[2] = 0x80 | ((c >> 6) & 0x3F), b[3] = 0x80 | (c & 0x3F), n = 4;
    } else {
        firlat(KodlamaHatasi::BozukKarakter);
    }
    y.varint(n);
    y.baytlar(BaytDilimi(b, n));
}

char32_t karakter_oku(Okuyucu& o) {
    uint64_t n = o.u64();
    if (n == 0 || n > 4) firlat(KodlamaHatasi::BozukKarakter);
    BaytDilimi b = o.al(n);
    if (!utf8_gecerli_mi(b)) firlat(KodlamaHatasi::BozukKarakter);
    char32_t c;
    kod_noktasi(b, 0, c);
    return c;
}

void metin_oku(Okuyucu& o, std::string& hedef) {
    uint64_t n = o.u64();
    BaytDilimi b = o.al(n);
    // Checking before the assignment leaves hedef unchanged when the text is malformed.
    if (!utf8_gecerli_mi(b)) firlat(KodlamaHatasi::BozukUtf8);
    hedef.assign(reinterpret_cast<const char*>(b.data()), b.size());
}

Hata cerceve_buyuk_hatasi(uint64_t uzunluk) {
    return Hata("çerçeve çok büyük (" + std::to_string(uzunluk) + " bayt)");
}

}  // namespace ic

}  // namespace cekirdek::mesaj
