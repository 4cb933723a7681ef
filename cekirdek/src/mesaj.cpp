#include "cekirdek/mesaj.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace cekirdek::mesaj {

namespace {

std::string utf8(char32_t c) {
    Baytlar b;
    Yazici y(b);
    ic::karakter_yaz(y, c);
    return std::string(b.begin() + 1, b.end());
}

// Control, format, private-use, unassigned and separator characters would be
// invisible or misleading in a log line; the plain space is the one
// separator that stays as it is.
bool gorunur_mu(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// A combining mark printed alone would attach itself to the quote before it.
bool birlesen_mi(char32_t c) {
    auto u = static_cast<UChar32>(c);
    return u_getCombiningClass(u) != 0 || u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND);
}

// A character inside single quotes, escaped the way a debug form would be.
std::string karakter_kacisli(char32_t c) {
    switch (c) {
        case U'\'':
            return "\\'";
        case U'\\':
            return "\\\\";
        case U'\n':
            return "\\n";
        case U'\r':
            return "\\r";
        case U'\t':
            return "\\t";
        case U'\0':
            return "\\0";
        default:
            break;
    }
    if (!gorunur_mu(c) || birlesen_mi(c)) {
        char tampon[16];
        std::snprintf(tampon, sizeof tampon, "\\u{%x}", static_cast<unsigned>(c));
        return tampon;
    }
    return utf8(c);
}

const char* mantik(bool b) {
    return b ? "true" : "false";
}

}  // namespace

MerhabaEki ek_coz(BaytDilimi kalan) {
    try {
        return coz<MerhabaEki>(kalan);
    } catch (const Hata&) {
        // An older peer sends no extension; a broken one is treated alike.
        return MerhabaEki{1};
    }
}

std::string metin(const Girdi& girdi) {
    struct Yazdirici {
        std::string operator()(const FareKonum& g) const {
            return "FareKonum { x: " + std::to_string(g.x) + ", y: " + std::to_string(g.y) + " }";
        }
        std::string operator()(const FareTus& g) const {
            return "FareTus { tus: " + std::to_string(g.tus) + ", basili: " + mantik(g.basili) +
                   " }";
        }
        std::string operator()(const Teker& g) const {
            return "Teker { dx: " + std::to_string(g.dx) + ", dy: " + std::to_string(g.dy) + " }";
        }
        std::string operator()(const Tus& g) const {
            return "Tus { scancode: " + std::to_string(g.scancode) + ", genis: " + mantik(g.genis) +
                   ", basili: " + mantik(g.basili) + " }";
        }
        std::string operator()(const Karakter& g) const {
            return "Karakter('" + karakter_kacisli(g.karakter) + "')";
        }
    };
    return std::visit(Yazdirici{}, girdi);
}

}  // namespace cekirdek::mesaj
