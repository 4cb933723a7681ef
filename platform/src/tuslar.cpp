/*
 * Translates keys between scan codes, evdev codes and X key codes by linear search in the shared
 * tablo. A scan code identifies a key only together with its genis flag.
 */
#include "platform/tuslar.h"

#include <algorithm>

namespace platform::tuslar {

std::optional<uint16_t> evdev_kodu(uint16_t tarama_kodu, bool genis) {
    const auto bulunan = std::find_if(tablo.begin(), tablo.end(), [&](const TusEslemesi& e) {
        return e.tarama_kodu == tarama_kodu && e.genis == genis;
    });
    if (bulunan == tablo.end()) return std::nullopt;
    return bulunan->evdev;
}

std::optional<uint8_t> x_tus_kodu(uint16_t tarama_kodu, bool genis) {
    const auto evdev = evdev_kodu(tarama_kodu, genis);
    if (!evdev) return std::nullopt;
    // The sum must fit in 8 bits, as the cast would silently cut off anything above 255.
    return static_cast<uint8_t>(*evdev + x_kaydirmasi);
}

std::optional<TusEslemesi> tarama_kodu(uint16_t evdev) {
    // If several entries share an evdev code, the first one wins.
    const auto bulunan = std::find_if(tablo.begin(), tablo.end(),
                                      [&](const TusEslemesi& e) { return e.evdev == evdev; });
    if (bulunan == tablo.end()) return std::nullopt;
    return *bulunan;
}

}  // namespace platform::tuslar
