// Error codes of the QUIC layer, in their own std::error_category with
// Turkish messages. End of stream is asio::error::eof, as on a TCP socket.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace quic {

enum class HataKodu : int {
    BaglantiKapatildi = 1,   // this side closed the connection (or dropped every handle)
    KarsiTarafKapatti,       // the peer closed the connection; see Baglanti::kapanis()
    ZamanAsimi,              // idle time-out: the peer stopped answering
    ElSikismaBasarisiz,      // TLS or QUIC handshake failed
    AlpnUyusmadi,            // the peer does not speak our application protocol
    ProtokolHatasi,          // the peer broke the QUIC protocol; the connection is closed
    AkisSifirlandi,          // the peer reset the stream it was sending
    AkisDurduruldu,          // the peer asked us to stop sending on this stream
    AkisBitirildi,           // write after finish or reset on this side
    AkisOkumaDurduruldu,     // read after this side stopped the stream
    SinirAsildi,             // "read to end" met more bytes than its limit
    AkisSiniriDoldu,         // the peer allows no more streams right now (not used for waits)
    DatagramDesteklenmiyor,  // the peer accepts no datagrams
    DatagramCokBuyuk,        // larger than the current maximum datagram size
    IstemciAyariYok,         // the endpoint has no default client configuration
    SunucuDegil,             // the endpoint accepts no connections
    UcKapandi,               // the endpoint was closed
    GecersizAdres,           // an address this endpoint cannot use
    TlsHatasi,               // a TLS configuration could not be built
    GecersizTutamac,         // an empty (moved-from) stream or connection handle
};

// The category of HataKodu. Its messages are short lower-case Turkish phrases.
const std::error_category& kategori() noexcept;

inline std::error_code make_error_code(HataKodu k) noexcept {
    return {static_cast<int>(k), kategori()};
}

}  // namespace quic

template <>
struct std::is_error_code_enum<quic::HataKodu> : std::true_type {};
