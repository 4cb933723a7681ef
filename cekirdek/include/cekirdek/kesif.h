// LAN discovery: a host answers short text datagrams broadcast to UDP port
// 7071, and viewers find one computer by number or list every computer that
// answers.
//
// Texts: a number probe "QVRN?123456789", the list probe "QVRN?*", an alias
// probe "QVRN?@" followed by the alias, and the reply
// "QVRN!{number};{port};{name}".
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace cekirdek::kesif {

using namespace std::chrono_literals;

inline constexpr uint16_t kesif_portu = 7071;
// Receivers read at most this much of a datagram; the rest is cut off.
inline constexpr std::size_t kesif_tamponu = 128;
// A reply carries at most this many characters of the host's name.
inline constexpr std::size_t azami_ad_karakteri = 64;
inline constexpr auto ara_yenileme = 200ms;
inline constexpr auto tara_yenileme = 300ms;

// The alias the host answers alias probes for, shared with the rest of the
// host and read anew for every alias probe. Absent: no alias.
struct TakmaAd {
    std::mutex kilit;
    std::optional<std::string> deger;
};
using PaylasilanTakmaAd = std::shared_ptr<TakmaAd>;

// One parsed reply.
struct Yanit {
    uint32_t numara = 0;
    uint16_t port = 0;
    std::string ad;
    bool operator==(const Yanit&) const = default;
};

// One computer found by a search: its number, the sender's IP address with
// the port from its reply, and its name.
struct Bulunan {
    uint32_t numara = 0;
    asio::ip::udp::endpoint adres;
    std::string ad;
    bool operator==(const Bulunan&) const = default;
};

// The reply text: the name without any ";", cut to its first 64 characters
// (code points, not bytes). Invalid UTF-8 in the name is taken byte by byte.
std::string yanit(uint32_t numara, uint16_t port, std::string_view ad);

// Parses a reply. Nothing for a text that does not begin with "QVRN!", has no
// ";", or whose number or port is not a plain decimal value in range (an
// optional "+", digits only). The name is everything after the second ";".
std::optional<Yanit> yanit_coz(std::string_view metin);

// The number probe for a computer number.
std::string sayi_yoklamasi(uint32_t numara);

// Whether a responder answers this datagram: its own number probe byte for
// byte, the list probe when `listede`, or an alias probe naming the current
// alias exactly. The alias is locked only for the comparison.
bool yanitlanir_mi(std::span<const uint8_t> datagram, std::string_view kendi_yoklamasi,
                   bool listede, TakmaAd& takma_ad);

// The responder, bound to `adres`: answers matching probes with the reply
// for `numara`, `port` and `ad`, and ignores everything else. Runs until a
// bind or receive error, which it throws; send errors are ignored. Runs on
// the calling coroutine's executor; cancel it to stop it.
asio::awaitable<void> yanitla_adreste(asio::ip::udp::endpoint adres, uint32_t numara, uint16_t port,
                                      std::string ad, PaylasilanTakmaAd takma_ad, bool listede);

// The host's responder on 0.0.0.0:7071.
asio::awaitable<void> yanitla(uint32_t numara, uint16_t port, std::string ad,
                              PaylasilanTakmaAd takma_ad, bool listede);

// Sends the number probe to `hedef` every 200 ms within `sure` and returns
// the first valid reply for that number: (sender's IP with the reply's port,
// name). Absent when none came in time, or when the probe cannot leave the
// machine for lack of a route (nothing can answer then). Other socket errors
// are thrown with the system's text.
asio::awaitable<std::optional<std::pair<asio::ip::udp::endpoint, std::string>>> ara_adrese(
    asio::ip::udp::endpoint hedef, uint32_t numara, std::chrono::milliseconds sure);

// ara_adrese to the broadcast address 255.255.255.255:7071.
asio::awaitable<std::optional<std::pair<asio::ip::udp::endpoint, std::string>>> ara_hedefe(
    uint32_t numara, std::chrono::milliseconds sure);

// Sends the list probe to `hedef` every 300 ms within `sure` and collects one
// entry per number (the first answer wins), sorted stably by name as bytes.
// A probe that cannot leave for lack of a route ends the search with what
// was found; other socket errors are thrown.
asio::awaitable<std::vector<Bulunan>> tara_adrese(asio::ip::udp::endpoint hedef,
                                                  std::chrono::milliseconds sure);

// tara_adrese to the broadcast address 255.255.255.255:7071.
asio::awaitable<std::vector<Bulunan>> tara_hedefe(std::chrono::milliseconds sure);

}  // namespace cekirdek::kesif
