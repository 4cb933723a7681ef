// The window's fonts. Dear ImGui 1.86 cannot resize a font at run time, so
// every (family, size) pair the window draws is baked into the font atlas
// once, from the three DejaVu faces built into the executable. A size that
// was not baked is drawn with the nearest baked one, scaled.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace movra_connect::arayuz {

// The three font families of the window.
enum class Aile {
    Duz,    // proportional, regular
    Kalin,  // proportional, bold ("kalin")
    Mono,   // monospace
};

// Sizes in points baked for each family.
inline constexpr std::array<float, 16> duz_boyutlari = {11, 11.5f, 12, 12.5f, 13, 13.5f, 14, 15,
                                                        16, 17,    18, 19,    20, 22,    24, 28};
inline constexpr std::array<float, 10> mono_boyutlari = {11, 12, 12.5f, 13, 13.5f,
                                                         14, 16, 18,    22, 28};

// The baked fonts of one atlas. Made and used on the drawing thread; the
// atlas owns the fonts, this object only finds them.
class YaziTipleri {
  public:
    // Adds every baked font to the atlas (Turkish letters and the symbols the
    // window draws) and builds it with FreeType. The first font added (body
    // text, 13.5 pt) becomes the atlas's default font. Throws cekirdek::Hata
    // when the atlas cannot be built.
    void kur(ImFontAtlas& atlas);

    // The font baked for the family nearest to the size (never null after
    // kur).
    ImFont* bul(Aile aile, float boyut) const;

    // The glyph ranges baked: Basic Latin, Latin-1, Latin Extended-A and the
    // symbols · … → ↓ ↑ × ✓ ↵ “ ” ‘ ’ ⋯ › — •.
    static std::span<const unsigned short> araliklar();

  private:
    struct Kayit {
        Aile aile;
        float boyut;
        ImFont* yazi;
    };
    std::vector<Kayit> yazilar_;
};

// The embedded TrueType data of each family's face.
std::span<const unsigned char> yuz_verisi(Aile aile);

}  // namespace movra_connect::arayuz
