/*
 * Converts text between UTF-8 and ICU strings and trims it by whole code points, so a surrogate
 * pair is not split.
 */
#include "metin.h"

#include <unicode/uchar.h>

namespace movra_connect::metin {

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& u) {
    std::string s;
    u.toUTF8String(s);
    return s;
}

icu::UnicodeString kirp(const icu::UnicodeString& u) {
    int32_t bas = 0, son = u.length();
    while (bas < son && u_isUWhiteSpace(u.char32At(bas))) bas = u.moveIndex32(bas, 1);
    // With only white space, `bas` has already reached `son`, so this loop is skipped and the
    // result is empty.
    while (son > bas) {
        const int32_t onceki = u.moveIndex32(son, -1);
        if (!u_isUWhiteSpace(u.char32At(onceki))) break;
        son = onceki;
    }
    return icu::UnicodeString(u, bas, son - bas);  // a copy: `u` may be a temporary
}

}  // namespace movra_connect::metin
