// Temporary passwords and the host's failed-attempt limiter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cekirdek::sifre {

// The 31 characters of temporary passwords: lower-case letters without i, l
// and o, and the digits 2 to 9, so nothing can be misread.
inline constexpr std::string_view gecici_sifre_alfabesi = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t en_kisa_gecici_sifre = 6;
inline constexpr std::size_t en_uzun_gecici_sifre = 12;

// A source of uniformly random 64-bit values. Production uses the operating
// system's entropy source; tests hand in a seeded one.
using Rastgele64 = std::function<uint64_t()>;

// A new temporary password of the requested length clamped to 6..12, each
// character drawn uniformly from the alphabet with the operating system's
// entropy source. Thread-safe.
std::string gecici_sifre_uzunlukta(std::size_t uzunluk);

// The same with the given random source: each character takes a fresh 64-bit
// value, and values in the top zone that would bias the remainder are drawn
// again.
std::string gecici_sifre_uzunlukta(std::size_t uzunluk, const Rastgele64& rastgele);

using Saat = std::chrono::steady_clock;

// The answer of DenemeSiniri::izinli_mi.
struct DenemeIzni {
    bool izinli = true;
    Saat::duration kalan{};  // time left on the lock when not allowed
};

// The host's failed-attempt limiter: the fifth failure since the last unlock
// locks password attempts for ten minutes. A plain record whose operations
// take the current instant from the caller; the owner keeps it behind a mutex
// and holds that only for one call.
struct DenemeSiniri {
    static constexpr uint32_t kilit_esigi = 5;
    static constexpr auto kilit_suresi = std::chrono::seconds(600);

    std::optional<Saat::time_point> kilit_bitis;  // absent when unlocked
    uint32_t hata_sayisi = 0;                     // failures since made or last unlocked

    // Whether an attempt is allowed at `simdi`, or the time left on the lock.
    // A lock that has ended (at or before `simdi`) is cleared and the count
    // starts again from 0.
    DenemeIzni izinli_mi(Saat::time_point simdi);

    // Records one failed attempt at `simdi`. From the fifth failure on, the
    // lock ends 600 s after the latest one (never past the clock's range).
    // The caller counts only failures that izinli_mi allowed.
    void hata(Saat::time_point simdi);
};

}  // namespace cekirdek::sifre
