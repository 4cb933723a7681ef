// The host session's send state, shared by the session's tasks and the
// capture-and-encode thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "cekirdek/hiz.h"

namespace cekirdek::oturum {

// A frame handed to the sender and not yet acknowledged or given up.
struct YoldakiKare {
    std::uint32_t numara = 0;
    std::chrono::steady_clock::time_point gonderildi;
    std::uint64_t bayt = 0;

    bool operator==(const YoldakiKare&) const = default;
};

// An acknowledgement (true) or loss (false) of a tile update.
struct KaroOlayi {
    std::uint32_t numara = 0;
    bool onaylandi = false;

    bool operator==(const KaroOlayi&) const = default;
};

// The send state of one host session. It carries no lock of its own: the
// session shares it as a std::shared_ptr to a mutex-guarded value, and every
// read or write happens under that mutex, held briefly (never across a wait).
struct Gonderim {
    hiz::HizDenetci hiz;
    std::deque<YoldakiKare> yolda;         // oldest first
    std::vector<std::uint32_t> iptaller;   // frames given up, for the sender to reset
    std::vector<KaroOlayi> karo_olaylari;  // for the tile loop
    std::chrono::nanoseconds rtt{};        // last recorded round-trip time
    bool anahtar_iste = true;              // a key frame is wanted
    bool dur = false;                      // the session ended its control stream
    bool ekran_degisti = false;            // display layout changed; resend the list
    bool karo_izinli = false;              // tile mode permitted for this session

    // The state once authentication is done: the controller built from
    // `azami_kbit` (at least 120, else Hata) and the current round-trip time,
    // empty lists, a key frame wanted.
    static Gonderim yeni(std::uint32_t azami_kbit, std::chrono::nanoseconds rtt, bool karo_izinli) {
        return Gonderim{.hiz = hiz::HizDenetci::yeni(azami_kbit, rtt),
                        .yolda = {},
                        .iptaller = {},
                        .karo_olaylari = {},
                        .rtt = rtt,
                        .anahtar_iste = true,
                        .dur = false,
                        .ekran_degisti = false,
                        .karo_izinli = karo_izinli};
    }
};

}  // namespace cekirdek::oturum
