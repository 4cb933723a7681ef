// Relay and punching datagrams as they arrive from the network.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cekirdek/aktarici.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    using namespace cekirdek::sinyal;
    std::span<const uint8_t> d(veri, boyut);
    // A constant token keeps runs repeatable: a saved input takes the same path again.
    constexpr uint64_t belirtec = 0x0102030405060708;
    (void)baglanma_coz(d);
    (void)karsi_coz(d, belirtec);
    (void)delme_coz(d, belirtec);
    const asio::ip::udp::endpoint karsi(asio::ip::address_v4::loopback(), 1000);
    const asio::ip::udp::endpoint aktarici(asio::ip::address_v4::loopback(), 7171);
    // Both roles meet each datagram twice, with karsi and then aktarici as the first address, so
    // the decision is tried with that address equal to either known endpoint.
    for (Rol rol : {Rol::Host, Rol::Goruntuleyici}) {
        (void)delme_karari(rol, d, karsi, karsi, aktarici, belirtec);
        (void)delme_karari(rol, d, aktarici, karsi, aktarici, belirtec);
    }
    return 0;
}
