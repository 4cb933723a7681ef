// The JSON writer of the program's own data files, the counterpart of
// json_okuyucu: the caller emits its values in its own fixed order, so the
// bytes of a file depend on its content alone and a file read and written
// back comes out byte for byte the same.
//
// Two layouts: compact (no white space at all) and indented (one member or
// element per line, `girinti` spaces per level, ": " after a key, an empty
// object or array as "{}" or "[]", no final line break).
//
// Strings are written as the reader takes them back: the quotation mark and
// the backslash escaped, \b \t \n \f \r for those controls, \u00xx (lower
// case) for the other ones below U+0020, everything else as its UTF-8 bytes.
// Text that is not valid UTF-8 is refused with a JsonHatasi, since no strict
// reader could take the file back.
//
// The caller keeps to the JSON grammar (a key before every member's value,
// closings in order); the writer does not check it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_okuyucu.h"

namespace movra_connect::json {

// Appends one JSON string to `cikti`. Throws JsonHatasi for text that is
// not valid UTF-8.
void metin_ekle(std::string& cikti, std::string_view metin);

class Yazici {
  public:
    // girinti 0: compact; otherwise indented by that many spaces per level.
    explicit Yazici(int girinti = 0) : girinti_(girinti) {}

    void nesne_ac();
    void nesne_kapat();
    void dizi_ac();
    void dizi_kapat();
    // The key of the next member of the innermost open object.
    void anahtar(std::string_view ad);

    void metin(std::string_view deger);
    void tamsayi(uint64_t deger);
    void mantiksal(bool deger);
    void bos();
    // The value, or null when there is none.
    void secimli_metin(const std::optional<std::string>& deger);

    // A member of the innermost open object: its key and value in one call.
    void metin_alani(std::string_view ad, std::string_view deger) {
        anahtar(ad);
        metin(deger);
    }
    void tamsayi_alani(std::string_view ad, uint64_t deger) {
        anahtar(ad);
        tamsayi(deger);
    }
    void mantiksal_alani(std::string_view ad, bool deger) {
        anahtar(ad);
        mantiksal(deger);
    }
    void secimli_metin_alani(std::string_view ad, const std::optional<std::string>& deger) {
        anahtar(ad);
        secimli_metin(deger);
    }

    // Reserves room for a text of about this many bytes.
    void ayir(std::size_t bayt) { cikti_.reserve(bayt); }
    // The text written so far; the writer is left empty.
    std::string al() { return std::move(cikti_); }

  private:
    void deger_oncesi();
    void ac(char c);
    void kapat(char c);
    void satir_basi(std::size_t duzey);

    std::string cikti_;
    int girinti_;
    // Per open container: whether it holds anything yet (bytes, not the
    // packed bits of vector<bool>: this is asked before every value).
    std::vector<uint8_t> dolu_;
    bool anahtardan_sonra_ = false;
};

}  // namespace movra_connect::json
