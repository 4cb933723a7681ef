// The signalling protocol: its messages, the server's address, and the
// client exchanges (host registration, lookup of a number, presence).
//
// Each exchange runs on one bidirectional stream of a QUIC connection with
// the ALPN token "quorvel-sinyal/1"; every message is one frame holding one
// encoded Sinyal.
#pragma once

#include <array>
#include <asio.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "cekirdek/aktarici.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj_temel.h"

namespace cekirdek::sinyal {

using namespace std::chrono_literals;

inline constexpr uint16_t varsayilan_port = 7170;
// How long the server gets to accept a connection and to answer a lookup or
// a presence query.
inline constexpr std::chrono::milliseconds sinyal_zaman_asimi = 8s;

using AcikAnahtar = kimlik::AcikAnahtar;

// Host to server: registers the host's public key. `imza` signs the
// registration label followed by this connection's channel binding.
struct Kayit {
    AcikAnahtar acik{};
    std::vector<uint8_t> imza;
    std::string ad;
    std::string surum;
    static constexpr auto alanlar =
        std::tuple{&Kayit::acik, &Kayit::imza, &Kayit::ad, &Kayit::surum};
    bool operator==(const Kayit&) const = default;
};

// Server to host: the number assigned and the relay's UDP port.
struct Kayitli {
    uint32_t numara = 0;
    uint16_t aktarici = 0;
    static constexpr auto alanlar = std::tuple{&Kayitli::numara, &Kayitli::aktarici};
    bool operator==(const Kayitli&) const = default;
};

// Server to host: a viewer wants to connect; meet it at the relay under this
// token.
struct Gelen {
    uint64_t belirtec = 0;
    static constexpr auto alanlar = std::tuple{&Gelen::belirtec};
    bool operator==(const Gelen&) const = default;
};

// Viewer to server: look up a number.
struct Bul {
    uint32_t numara = 0;
    static constexpr auto alanlar = std::tuple{&Bul::numara};
    bool operator==(const Bul&) const = default;
};

// Server to viewer: the host is online; meet it at the relay under the token.
struct Bulundu {
    uint64_t belirtec = 0;
    AcikAnahtar acik{};
    std::string ad;
    uint16_t aktarici = 0;
    static constexpr auto alanlar =
        std::tuple{&Bulundu::belirtec, &Bulundu::acik, &Bulundu::ad, &Bulundu::aktarici};
    bool operator==(const Bulundu&) const = default;
};

// Server: no host under that number; the text is for the user.
struct Yok {
    std::string metin;
    static constexpr auto alanlar = std::tuple{&Yok::metin};
    bool operator==(const Yok&) const = default;
};

// Server: an error; the text is for the user. (Not cekirdek::Hata, the
// error type, which code in this namespace names in full.)
struct Hata {
    std::string metin;
    static constexpr auto alanlar = std::tuple{&Hata::metin};
    bool operator==(const Hata&) const = default;
};

// Main window to server: which of these numbers are online?
struct Durum {
    std::vector<uint32_t> numaralar;
    static constexpr auto alanlar = std::tuple{&Durum::numaralar};
    bool operator==(const Durum&) const = default;
};

// Server: one flag per queried number, in the same order.
struct Durumlar {
    std::vector<bool> cevrimici;
    static constexpr auto alanlar = std::tuple{&Durumlar::cevrimici};
    bool operator==(const Durumlar&) const = default;
};

// The order of the alternatives is the wire tag.
using Sinyal = std::variant<Kayit, Kayitli, Gelen, Bul, Bulundu, Yok, Hata, Durum, Durumlar>;

// The debug form, e.g. `Kayitli { numara: 123456789, aktarici: 7171 }` or
// `Yok("bulunamadı")`. Shown only in the unexpected-answer error.
std::string metin(const Sinyal& sinyal);

// Parses a socket address: "1.2.3.4:9000" or "[::1]:7170". Nothing when the
// text is not exactly one of these forms.
std::optional<asio::ip::udp::endpoint> soket_adresi_coz(std::string_view metin);

// Picks the resolver's first IPv4 address, else its first IPv6 one.
std::optional<asio::ip::udp::endpoint> adres_sec(
    const std::vector<asio::ip::udp::endpoint>& adresler);

// Resolves the server's address: a literal socket address as it is; else the
// text (with ":7170" added when it holds no colon) through the system
// resolver, off the runtime's worker threads. The first IPv4 result wins,
// else the first IPv6 one. Errors: the resolver's own text, or "{} çözülemedi"
// when it found nothing.
asio::awaitable<asio::ip::udp::endpoint> sunucu_coz(std::string adres);

// ---- Client exchanges ----

// Time-outs of the exchanges. The defaults are the protocol's; tests pass
// shorter ones.
struct SinyalSureleri {
    std::chrono::milliseconds baglanma = sinyal_zaman_asimi;  // connection set-up
    std::chrono::milliseconds yanit = sinyal_zaman_asimi;     // one lookup or presence answer
};

// Reads one message from a stream's receive half within `sure`. Absent when
// the time ran out first; read, framing and decoding errors are thrown with
// their own text. The read is cancelled on expiry.
template <class Akis>
asio::awaitable<std::optional<Sinyal>> sureli_oku(Akis& akis, std::chrono::milliseconds sure);

// What the host registers with.
struct KayitBilgisi {
    std::shared_ptr<const kimlik::Kimlik> kimlik;
    std::string ad;     // the name viewers see
    std::string surum;  // the host program's version
};

// Called on the registration's coroutine (keep it short: spawn real work).
// `kayitli` once with the server's answer; `gelen` for every viewer attempt,
// with the token and the relay's address (server IP, relay port), which are
// what aktarici_ve_delik needs for the host's side.
using KayitliIslevi = std::function<void(const Kayitli&)>;
using GelenIslevi = std::function<void(uint64_t belirtec, asio::ip::udp::endpoint aktarici)>;

// Registers the host at `sunucu` and keeps the registration stream open,
// handing each Gelen to `gelen`; other messages are ignored. Returns only by
// throwing: "sunucuya ulaşılamadı" when the connection is not up within
// 8 s, the server's text on Hata, or the read/connection error's own text
// (the QUIC idle time-out bounds the wait for Kayitli). The caller
// reconnects with its own back-off.
asio::awaitable<void> host_kaydi(asio::ip::udp::endpoint sunucu, KayitBilgisi bilgi,
                                 KayitliIslevi kayitli, GelenIslevi gelen,
                                 SinyalSureleri sureler = {});

// Looks a number up at `sunucu`. Errors: "Movra Zoredez sunucusuna
// ulaşılamadı" (no connection within 8 s), "sunucu yanıt vermedi" (no answer
// within 8 s), the server's text on Yok or Hata, "beklenmeyen yanıt: {}" with
// the debug form of any other answer, or a connection/read error's own text.
// Closes the connection with code 0 "tamam" after the answer.
asio::awaitable<Bulundu> bul(asio::ip::udp::endpoint sunucu, uint32_t numara,
                             SinyalSureleri sureler = {});

// Asks which of the numbers are online; one flag per number, in order.
// Errors as bul, except "sunucuya ulaşılamadı" for the connection and the
// server's text on Hata only.
asio::awaitable<std::vector<bool>> durumlar(asio::ip::udp::endpoint sunucu,
                                            std::vector<uint32_t> numaralar,
                                            SinyalSureleri sureler = {});

// What the host signs: the registration label and the channel binding.
std::vector<uint8_t> kayit_imza_girdisi(std::span<const uint8_t> baglanti_bagi);

template <class Akis>
asio::awaitable<std::optional<Sinyal>> sureli_oku(Akis& akis, std::chrono::milliseconds sure) {
    auto yurutucu = co_await asio::this_coro::executor;
    asio::steady_timer zamanlayici(yurutucu, sure);
    auto [sira, hata, sinyal, zaman_hatasi] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(yurutucu, mesaj::oku<Sinyal>(akis), asio::experimental::deferred),
            zamanlayici.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)zaman_hatasi;
    if (sira[0] == 1) co_return std::nullopt;
    if (hata) std::rethrow_exception(hata);
    co_return std::move(sinyal);
}

}  // namespace cekirdek::sinyal
