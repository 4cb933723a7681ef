#include "arayuz/yazi.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstdint>

#include "cekirdek/hata.h"

extern "C" const std::uint8_t movra_yazi_duz[];
extern "C" const std::size_t movra_yazi_duz_boyut;
extern "C" const std::uint8_t movra_yazi_kalin[];
extern "C" const std::size_t movra_yazi_kalin_boyut;
extern "C" const std::uint8_t movra_yazi_mono[];
extern "C" const std::size_t movra_yazi_mono_boyut;

namespace movra_connect::arayuz {

namespace {

// Inclusive pairs, zero-terminated, as the atlas wants them. The atlas keeps
// the pointer, so the table is static.
constexpr ImWchar aralik_tablosu[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x017F,  // Latin-1 and Latin Extended-A (ç ğ ı İ ö ş ü)
    0x2013, 0x2014,  // – —
    0x2018, 0x201D,  // ‘ ’ “ ”
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x203A, 0x203A,  // ›
    0x2191, 0x2193,  // ↑ → ↓
    0x21B5, 0x21B5,  // ↵
    0x22EF, 0x22EF,  // ⋯
    0x2713, 0x2713,  // ✓
    0xFFFD, 0xFFFD,  // replacement character for broken text
    0,
};

}  // namespace

std::span<const unsigned short> YaziTipleri::araliklar() {
    return aralik_tablosu;
}

std::span<const unsigned char> yuz_verisi(Aile aile) {
    switch (aile) {
        case Aile::Duz:
            return {movra_yazi_duz, movra_yazi_duz_boyut};
        case Aile::Kalin:
            return {movra_yazi_kalin, movra_yazi_kalin_boyut};
        case Aile::Mono:
            return {movra_yazi_mono, movra_yazi_mono_boyut};
    }
    return {};
}

void YaziTipleri::kur(ImFontAtlas& atlas) {
    yazilar_.clear();
    atlas.Clear();
    // FreeType with light hinting keeps the letter spacing of the design; no
    // oversampling is needed then, which keeps the atlas small.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    auto ekle = [&](Aile aile, float boyut) {
        auto veri = yuz_verisi(aile);
        ImFontConfig ayar;
        ayar.FontDataOwnedByAtlas = false;  // the data is the executable's own
        ayar.OversampleH = 1;
        ayar.OversampleV = 1;
        ImFont* yazi =
            atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(veri.data()),
                                       static_cast<int>(veri.size()), boyut, &ayar, aralik_tablosu);
        if (!yazi) throw cekirdek::Hata("yazı tipi yüklenemedi");
        yazilar_.push_back({aile, boyut, yazi});
    };
    // Body text first: the atlas's first font is ImGui's default.
    ekle(Aile::Duz, 13.5f);
    for (float b : duz_boyutlari)
        if (b != 13.5f) ekle(Aile::Duz, b);
    for (float b : duz_boyutlari) ekle(Aile::Kalin, b);
    for (float b : mono_boyutlari) ekle(Aile::Mono, b);
    if (!atlas.Build()) throw cekirdek::Hata("yazı tipi atlası kurulamadı");
}

ImFont* YaziTipleri::bul(Aile aile, float boyut) const {
    ImFont* en_iyi = nullptr;
    float fark = INFINITY;
    for (const auto& k : yazilar_) {
        if (k.aile != aile) continue;
        float f = std::fabs(k.boyut - boyut);
        if (f < fark) {
            fark = f;
            en_iyi = k.yazi;
        }
    }
    return en_iyi;
}

}  // namespace movra_connect::arayuz
