// Payload records that travel inside control messages and stream headers.
// They belong to the modules named by their namespaces; their wire form (the
// field order below) is fixed here so that the message types can carry them
// without pulling in those modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace cekirdek::yakalama {

// One display of the host: name, position and size in points, main flag.
struct EkranBilgisi {
    std::string ad;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    bool birincil = false;

    static constexpr auto alanlar = std::tuple{&EkranBilgisi::ad,       &EkranBilgisi::x,
                                               &EkranBilgisi::y,        &EkranBilgisi::genislik,
                                               &EkranBilgisi::yukseklik, &EkranBilgisi::birincil};
    bool operator==(const EkranBilgisi&) const = default;
};

}  // namespace cekirdek::yakalama

namespace cekirdek::dosya {

// One folder entry. Note the order: the folder flag precedes size and time.
struct DizinOgesi {
    std::string ad;
    bool dizin = false;
    uint64_t boyut = 0;
    uint64_t zaman = 0;  // modification time, seconds since 1970

    static constexpr auto alanlar =
        std::tuple{&DizinOgesi::ad, &DizinOgesi::dizin, &DizinOgesi::boyut, &DizinOgesi::zaman};
    bool operator==(const DizinOgesi&) const = default;
};

// One offered file or folder and the group it belongs to.
struct DosyaTeklifi {
    uint64_t id = 0;
    uint64_t grup = 0;
    uint32_t adet = 0;
    uint64_t toplam = 0;
    std::string yol;
    uint64_t boyut = 0;
    uint64_t zaman = 0;
    bool dizin = false;
    bool amacli = false;
    std::optional<std::string> hedef;

    static constexpr auto alanlar =
        std::tuple{&DosyaTeklifi::id,    &DosyaTeklifi::grup,  &DosyaTeklifi::adet,
                   &DosyaTeklifi::toplam, &DosyaTeklifi::yol,   &DosyaTeklifi::boyut,
                   &DosyaTeklifi::zaman, &DosyaTeklifi::dizin, &DosyaTeklifi::amacli,
                   &DosyaTeklifi::hedef};
    bool operator==(const DosyaTeklifi&) const = default;
};

// The header of a file-data stream: which accepted file, from which offset.
struct DosyaVeri {
    uint64_t id = 0;
    uint64_t konum = 0;

    static constexpr auto alanlar = std::tuple{&DosyaVeri::id, &DosyaVeri::konum};
    bool operator==(const DosyaVeri&) const = default;
};

}  // namespace cekirdek::dosya

namespace cekirdek::pano {

// Clipboard content: UTF-8 text, or the bytes of one PNG file.
struct Metin {
    std::string metin;
    static constexpr auto alanlar = std::tuple{&Metin::metin};
    bool operator==(const Metin&) const = default;
};
struct Resim {
    std::vector<uint8_t> png;
    static constexpr auto alanlar = std::tuple{&Resim::png};
    bool operator==(const Resim&) const = default;
};
using PanoIcerik = std::variant<Metin, Resim>;

}  // namespace cekirdek::pano
