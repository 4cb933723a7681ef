// Probing a window's screenshot against the published palette: the picture
// read back, and a pixel's colour and a palette entry as the same red,
// green, blue triple.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "pano.h"

namespace movra_connect::sinama {

using Renk = std::array<int, 3>;

// The pixel at (x, y); layout rectangles give float coordinates, which name
// the pixel they fall in.
inline Renk piksel(const pano::RgbaResim& r, float x, float y) {
    std::size_t i = (static_cast<std::size_t>(y) * r.genislik + static_cast<std::size_t>(x)) * 4;
    return {r.pikseller[i], r.pikseller[i + 1], r.pikseller[i + 2]};
}

inline Renk kanallar(ImU32 c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>((c >> 16) & 0xFF)};
}

// A screenshot the window wrote; nothing when the file is missing or is no
// PNG.
inline std::optional<pano::RgbaResim> png_oku(const std::filesystem::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    std::string baytlar((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    return pano::png_coz(
        std::span(reinterpret_cast<const uint8_t*>(baytlar.data()), baytlar.size()));
}

}  // namespace movra_connect::sinama
