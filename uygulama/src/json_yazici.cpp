/*
 * Builds JSON text in one string, cikti_, as the caller names keys and values. Each value and key
 * first passes through deger_oncesi, which writes the comma and line break due before it; dolu_,
 * with one entry per open container, and anahtardan_sonra_ tell it what is due. ac and kapat push
 * and pop those entries, so opening and closing calls must pair up. Strings go through metin_ekle,
 * which sorts bytes by a table built at compile time and checks UTF-8 as it goes.
 */
#include "json_yazici.h"

#include <array>
#include <charconv>

namespace movra_connect::json {

namespace {

// What each byte is to a string: 0 stands as itself, 1 needs an escape, 2
// begins a sequence of more than one byte.
constexpr std::array<uint8_t, 256> bayt_siniflari = [] {
    // Starts as all zeros, so the ASCII characters not marked below, 0x7F among them, stand as
    // themselves.
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[b] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    for (int b = 0x80; b < 0x100; ++b) t[b] = 2;
    return t;
}();

// The length of the well-formed UTF-8 sequence that begins at p (with a
// byte of 0x80 or more), or 0: no overlong form, no surrogate, nothing above
// U+10FFFF.
std::size_t utf8_uzunlugu(const uint8_t* p, std::size_t kalan) {
    auto devam_mi = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    const uint8_t b = p[0];
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the final 0, as do
    // stray continuation bytes and 0xF5 and above.
    if (b >= 0xC2 && b <= 0xDF) return kalan >= 2 && devam_mi(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (kalan < 3 || !devam_mi(p[2])) return 0;
        // The second byte's range narrows at the edges: after 0xE0 a byte below 0xA0 would be
        // overlong, and after 0xED one above 0x9F would be a surrogate.
        const uint8_t alt = b == 0xE0 ? 0xA0 : 0x80, ust = b == 0xED ? 0x9F : 0xBF;
        return p[1] >= alt && p[1] <= ust ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (kalan < 4 || !devam_mi(p[2]) || !devam_mi(p[3])) return 0;
        // After 0xF0 a byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
        // U+10FFFF.
        const uint8_t alt = b == 0xF0 ? 0x90 : 0x80, ust = b == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= alt && p[1] <= ust ? 4 : 0;
    }
    return 0;
}

void kacis_ekle(std::string& cikti, uint8_t b) {
    static constexpr char onaltilik[] = "0123456789abcdef";
    switch (b) {
        case '"':
            cikti += "\\\"";
            return;
        case '\\':
            cikti += "\\\\";
            return;
        case '\b':
            cikti += "\\b";
            return;
        case '\t':
            cikti += "\\t";
            return;
        case '\n':
            cikti += "\\n";
            return;
        case '\f':
            cikti += "\\f";
            return;
        case '\r':
            cikti += "\\r";
            return;
        default: {
            const char kacis[] = {'\\', 'u', '0', '0', onaltilik[b >> 4], onaltilik[b & 0xF]};
            cikti.append(kacis, sizeof kacis);
        }
    }
}

}  // namespace

// On a throw, cikti already holds the opening quotation mark and perhaps part of the text.
void metin_ekle(std::string& cikti, std::string_view metin) {
    const auto* p = reinterpret_cast<const uint8_t*>(metin.data());
    const std::size_t n = metin.size();
    cikti += '"';
    // Runs of characters that stand as themselves are copied in one piece.
    std::size_t bas = 0, i = 0;
    while (i < n) {
        const uint8_t sinif = bayt_siniflari[p[i]];
        if (sinif == 0) {
            ++i;
        } else if (sinif == 2) {
            const std::size_t k = utf8_uzunlugu(p + i, n - i);
            if (k == 0) throw JsonHatasi("geçerli UTF-8 olmayan metin JSON olarak yazılamaz");
            i += k;
        } else {
            cikti.append(metin.data() + bas, i - bas);
            kacis_ekle(cikti, p[i]);
            // The next run starts after the escaped byte; longer sequences only move i, so they
            // stay within the run.
            bas = ++i;
        }
    }
    cikti.append(metin.data() + bas, n - bas);
    cikti += '"';
}

void Yazici::satir_basi(std::size_t duzey) {
    cikti_ += '\n';
    cikti_.append(duzey * static_cast<std::size_t>(girinti_), ' ');
}

void Yazici::deger_oncesi() {
    // The key has already written the comma and line break for its member, so its value follows
    // directly.
    if (anahtardan_sonra_) {
        anahtardan_sonra_ = false;
        return;
    }
    // A value outside any container has no separator before it.
    if (dolu_.empty()) return;
    if (dolu_.back()) cikti_ += ',';
    dolu_.back() = 1;
    if (girinti_ > 0) satir_basi(dolu_.size());
}

void Yazici::ac(char c) {
    deger_oncesi();
    cikti_ += c;
    // Pushed after deger_oncesi, which must still see the surrounding container.
    dolu_.push_back(0);
}

void Yazici::kapat(char c) {
    const bool dolu = dolu_.back();
    dolu_.pop_back();
    // The entry is already popped, so the bracket lands on the parent's level. With girinti 2, an
    // object holding "a": 1 has its member indented by two spaces and its "}" by none; an empty
    // one stays "{}".
    if (dolu && girinti_ > 0) satir_basi(dolu_.size());
    cikti_ += c;
}

void Yazici::nesne_ac() {
    ac('{');
}

void Yazici::nesne_kapat() {
    kapat('}');
}

void Yazici::dizi_ac() {
    ac('[');
}

void Yazici::dizi_kapat() {
    kapat(']');
}

void Yazici::anahtar(std::string_view ad) {
    deger_oncesi();
    metin_ekle(cikti_, ad);
    cikti_ += ':';
    if (girinti_ > 0) cikti_ += ' ';
    anahtardan_sonra_ = true;
}

void Yazici::metin(std::string_view deger) {
    deger_oncesi();
    metin_ekle(cikti_, deger);
}

void Yazici::tamsayi(uint64_t deger) {
    deger_oncesi();
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room; it writes no
    // terminator, hence the length from sonuc.ptr.
    char tampon[24];
    const auto sonuc = std::to_chars(tampon, tampon + sizeof tampon, deger);
    cikti_.append(tampon, sonuc.ptr);
}

void Yazici::mantiksal(bool deger) {
    deger_oncesi();
    cikti_ += deger ? "true" : "false";
}

void Yazici::bos() {
    deger_oncesi();
    cikti_ += "null";
}

void Yazici::secimli_metin(const std::optional<std::string>& deger) {
    if (deger)
        metin(*deger);
    else
        bos();
}

}  // namespace movra_connect::json
