// The messages of a session: input events, frame headers, the hello
// extension and the control messages, all in the compact encoding of
// mesaj_temel.h.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

#include "cekirdek/kayitlar.h"
#include "cekirdek/mesaj_temel.h"

namespace cekirdek::mesaj {

// ---- Input events (viewer to host, one frame each on the input stream) ----

// Pointer position on the host's selected display: 0 is the first and 65535
// the last point of each axis.
struct FareKonum {
    uint16_t x = 0;
    uint16_t y = 0;
    static constexpr auto alanlar = std::tuple{&FareKonum::x, &FareKonum::y};
    bool operator==(const FareKonum&) const = default;
};

// Mouse button: 0 left, 1 right, anything else another button.
struct FareTus {
    uint8_t tus = 0;
    bool basili = false;
    static constexpr auto alanlar = std::tuple{&FareTus::tus, &FareTus::basili};
    bool operator==(const FareTus&) const = default;
};

// Wheel movement, 120 per line step.
struct Teker {
    int16_t dx = 0;
    int16_t dy = 0;
    static constexpr auto alanlar = std::tuple{&Teker::dx, &Teker::dy};
    bool operator==(const Teker&) const = default;
};

// One key as a PC set-1 scan code; `genis` when the code carries E0.
struct Tus {
    uint16_t scancode = 0;
    bool genis = false;
    bool basili = false;
    static constexpr auto alanlar = std::tuple{&Tus::scancode, &Tus::genis, &Tus::basili};
    bool operator==(const Tus&) const = default;
};

// One character of typed text, entered as text rather than as a key.
struct Karakter {
    char32_t karakter = 0;
    static constexpr auto alanlar = std::tuple{&Karakter::karakter};
    bool operator==(const Karakter&) const = default;
};

using Girdi = std::variant<FareKonum, FareTus, Teker, Tus, Karakter>;

// The readable form of an input event, e.g. "Tus { scancode: 30, genis:
// false, basili: true }" or "Karakter('a')".
std::string metin(const Girdi& girdi);

// ---- Frame header ----

struct KareBasligi {
    uint32_t numara = 0;     // below 2^31 H.264, from 2^31 up tile updates
    uint64_t zaman = 0;      // host wall clock when queued, µs since 1970
    uint16_t genislik = 0;   // picture width, truncated to 16 bits
    uint16_t yukseklik = 0;  // picture height, truncated to 16 bits
    bool anahtar_kare = false;

    static constexpr auto alanlar =
        std::tuple{&KareBasligi::numara, &KareBasligi::zaman, &KareBasligi::genislik,
                   &KareBasligi::yukseklik, &KareBasligi::anahtar_kare};
    bool operator==(const KareBasligi&) const = default;
};

// ---- Hello extension ----

// The protocol level the sender speaks; encoded right behind the hello.
struct MerhabaEki {
    uint16_t seviye = 1;
    static constexpr auto alanlar = std::tuple{&MerhabaEki::seviye};
    bool operator==(const MerhabaEki&) const = default;
};

// The level this system announces.
inline constexpr uint16_t protokol_seviyesi = 3;

}  // namespace cekirdek::mesaj
