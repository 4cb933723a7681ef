// The carriers of a session's frames, alike for both sides: the kinds and
// send priorities of the unidirectional streams, and the two forms in which
// an encoded frame travels from the host's sender to the viewer's readers,
// a unidirectional stream of its own and a datagram, each written and read
// here.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/oturum_kare.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// The first byte of every unidirectional stream names its kind (file data,
// kind 2, is `dosya_akis_turu`).
inline constexpr uint8_t girdi_akis_turu = 0;
inline constexpr uint8_t h264_akis_turu = 1;
inline constexpr uint8_t karo_akis_turu = 3;
// Send priorities: viewer input above frames above file data.
inline constexpr int girdi_onceligi = 10;
inline constexpr int kare_onceligi = 0;
// A frame stream announcing a larger payload is given up.
inline constexpr uint32_t azami_kare_yuku = 8'388'608;
// A tile update's datagram starts with these two bytes.
inline constexpr uint8_t karo_datagram_isareti = 0xFF;

// The datagram form of a frame: `datagram_karesi`, behind FF FF for a tile
// update. Throws Hata when the header cannot be encoded.
std::vector<uint8_t> kare_datagrami(const KareOgesi& oge);

// Parses a received frame datagram (a leading FF FF marks a tile update);
// nothing for a datagram that does not parse.
std::optional<KareOgesi> kare_datagrami_coz(std::span<const uint8_t> veri);

// Writes one frame's stream: kind byte, framed header, payload length and
// payload. The caller finishes the stream. Throws Hata on a write failure.
asio::awaitable<void> kare_akisi_yaz(quic::GonderYarisi& akis, const KareOgesi& oge);

// Reads the rest of a frame stream whose kind byte (1 or 3, told by `karo`)
// was read: the framed header (at most one control frame) and the payload
// (at most azami_kare_yuku: "kare çok büyük"). Throws Hata on any read or
// decoding failure.
asio::awaitable<KareOgesi> kare_akisi_oku(quic::AlYarisi& akis, bool karo);

}  // namespace cekirdek::oturum
