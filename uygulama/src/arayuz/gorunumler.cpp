#include "arayuz/gorunumler.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace movra_connect::arayuz::gorunumler {

namespace {

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& u) {
    std::string s;
    u.toUTF8String(s);
    return s;
}

bool ascii_rakam_mi(char c) {
    return c >= '0' && c <= '9';
}

std::string_view sifirsiz(std::string_view s) {
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return s;
}

// The digit groups of a name, without their leading zeros.
std::vector<std::string> sayi_kelimeleri(std::string_view ad) {
    std::vector<std::string> kelimeler;
    std::size_t i = 0;
    while (i < ad.size()) {
        if (!ascii_rakam_mi(ad[i])) {
            ++i;
            continue;
        }
        std::size_t bas = i;
        while (i < ad.size() && ascii_rakam_mi(ad[i])) ++i;
        kelimeler.emplace_back(sifirsiz(ad.substr(bas, i - bas)));
    }
    return kelimeler;
}

// The lower-cased query split at runs of Unicode white space.
std::vector<std::string> sorgu_kelimeleri(std::string_view sorgu) {
    const icu::UnicodeString u = unicode(kucuk(sorgu));
    std::vector<std::string> kelimeler;
    int32_t bas = -1;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        bool bosluk = u_isUWhiteSpace(u.char32At(i));
        if (bosluk && bas >= 0) {
            kelimeler.push_back(utf8(icu::UnicodeString(u, bas, i - bas)));
            bas = -1;
        } else if (!bosluk && bas < 0) {
            bas = i;
        }
    }
    if (bas >= 0) kelimeler.push_back(utf8(icu::UnicodeString(u, bas)));
    return kelimeler;
}

bool kisa_sayi_mi(std::string_view kelime) {
    return !kelime.empty() && kelime.size() <= 2 &&
           std::all_of(kelime.begin(), kelime.end(), ascii_rakam_mi);
}

}  // namespace

std::string kucuk(std::string_view metin) {
    icu::UnicodeString u = unicode(metin);
    u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x49)),
                     icu::UnicodeString(static_cast<UChar32>(0x131)));
    u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x130)),
                     icu::UnicodeString(static_cast<UChar32>(0x69)));
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

bool eslesir(std::string_view sorgu, const defter::Kayit& kayit, std::string_view grup_adi) {
    const auto& k = kayit.icerik;
    std::string samanlik = k.ad + ' ' + k.adres + ' ';
    std::string bitisik = k.adres;
    std::erase(bitisik, ' ');
    samanlik += bitisik + ' ';
    for (std::size_t i = 0; i < k.etiketler.size(); ++i) {
        if (i > 0) samanlik += ' ';
        samanlik += k.etiketler[i];
    }
    samanlik += ' ';
    samanlik += grup_adi;
    samanlik = kucuk(samanlik);
    const auto sayilar = sayi_kelimeleri(k.ad);

    for (const auto& kelime : sorgu_kelimeleri(sorgu)) {
        bool tutar = kisa_sayi_mi(kelime) ? std::find(sayilar.begin(), sayilar.end(),
                                                      sifirsiz(kelime)) != sayilar.end()
                                          : samanlik.find(kelime) != std::string::npos;
        if (!tutar) return false;
    }
    return true;
}

}  // namespace movra_connect::arayuz::gorunumler
