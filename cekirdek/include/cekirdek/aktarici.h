// Relay binding and UDP hole punching: the datagrams both sides exchange
// with the signalling server's relay and with each other, their parsers, and
// the procedure that ends with one UDP socket and the route to use on it.
//
// The operations belong to the signalling client (namespace
// cekirdek::sinyal); they live in their own file because they need only
// plain UDP, not QUIC.
#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cekirdek::sinyal {

using namespace std::chrono_literals;

// Which side of a connection attempt binds to the relay.
enum class Rol : uint8_t {
    Host = 0x48,           // 'H'
    Goruntuleyici = 0x56,  // 'V'
};

// The last byte of a punch datagram.
enum class Isaret : uint8_t {
    Yoklama = 0x3F,  // '?' asks the peer to answer
    Yanit = 0x21,    // '!' answers a probe
    Tamam = 0x3D,    // '=' the viewer takes the direct path
    Kal = 0x7E,      // '~' the viewer stays on the relay
};

inline constexpr std::size_t baglanma_boyutu = 13;
inline constexpr std::size_t onay_boyutu = 12;
inline constexpr std::size_t karsi_v4_boyutu = 19;
inline constexpr std::size_t karsi_v6_boyutu = 31;
inline constexpr std::size_t delme_boyutu = 13;

using BaglanmaDatagrami = std::array<uint8_t, baglanma_boyutu>;
using OnayDatagrami = std::array<uint8_t, onay_boyutu>;
using DelmeDatagrami = std::array<uint8_t, delme_boyutu>;

// "QVRL", the role byte, the token (big-endian).
BaglanmaDatagrami baglanma_datagrami(Rol rol, uint64_t belirtec);

// Parses a relay binding as the relay receives it: exactly 13 bytes, "QVRL",
// a known role. Anything else gives nothing.
struct Baglanma {
    Rol rol;
    uint64_t belirtec;
};
std::optional<Baglanma> baglanma_coz(std::span<const uint8_t> datagram);

// "QVRK" and the token: the relay's acknowledgement of a binding.
OnayDatagrami onay_datagrami(uint64_t belirtec);

// "QVKA", the token, the family byte (4 or 6), the address and the port:
// the relay's announcement of the other side's public address.
std::vector<uint8_t> karsi_datagrami(uint64_t belirtec, const asio::ip::udp::endpoint& karsi);

// Parses a peer-address announcement for the expected token. Gives nothing
// for a short or foreign datagram, a wrong token, an unknown family or a
// length that does not match the family exactly.
std::optional<asio::ip::udp::endpoint> karsi_coz(std::span<const uint8_t> datagram,
                                                 uint64_t belirtec);

// "QVDP", the token, the marker.
DelmeDatagrami delme_datagrami(uint64_t belirtec, Isaret isaret);

// Parses a punch datagram for the expected token: exactly 13 bytes, "QVDP",
// the token and one of the four markers; anything else gives nothing.
std::optional<Isaret> delme_coz(std::span<const uint8_t> datagram, uint64_t belirtec);

// What a side does with one datagram received while punching.
enum class DelmeKarari {
    Yoksay,         // ignore it and keep punching
    YanitVer,       // send an answer to the peer address
    Dogrudan,       // viewer: the peer answered, the direct path works
    AktariciyaDon,  // host: the viewer has decided (or QUIC has begun); stop
};

// The punching rules for one received datagram, without any I/O. `kaynak`
// is its sender, `karsi` the announced peer address, `aktarici` the relay.
DelmeKarari delme_karari(Rol rol, std::span<const uint8_t> datagram,
                         const asio::ip::udp::endpoint& kaynak,
                         const asio::ip::udp::endpoint& karsi,
                         const asio::ip::udp::endpoint& aktarici, uint64_t belirtec);

// Owns one open socket descriptor and closes it when destroyed, unless it
// was handed on with birak().
class SoketTanimlayici {
  public:
    SoketTanimlayici() = default;
    explicit SoketTanimlayici(int tanimlayici) : fd_(tanimlayici) {}
    ~SoketTanimlayici();
    SoketTanimlayici(SoketTanimlayici&& diger) noexcept : fd_(diger.birak()) {}
    SoketTanimlayici& operator=(SoketTanimlayici&& diger) noexcept;
    SoketTanimlayici(const SoketTanimlayici&) = delete;
    SoketTanimlayici& operator=(const SoketTanimlayici&) = delete;

    bool acik_mi() const { return fd_ >= 0; }
    int tanimlayici() const { return fd_; }
    // Gives up ownership: the caller now closes the descriptor.
    int birak() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// Times of the procedure. The defaults are the protocol's; tests pass
// shorter ones.
struct DelikSureleri {
    std::chrono::milliseconds baglanma_siniri = 6s;
    std::chrono::milliseconds baglanma_tekrari = 250ms;
    std::chrono::milliseconds karsi_siniri_host = 4s;
    std::chrono::milliseconds karsi_siniri_goruntuleyici = 800ms;
    std::chrono::milliseconds karsi_tekrari = 200ms;
    std::chrono::milliseconds delme_siniri = 1s;
    std::chrono::milliseconds yoklama_araligi = 40ms;
    // The viewer sends its final marker this many times, back to back, then
    // pauses so the copies leave before QUIC starts on the socket.
    int karar_kopyasi = 3;
    std::chrono::milliseconds karar_beklemesi = 30ms;
};

// The outcome of relay binding and punching: the socket that did the work
// (open, non-blocking, owned by the caller) and, for the direct route, the
// peer's public address. Without it the route is the relay.
struct AktariciYolu {
    SoketTanimlayici soket;
    std::optional<asio::ip::udp::endpoint> karsi;
};

// Binds a UDP socket to the wildcard address of the relay's family and
// repeats the relay binding every 250 ms until the relay acknowledges it.
// Returns the bound socket as a plain non-blocking descriptor. Fails with the
// bind or send error, or after 6 s with "aktarıcıya bağlanılamadı (UDP {}
// kapalı olabilir)". The socket is closed on failure and on cancellation.
// Runs on the calling coroutine's executor.
asio::awaitable<SoketTanimlayici> aktarici_soketi(asio::ip::udp::endpoint aktarici,
                                                  uint64_t belirtec, Rol rol,
                                                  DelikSureleri sureler = {});

// Binds to the relay, then (unless MOVRA_DELIK_YOK is set, to any value)
// waits for the peer's address and tries to open a direct path to it. The
// host's route is always the relay; the viewer's is the peer address when
// its probes were answered. A missing peer address or a failed punch is not
// an error. Errors are the relay binding's and receive failures while
// waiting for the peer address; the socket is closed on every failure and
// when the coroutine is abandoned.
asio::awaitable<AktariciYolu> aktarici_ve_delik(asio::ip::udp::endpoint aktarici, uint64_t belirtec,
                                                Rol rol, DelikSureleri sureler = {});

}  // namespace cekirdek::sinyal
