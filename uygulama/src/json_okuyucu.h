// A strict JSON pull reader for the program's own data files (and the
// signed update document). The caller walks the text value by value and
// decides what each one must be, so it can refuse a key given twice, tell a
// missing key from a null one and check each integer against its range,
// which a DOM that keeps only the last of two equal keys and forgets where a
// value stood cannot do. The json_yazici writer is its counterpart.
//
// One policy for every reader of a file:
//  - the text is exactly one JSON value with only white space around it: no
//    byte-order mark, comment, trailing comma or leading zero;
//  - strings are valid UTF-8 (no overlong forms, no surrogates), escapes
//    name scalar values (a surrogate escape only as a pair), and no control
//    character stands unescaped;
//  - a number is an integer within the range the caller names; a fraction
//    or an exponent is refused, and "-0" is 0;
//  - no object holds a key twice: the caller refuses its own keys given
//    twice, and atla refuses them anywhere inside what it skips. A caller
//    may skip keys of its own object that it does not know (another
//    version's) however often they come;
//  - no depth limit: nothing recurses, and the memory used stays within a
//    small multiple of the text's size.
//
// Every fault is thrown as a JsonHatasi whose text ends with
// " at line L column C": the line (from 1) and the column (characters from 1
// within the line; 0 before the first) of the last character the reader took.
//
// One reader belongs to one thread; it borrows the text, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.h"

namespace movra_connect::json {

// A fault in the JSON text or in the shape the caller expected of it.
class JsonHatasi : public cekirdek::Hata {
  public:
    using cekirdek::Hata::Hata;
};

// The kind of the value that comes next.
enum class DegerTuru { Nesne, Dizi, Metin, Sayi, Mantiksal, Bos };

class Okuyucu {
  public:
    explicit Okuyucu(std::string_view metin) : metin_(metin) {}

    // The kind of the next value, after white space. Fails on the end of the
    // text or on a character that cannot begin a value.
    DegerTuru siradaki();

    // Takes the "{" of an object. Any other value is an "invalid type" fault
    // naming `beklenen` (for example "struct Depo").
    void nesne_ac(std::string_view beklenen);
    // The next key of the innermost open object, with the ":" after it taken;
    // false at its "}", which is then taken and the object closed.
    bool anahtar(std::string& anahtar);

    // Takes the "[" of an array, like nesne_ac.
    void dizi_ac(std::string_view beklenen);
    // True when the innermost open array has another element (read it
    // next); false at its "]", which is then taken and the array closed.
    bool dizi_devam();

    // Scalars: each takes one value of its kind or fails with "invalid type:
    // {found}, expected {beklenen}".
    std::string metin(std::string_view beklenen);
    bool mantiksal(std::string_view beklenen);
    // A non-negative integer no greater than en_buyuk; a negative or larger
    // one is an "invalid value" fault, a fraction an "invalid type" fault.
    uint64_t tamsayi(uint64_t en_buyuk, std::string_view beklenen);
    // Takes a null and returns true when one comes next; false otherwise,
    // with nothing taken.
    bool bos_ise_al();
    // A string that must equal one of `adlar` exactly; its position there.
    std::size_t varyant(std::span<const std::string_view> adlar, std::string_view beklenen);

    // Skips one value of any kind and depth (no recursion, so no depth
    // limit), refusing a key given twice in any object inside it.
    void atla();
    // After the last value: only white space may follow.
    void bitir();

    // Faults of the caller's model, positioned where the reader stands.
    [[noreturn]] void eksik_alan(std::string_view ad) const;
    [[noreturn]] void yinelenen_alan(std::string_view ad) const;
    [[noreturn]] void hata(std::string_view mesaj) const;

  private:
    struct Acik {
        bool nesne;
        bool ilk;
    };

    void bosluk_gec();
    [[noreturn]] void tur_hatasi(std::string_view beklenen);
    [[noreturn]] void sozdizimi_hatasi(std::string_view mesaj, bool karakteri_al);
    void bekle(char c, std::string_view mesaj);
    void sabit_al(std::string_view sozcuk);
    std::string metin_al();
    void kacis_al(std::string& cikti);
    uint32_t dort_onaltilik();
    std::string_view sayi_al();

    std::string_view metin_;
    std::size_t i_ = 0;
    std::vector<Acik> acik_;
};

}  // namespace movra_connect::json
