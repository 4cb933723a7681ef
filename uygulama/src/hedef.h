// Target resolution: turns what a user typed (an IP address with or without
// a port, a host name, or a nine-digit computer number) into the address to
// connect to, the route that leads there and the identity key the host must
// present. Shared by the viewer (`baglan`) and the scripted test command.
//
// A number is looked for on the local network first and then through the
// signalling server, whose relay and hole punching give the UDP socket that
// the session's QUIC endpoint is built on.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cekirdek/aktarici.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/sinyal.h"
#include "quic/quic.h"

namespace movra_connect {

using namespace std::chrono_literals;

// The host's port when the target names none.
inline constexpr uint16_t varsayilan_host_portu = 7070;
// How long a number is looked for on the local network.
inline constexpr auto yerel_arama_suresi = 1200ms;

// Route labels, exactly as the user and the parent process see them.
namespace yol {
inline constexpr std::string_view ip = "IP ile doğrudan";
inline constexpr std::string_view adres = "Adresle doğrudan";
inline constexpr std::string_view yerel_ag = "Yerel ağ";
inline constexpr std::string_view dogrudan = "Doğrudan";
inline constexpr std::string_view aktarici = "Aktarıcı üzerinden";
}  // namespace yol

// Where and how to connect.
struct CozulenHedef {
    std::optional<uint32_t> numara;  // only for a number target
    asio::ip::udp::endpoint adres;   // where the session connects
    // Only on the signalling route: the endpoint over the socket that relay
    // registration and punching used. Absent: the session makes its own.
    // One use only: a relayed or punched route belongs to one session.
    std::optional<quic::Uc> uc;
    // The key the host must present: the server's record on the signalling
    // route, else the key pinned for the target text, if any.
    std::optional<cekirdek::kimlik::AcikAnahtar> anahtar;
    std::string_view yol;  // one of the labels above
};

// What the typed text is, before any network work (the classification of
// steps that need no I/O).
struct SoketHedefi {
    asio::ip::udp::endpoint adres;  // an IP address, port given or 7070
};
struct NumaraHedefi {
    uint32_t numara;
};
struct AdHedefi {
    std::string ad;      // the trimmed text, for messages
    std::string sunucu;  // the host part handed to the resolver
    std::string port;    // the port part, as text (7070 when none was typed)
};
using HedefTuru = std::variant<SoketHedefi, NumaraHedefi, AdHedefi>;

// Classifies the text as typed: a whole socket address or a whole IP address
// (no white space anywhere) is an IP target; else a computer number
// (numara_coz); else a name, trimmed, split at its last ":" when it has one,
// otherwise given the port 7070.
HedefTuru hedef_turu(std::string_view metin);

// The times of resolution. The defaults are the protocol's; tests shorten
// the ones that must run out.
struct HedefSureleri {
    std::chrono::milliseconds yerel_arama = yerel_arama_suresi;
    cekirdek::sinyal::SinyalSureleri sinyal{};
    cekirdek::sinyal::DelikSureleri delik{};
};

// Receives the informative lines ("Yerel ağda bulundu: …", "Sunucu üzerinden
// bulundu: …") without their line feed.
using SatirYazici = std::function<void(const std::string&)>;

// Writes a line and a line feed on standard output and flushes it at once, so
// a parent process reading the pipe sees it as soon as it is complete.
void standart_ciktiya_yaz(const std::string& satir);

// Resolves `hedef` (as typed) with the signalling server `sunucu` (the text
// chosen by the server-choice flags; absent: none configured). Runs on the
// calling coroutine's executor; the QUIC endpoint it returns lives there too.
// Reads MOVRA_YEREL_YOK (any value skips the local search) and, through the
// relay step, MOVRA_DELIK_YOK. Throws cekirdek::Hata with one text for the
// user; sockets and endpoints made along a failed path are closed first.
// Nothing is retried here: every call starts afresh, so callers that retry
// call it again and never reuse an earlier result's route.
asio::awaitable<CozulenHedef> hedef_coz(std::string hedef, std::optional<std::string> sunucu,
                                        SatirYazici yaz = standart_ciktiya_yaz,
                                        HedefSureleri sureler = {});

}  // namespace movra_connect
