/*
 * Walks a JSON text with one index, i_, that only moves forward: siradaki looks at the first
 * character of the next value, and the other methods then consume it. The stack acik_ holds one
 * entry for each object or array still open, and its ilk flag tells anahtar and dizi_devam whether
 * a comma must come first. The order of calls is nesne_ac, then anahtar and one value in turn
 * until anahtar returns false; arrays go the same way with dizi_ac and dizi_devam. Faults end in
 * hata, which derives line and column from i_, so where i_ stands at the throw decides the
 * position reported.
 */
#include "json_okuyucu.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <set>

namespace movra_connect::json {

namespace {

// A plain range test: unlike std::isdigit it is defined for a negative char, which bytes of 0x80
// or more may be.
bool rakam_mi(char c) {
    return c >= '0' && c <= '9';
}

// Takes both letter cases and gives -1 for anything else, which dort_onaltilik turns into a fault.
int onaltilik_deger(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void utf8_ekle(std::string& cikti, uint32_t kod) {
    // Callers pass scalar values only (surrogates are refused before).
    char tampon[4];
    // The macro writes one to four bytes at index n and moves n past them without any check, so
    // tampon must hold four and n ends as the length.
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(tampon), n, static_cast<UChar32>(kod));
    cikti.append(tampon, static_cast<std::size_t>(n));
}

}  // namespace

void Okuyucu::bosluk_gec() {
    while (i_ < metin_.size()) {
        char c = metin_[i_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++i_;
    }
}

void Okuyucu::hata(std::string_view mesaj) const {
    std::size_t satir = 1, sutun = 0;
    for (std::size_t k = 0; k < i_ && k < metin_.size(); ++k) {
        auto c = static_cast<unsigned char>(metin_[k]);
        if (c == '\n') {
            ++satir;
            sutun = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++sutun;  // continuation bytes belong to the character before
        }
    }
    throw JsonHatasi(std::string(mesaj) + " at line " + std::to_string(satir) + " column " +
                     std::to_string(sutun));
}

void Okuyucu::eksik_alan(std::string_view ad) const {
    hata("missing field `" + std::string(ad) + "`");
}

void Okuyucu::yinelenen_alan(std::string_view ad) const {
    hata("duplicate field `" + std::string(ad) + "`");
}

// karakteri_al is false where the text has ended and true where a character is to blame. The size
// test makes true harmless at the end of the text, which the digit check in sayi_al relies on.
void Okuyucu::sozdizimi_hatasi(std::string_view mesaj, bool karakteri_al) {
    // The offending character counts as read, so the column points at it.
    if (karakteri_al && i_ < metin_.size()) {
        // The continuation bytes go with their lead byte, so a character of several bytes is taken
        // whole.
        ++i_;
        while (i_ < metin_.size() && (static_cast<unsigned char>(metin_[i_]) & 0xC0) == 0x80) ++i_;
    }
    hata(mesaj);
}

// Takes the white space but not the value, so it can be called again with the same answer. Only
// the first character is judged: "txt" still counts as Mantiksal here, and sabit_al refuses it
// later.
DegerTuru Okuyucu::siradaki() {
    bosluk_gec();
    if (i_ >= metin_.size()) sozdizimi_hatasi("EOF while parsing a value", false);
    char c = metin_[i_];
    switch (c) {
        case '{':
            return DegerTuru::Nesne;
        case '[':
            return DegerTuru::Dizi;
        case '"':
            return DegerTuru::Metin;
        case 't':
        case 'f':
            return DegerTuru::Mantiksal;
        case 'n':
            return DegerTuru::Bos;
        default:
            if (c == '-' || rakam_mi(c)) return DegerTuru::Sayi;
            sozdizimi_hatasi("expected value", true);
    }
}

// Names the value that was found by taking it first, so the position reported is its end; for an
// object or array only the opening bracket is taken. A value that is itself malformed fails with
// its own syntax fault before the type is reported.
void Okuyucu::tur_hatasi(std::string_view beklenen) {
    std::string bulunan;
    switch (siradaki()) {
        case DegerTuru::Nesne:
            ++i_;
            bulunan = "map";
            break;
        case DegerTuru::Dizi:
            ++i_;
            bulunan = "sequence";
            break;
        case DegerTuru::Metin:
            bulunan = "string \"" + metin_al() + "\"";
            break;
        case DegerTuru::Sayi: {
            auto sayi = sayi_al();
            // Decided by spelling and not by value: 1e2 is reported as floating point although it
            // equals 100.
            bool kesirli = sayi.find_first_of(".eE") != std::string_view::npos;
            bulunan =
                std::string(kesirli ? "floating point `" : "integer `") + std::string(sayi) + "`";
            break;
        }
        case DegerTuru::Mantiksal: {
            bool dogru = metin_[i_] == 't';
            sabit_al(dogru ? "true" : "false");
            bulunan = dogru ? "boolean `true`" : "boolean `false`";
            break;
        }
        case DegerTuru::Bos:
            sabit_al("null");
            bulunan = "null";
            break;
    }
    hata("invalid type: " + bulunan + ", expected " + std::string(beklenen));
}

// Compares letter by letter, so the fault points at the first wrong one. It does not look past the
// word: in "truex" the "x" is left for the next call, where neither a comma, a closing bracket nor
// the end of the text matches it.
void Okuyucu::sabit_al(std::string_view sozcuk) {
    for (char c : sozcuk) {
        if (i_ >= metin_.size()) sozdizimi_hatasi("EOF while parsing a value", false);
        if (metin_[i_] != c) sozdizimi_hatasi("expected ident", true);
        ++i_;
    }
}

void Okuyucu::nesne_ac(std::string_view beklenen) {
    if (siradaki() != DegerTuru::Nesne) tur_hatasi(beklenen);
    ++i_;
    // The entry means an object with no member read yet; anahtar clears the second flag and
    // removes the entry at the "}".
    acik_.push_back({true, true});
}

void Okuyucu::dizi_ac(std::string_view beklenen) {
    if (siradaki() != DegerTuru::Dizi) tur_hatasi(beklenen);
    ++i_;
    acik_.push_back({false, true});
}

// Needs the innermost open container to be an object, since it reads acik_.back() unchecked. After
// true the caller must take exactly one value before calling again, otherwise that value stands
// where a comma or "}" is expected.
bool Okuyucu::anahtar(std::string& anahtar) {
    constexpr std::string_view sonu_yok = "EOF while parsing an object";
    bosluk_gec();
    if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
    Acik& acik = acik_.back();
    if (metin_[i_] == '}') {
        ++i_;
        acik_.pop_back();
        return false;
    }
    // The comma is taken here, before the next key, and not after a value; so "{," fails as a key
    // that is not a string, and a comma followed by "}" can be told apart as a trailing one.
    if (!acik.ilk) {
        if (metin_[i_] != ',') sozdizimi_hatasi("expected `,` or `}`", true);
        ++i_;
        bosluk_gec();
        if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
        if (metin_[i_] == '}') sozdizimi_hatasi("trailing comma", true);
    }
    acik.ilk = false;
    if (metin_[i_] != '"') sozdizimi_hatasi("key must be a string", true);
    anahtar = metin_al();
    bosluk_gec();
    if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
    if (metin_[i_] != ':') sozdizimi_hatasi("expected `:`", true);
    ++i_;
    return true;
}

// The counterpart of anahtar for arrays, with the same precondition on acik_.back(). It takes the
// comma before an element but nothing of the element itself, so the caller must read one value
// after each true.
bool Okuyucu::dizi_devam() {
    constexpr std::string_view sonu_yok = "EOF while parsing a list";
    bosluk_gec();
    if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
    Acik& acik = acik_.back();
    if (metin_[i_] == ']') {
        ++i_;
        acik_.pop_back();
        return false;
    }
    if (!acik.ilk) {
        if (metin_[i_] != ',') sozdizimi_hatasi("expected `,` or `]`", true);
        ++i_;
        bosluk_gec();
        if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
        if (metin_[i_] == ']') sozdizimi_hatasi("trailing comma", true);
    }
    acik.ilk = false;
    return true;
}

std::string Okuyucu::metin(std::string_view beklenen) {
    if (siradaki() != DegerTuru::Metin) tur_hatasi(beklenen);
    return metin_al();
}

// Expects i_ on the opening quotation mark, which the callers have checked, and leaves it just
// after the closing one. The outer loop copies a plain run, then handles the single character that
// ended it.
std::string Okuyucu::metin_al() {
    constexpr std::string_view sonu_yok = "EOF while parsing a string";
    ++i_;  // the opening quotation mark
    std::string cikti;
    const auto* baytlar = reinterpret_cast<const uint8_t*>(metin_.data());
    for (;;) {
        // Copy the run of plain characters up to the next quote, backslash
        // or control character in one piece.
        std::size_t bas = i_;
        while (i_ < metin_.size()) {
            auto c = static_cast<unsigned char>(metin_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++i_;
                continue;
            }
            // At most four bytes make one character, so the index stays small.
            const auto kalan = static_cast<int32_t>(std::min<std::size_t>(metin_.size() - i_, 4));
            int32_t k = 0;
            UChar32 kod;
            // U8_NEXT moves k past one character and sets kod negative for ill-formed or cut-off
            // bytes. i_ moves only after that check, so the fault is counted from the start of the
            // bad sequence.
            U8_NEXT(baytlar + i_, k, kalan, kod);
            if (kod < 0) sozdizimi_hatasi("invalid UTF-8 in string", true);
            i_ += static_cast<std::size_t>(k);
        }
        cikti.append(metin_.substr(bas, i_ - bas));
        if (i_ >= metin_.size()) sozdizimi_hatasi(sonu_yok, false);
        char c = metin_[i_];
        if (c == '"') {
            ++i_;
            return cikti;
        }
        if (c == '\\') {
            ++i_;
            kacis_al(cikti);
            continue;
        }
        sozdizimi_hatasi("control character (\\u0000-\\u001F) found while parsing a string", true);
    }
}

// Starts just after the backslash and appends the one character the escape stands for. The short
// escapes return from the switch; only "u" goes on below it.
void Okuyucu::kacis_al(std::string& cikti) {
    if (i_ >= metin_.size()) sozdizimi_hatasi("EOF while parsing a string", false);
    char c = metin_[i_];
    switch (c) {
        case '"':
        case '\\':
        case '/':
            cikti.push_back(c);
            ++i_;
            return;
        case 'b':
            cikti.push_back('\b');
            ++i_;
            return;
        case 'f':
            cikti.push_back('\f');
            ++i_;
            return;
        case 'n':
            cikti.push_back('\n');
            ++i_;
            return;
        case 'r':
            cikti.push_back('\r');
            ++i_;
            return;
        case 't':
            cikti.push_back('\t');
            ++i_;
            return;
        case 'u':
            break;
        default:
            sozdizimi_hatasi("invalid escape", true);
    }
    ++i_;
    uint32_t kod = dort_onaltilik();
    // A low surrogate may only come second, so one met first has no partner.
    if (kod >= 0xDC00 && kod <= 0xDFFF) hata("lone trailing surrogate in hex escape");
    if (kod >= 0xD800 && kod <= 0xDBFF) {
        // i_ is at most the text's size here, so substr cannot throw; near the end it gives a
        // shorter piece, which fails the comparison.
        if (metin_.substr(i_, 2) != "\\u") hata("lone leading surrogate in hex escape");
        i_ += 2;
        uint32_t dusuk = dort_onaltilik();
        if (dusuk < 0xDC00 || dusuk > 0xDFFF) hata("lone leading surrogate in hex escape");
        kod = 0x10000 + ((kod - 0xD800) << 10) + (dusuk - 0xDC00);
    }
    utf8_ekle(cikti, kod);
}

// Exactly four digits are taken, so the result is at most 0xFFFF and a fifth digit is ordinary
// text of the string.
uint32_t Okuyucu::dort_onaltilik() {
    uint32_t kod = 0;
    for (int k = 0; k < 4; ++k) {
        if (i_ >= metin_.size()) sozdizimi_hatasi("EOF while parsing a string", false);
        int d = onaltilik_deger(metin_[i_]);
        if (d < 0) sozdizimi_hatasi("invalid escape", true);
        kod = kod * 16 + static_cast<uint32_t>(d);
        ++i_;
    }
    return kod;
}

// Checks the number's grammar without computing a value and returns its spelling as a view into
// the text, valid as long as the text is. The caller must have seen "-" or a digit at i_.
std::string_view Okuyucu::sayi_al() {
    const std::size_t bas = i_;
    // At least one digit is required, which refuses "-", "1." and "1e".
    auto rakamlar = [&] {
        if (i_ >= metin_.size() || !rakam_mi(metin_[i_])) sozdizimi_hatasi("invalid number", true);
        while (i_ < metin_.size() && rakam_mi(metin_[i_])) ++i_;
    };
    if (metin_[i_] == '-') ++i_;
    // A leading zero stands alone: of "012" only "0" is taken, and the "1" left over fails as the
    // next separator or as trailing characters.
    if (i_ < metin_.size() && metin_[i_] == '0')
        ++i_;
    else
        rakamlar();
    if (i_ < metin_.size() && metin_[i_] == '.') {
        ++i_;
        rakamlar();
    }
    if (i_ < metin_.size() && (metin_[i_] == 'e' || metin_[i_] == 'E')) {
        ++i_;
        if (i_ < metin_.size() && (metin_[i_] == '+' || metin_[i_] == '-')) ++i_;
        rakamlar();
    }
    return metin_.substr(bas, i_ - bas);
}

// Reads the number as text first, so that a fault can quote it exactly as written, then adds it up
// digit by digit with an overflow check.
uint64_t Okuyucu::tamsayi(uint64_t en_buyuk, std::string_view beklenen) {
    if (siradaki() != DegerTuru::Sayi) tur_hatasi(beklenen);
    const std::string_view sayi = sayi_al();
    if (sayi.find_first_of(".eE") != std::string_view::npos)
        hata("invalid type: floating point `" + std::string(sayi) + "`, expected " +
             std::string(beklenen));
    auto gecersiz = [&] {
        hata("invalid value: integer `" + std::string(sayi) + "`, expected " +
             std::string(beklenen));
    };
    std::string_view rakamlar = sayi;
    bool eksi = rakamlar.front() == '-';
    if (eksi) rakamlar.remove_prefix(1);
    uint64_t deger = 0;
    for (char c : rakamlar) {
        auto r = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX; with a digit 6 the limit
        // drops to 1844674407370955160 and the number is refused.
        if (deger > (UINT64_MAX - r) / 10) gecersiz();
        deger = deger * 10 + r;
    }
    // A minus sign is allowed on zero only, so "-0" gives 0 while "-1" is an invalid value.
    if ((eksi && deger != 0) || deger > en_buyuk) gecersiz();
    return deger;
}

bool Okuyucu::mantiksal(std::string_view beklenen) {
    if (siradaki() != DegerTuru::Mantiksal) tur_hatasi(beklenen);
    bool dogru = metin_[i_] == 't';
    sabit_al(dogru ? "true" : "false");
    return dogru;
}

// Decides on the "n" alone, so another word that begins with it is a syntax fault and not false.
// At the end of the text it returns false and leaves that fault to the next read.
bool Okuyucu::bos_ise_al() {
    bosluk_gec();
    if (i_ >= metin_.size() || metin_[i_] != 'n') return false;
    sabit_al("null");
    return true;
}

// The match is made on the decoded string, so escapes in the text make no difference. An unknown
// name is reported after its closing quotation mark, with the whole list of names.
std::size_t Okuyucu::varyant(std::span<const std::string_view> adlar, std::string_view beklenen) {
    const std::string deger = metin(beklenen);
    auto bulunan = std::find(adlar.begin(), adlar.end(), deger);
    if (bulunan != adlar.end()) return static_cast<std::size_t>(bulunan - adlar.begin());
    std::string mesaj = "unknown variant `" + deger + "`, expected one of ";
    for (std::size_t k = 0; k < adlar.size(); ++k) {
        if (k) mesaj += ", ";
        mesaj += "`" + std::string(adlar[k]) + "`";
    }
    hata(mesaj);
}

void Okuyucu::atla() {
    // The depth outside the skipped value; acik_ is back at this size exactly when the value is
    // complete, which for a scalar is at once.
    const std::size_t taban = acik_.size();
    // The keys seen in each object opened here (arrays keep none), so that
    // a skipped value holds no key twice either: a text must mean the same
    // to every reader, whatever parts of it each one uses.
    std::vector<std::set<std::string>> anahtarlar;
    std::string anahtar_yeri;
    for (;;) {
        switch (siradaki()) {
            case DegerTuru::Nesne:
                ++i_;
                acik_.push_back({true, true});
                anahtarlar.emplace_back();
                break;
            case DegerTuru::Dizi:
                ++i_;
                acik_.push_back({false, true});
                break;
            case DegerTuru::Metin:
                metin_al();
                break;
            case DegerTuru::Sayi:
                sayi_al();
                break;
            case DegerTuru::Mantiksal:
                sabit_al(metin_[i_] == 't' ? "true" : "false");
                break;
            case DegerTuru::Bos:
                sabit_al("null");
                break;
        }
        // Close whatever ends here; stop when the skipped value is complete,
        // or go on with the next member or element inside it.
        for (;;) {
            if (acik_.size() == taban) return;
            // Copied before the call, because anahtar and dizi_devam remove the entry when they
            // return false.
            const bool nesne = acik_.back().nesne;
            if (nesne ? anahtar(anahtar_yeri) : dizi_devam()) {
                // Arrays add no set, so the last set belongs to the innermost open object, even
                // after arrays inside it have closed.
                if (nesne && !anahtarlar.back().insert(anahtar_yeri).second)
                    yinelenen_alan(anahtar_yeri);
                break;
            }
            // The object's keys go with it; the loop then asks the container around it, as one
            // value can end several levels at once, like the "]}" in {"a":[1]}.
            if (nesne) anahtarlar.pop_back();
        }
    }
}

void Okuyucu::bitir() {
    bosluk_gec();
    if (i_ < metin_.size()) sozdizimi_hatasi("trailing characters", true);
}

}  // namespace movra_connect::json
