/*
 * Packs a video frame and its header for the wire and unpacks it again, either as one
 * self-contained datagram or as a stream with length prefixes. The karo flag is not part of the
 * encoded header: a datagram shows it with two leading marker bytes, a stream with its first byte.
 * The stream reader does not consume that first byte, so its caller must have read it already and
 * passes the result in.
 */
#include "cekirdek/oturum_kare_yolu.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"

namespace cekirdek::oturum {

namespace {

// A frame's payload is read in pieces of this size; its buffer grows by one
// piece at a time (geometrically underneath), never ahead of the data.
constexpr std::size_t kare_okuma_parcasi = 64 * 1024;

std::array<uint8_t, 4> be32(uint32_t n) {
    return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

}  // namespace

Baytlar kare_datagrami(const KareOgesi& oge) {
    Baytlar dg = datagram_karesi(oge.baslik, oge.veri);
    if (oge.karo) dg.insert(dg.begin(), {karo_datagram_isareti, karo_datagram_isareti});
    return dg;
}

// The marker pair sits where an unmarked datagram has its 16-bit header length, so the two forms
// stay distinct only while no header is as long as the marker pair read as a number.
std::optional<KareOgesi> kare_datagrami_coz(std::span<const uint8_t> veri) {
    bool karo =
        veri.size() >= 2 && veri[0] == karo_datagram_isareti && veri[1] == karo_datagram_isareti;
    if (karo) veri = veri.subspan(2);
    auto cozulen = datagram_coz(veri);
    if (!cozulen) return std::nullopt;
    return KareOgesi{cozulen->first, std::move(cozulen->second), karo};
}

// Both buffers are sent in one gathered write without copying the payload, so oge and akis must
// outlive the coroutine. A 20-byte header with a 1000-byte payload goes out as 29 bytes of prefix
// followed by the 1000.
asio::awaitable<void> kare_akisi_yaz(quic::GonderYarisi& akis, const KareOgesi& oge) {
    Baytlar baslik = mesaj::kodla(oge.baslik);
    Baytlar on;
    on.reserve(1 + 4 + baslik.size() + 4);
    on.push_back(oge.karo ? karo_akis_turu : h264_akis_turu);
    auto bl = be32(static_cast<uint32_t>(baslik.size()));
    on.insert(on.end(), bl.begin(), bl.end());
    on.insert(on.end(), baslik.begin(), baslik.end());
    auto yl = be32(static_cast<uint32_t>(oge.veri.size()));
    on.insert(on.end(), yl.begin(), yl.end());
    std::array<asio::const_buffer, 2> parcalar{asio::buffer(on), asio::buffer(oge.veri)};
    try {
        co_await asio::async_write(akis, parcalar, asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

asio::awaitable<KareOgesi> kare_akisi_oku(quic::AlYarisi& akis, bool karo) {
    Baytlar baslik_b = co_await mesaj::cerceve_gerekli(akis);
    auto baslik = mesaj::coz<mesaj::KareBasligi>(baslik_b);
    std::array<uint8_t, 4> uzunluk{};
    Baytlar yuk;
    try {
        co_await asio::async_read(akis, asio::buffer(uzunluk), asio::use_awaitable);
        uint32_t n = (uint32_t(uzunluk[0]) << 24) | (uint32_t(uzunluk[1]) << 16) |
                     (uint32_t(uzunluk[2]) << 8) | uint32_t(uzunluk[3]);
        if (n > azami_kare_yuku) throw Hata("kare çok büyük");
        // The announced length is only a claim: the buffer grows with what
        // arrives, so a stream that announces 8 MiB and sends nothing costs
        // nothing.
        while (yuk.size() < n) {
            const std::size_t dolu = yuk.size();
            // For n = 150000 the pieces are 65536, 65536 and 18928 bytes; for n = 0 the loop never
            // runs and the payload stays empty.
            const std::size_t parca = std::min<std::size_t>(n - dolu, kare_okuma_parcasi);
            yuk.resize(dolu + parca);
            // The pointer is taken afresh after each resize, which may have moved the storage.
            co_await asio::async_read(akis, asio::buffer(yuk.data() + dolu, parca),
                                      asio::use_awaitable);
        }
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
    co_return KareOgesi{baslik, std::move(yuk), karo};
}

}  // namespace cekirdek::oturum
