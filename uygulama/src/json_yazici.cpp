#include "json_yazici.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

namespace movra_connect::json {

namespace {

// The escape of a byte that cannot stand as itself in a string, or nothing.
std::string_view kisa_kacis(unsigned char b) {
    switch (b) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return {};
    }
}

}  // namespace

void metin_ekle(std::string& cikti, std::string_view metin) {
    static constexpr char onaltilik[] = "0123456789abcdef";
    const auto* baytlar = reinterpret_cast<const uint8_t*>(metin.data());
    cikti += '"';
    std::size_t i = 0;
    while (i < metin.size()) {
        // Copy the run of characters that stand as themselves in one piece.
        const std::size_t bas = i;
        while (i < metin.size()) {
            const uint8_t b = baytlar[i];
            if (b == '"' || b == '\\' || b < 0x20) break;
            if (b < 0x80) {
                ++i;
                continue;
            }
            // At most four bytes make one character, so the index stays small.
            const auto kalan = static_cast<int32_t>(std::min<std::size_t>(metin.size() - i, 4));
            int32_t k = 0;
            UChar32 kod;
            U8_NEXT(baytlar + i, k, kalan, kod);
            if (kod < 0) throw JsonHatasi("geçerli UTF-8 olmayan metin JSON olarak yazılamaz");
            i += static_cast<std::size_t>(k);
        }
        cikti.append(metin.substr(bas, i - bas));
        if (i == metin.size()) break;
        const uint8_t b = baytlar[i++];
        if (const auto kacis = kisa_kacis(b); !kacis.empty()) {
            cikti += kacis;
        } else {
            cikti += "\\u00";
            cikti += onaltilik[b >> 4];
            cikti += onaltilik[b & 0xF];
        }
    }
    cikti += '"';
}

void Yazici::satir_basi(std::size_t duzey) {
    cikti_ += '\n';
    cikti_.append(duzey * static_cast<std::size_t>(girinti_), ' ');
}

void Yazici::deger_oncesi() {
    if (anahtardan_sonra_) {
        anahtardan_sonra_ = false;
        return;
    }
    if (dolu_.empty()) return;
    if (dolu_.back()) cikti_ += ',';
    dolu_.back() = true;
    if (girinti_ > 0) satir_basi(dolu_.size());
}

void Yazici::ac(char c) {
    deger_oncesi();
    cikti_ += c;
    dolu_.push_back(false);
}

void Yazici::kapat(char c) {
    const bool dolu = dolu_.back();
    dolu_.pop_back();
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
    cikti_ += girinti_ > 0 ? ": " : ":";
    anahtardan_sonra_ = true;
}

void Yazici::metin(std::string_view deger) {
    deger_oncesi();
    metin_ekle(cikti_, deger);
}

void Yazici::tamsayi(uint64_t deger) {
    deger_oncesi();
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
