// The host's frame sender: how the host puts each encoded frame on the wire
// (a unidirectional stream of its own, and a datagram copy 15 ms later when
// it fits; the carriers themselves are in oturum_kare_yolu), and what the
// viewer's frame feedback does to the host's send state.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cekirdek/gonderim.h"
#include "cekirdek/kanal.h"
#include "cekirdek/oturum_dongu.h"
#include "cekirdek/oturum_kare_yolu.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// The datagram copy leaves this long after the stream copy starts.
inline constexpr auto datagram_gecikmesi = std::chrono::milliseconds(15);

// The viewer acknowledged frame `numara`: record the round-trip time, drop
// the oldest entry of `yolda` with that number and feed the rate controller
// with its size and delay; a tile update's outcome goes to the tile loop
// whether or not it was still on the way. Call with the state locked.
void kare_alindi(Gonderim& g, uint32_t numara, std::chrono::nanoseconds rtt,
                 DonguSaati::time_point simdi);

// The viewer gave frame `numara` up: when it was still on the way, drop it,
// have its stream reset and feed the controller an expiry; a tile update's
// loss goes to the tile loop. Call with the state locked.
void kare_kayip(Gonderim& g, uint32_t numara);

// What happens to one frame on its way, for tests that lose frames on
// purpose (both true: the frame is lost).
struct KayipKarari {
    bool datagram_dusur = false;  // its datagram copy is not sent
    bool akis_sifirla = false;    // its stream is reset before a byte leaves
};

// Hooks into the frame sender for tests and benchmarks; all empty in a
// session. Called on the sender's task.
struct KareKancalari {
    // Asked once per frame, in frame order.
    std::function<KayipKarari(const KareOgesi&)> kayip;
    // After each frame: whether its stream and its datagram copy went out.
    std::function<void(const KareOgesi&, bool akista, bool datagramda)> gonderildi;
    // A stream was reset (lost on purpose, or its frame left `yolda`).
    std::function<void()> akis_sifirlandi;
    // A datagram copy was handed to the connection.
    std::function<void()> datagram_gitti;
};

// The frame sender: takes each frame from the capture thread's channel,
// announces the screen list first when the capture loop flagged a change
// (`ekran_duyur`, may be empty), resets the streams of frames no longer on
// the way, starts the frame's datagram copy when it fits and writes its
// stream. Returns when the channel closes or `dur` is set after a frame;
// throws Hata when opening or writing a stream, building a datagram or the
// announcement fails. Dropping the receiver on return lets the capture
// thread end.
asio::awaitable<void> kare_gonderici(quic::Baglanti baglanti, kanal::Alici<KareOgesi> kanal,
                                     PaylasilanGonderim gonderim,
                                     std::function<asio::awaitable<void>()> ekran_duyur,
                                     KareKancalari kancalar = {});

}  // namespace cekirdek::oturum
