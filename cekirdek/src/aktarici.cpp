/*
 * Gets a UDP socket bound to a relay and, where possible, finds a direct path between two peers
 * that the relay has paired by token. aktarici_soketi sends the binding until the relay confirms
 * it; aktarici_ve_delik then waits for the peer's announced address, probes that peer, and returns
 * the descriptor, with a peer address only for a viewer that got an answer. The viewer picks the
 * route and the host follows its marker. One socket is kept through all steps, because the address
 * the relay saw and the path the probes open both belong to its port. Datagram encoders, decoders
 * and delme_karari do no I/O; the coroutines around them do the sending and waiting.
 */
#include "cekirdek/aktarici.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cekirdek/hata.h"
#include "udp_bekleme.h"

namespace cekirdek::sinyal {

namespace {

using asio::ip::udp;
using ic::Saat;

// The four prefixes differ, so a datagram of one kind cannot be decoded as another even where the
// lengths are equal.
constexpr std::array<uint8_t, 4> baglanma_sihri{'Q', 'V', 'R', 'L'};
constexpr std::array<uint8_t, 4> onay_sihri{'Q', 'V', 'R', 'K'};
constexpr std::array<uint8_t, 4> karsi_sihri{'Q', 'V', 'K', 'A'};
constexpr std::array<uint8_t, 4> delme_sihri{'Q', 'V', 'D', 'P'};

// Smallest announcement that can carry a family byte and something after it.
constexpr std::size_t karsi_en_kisa = 15;
// Receive buffers: a binding reply is tiny; afterwards QUIC may arrive.
constexpr std::size_t baglanma_tamponu = 64;
// Large enough for a full Ethernet-sized QUIC datagram; delme_karari needs the received length to
// tell QUIC from a marker.
constexpr std::size_t delme_tamponu = 1500;

void sihir_yaz(uint8_t* hedef, const std::array<uint8_t, 4>& sihir) {
    std::copy(sihir.begin(), sihir.end(), hedef);
}

// The size test comes first, so a datagram shorter than the prefix is rejected without being read
// past its end.
bool sihir_mi(std::span<const uint8_t> d, const std::array<uint8_t, 4>& sihir) {
    return d.size() >= sihir.size() && std::equal(sihir.begin(), sihir.end(), d.begin());
}

// Fills from the last byte backwards, low byte first, which gives network order. Port 4433
// (0x1151) over 2 bytes: 0x51 goes to index 1, then 0x11 to index 0. Bits above `bayt` bytes are
// dropped.
void be_yaz(uint8_t* hedef, uint64_t deger, int bayt) {
    for (int i = bayt - 1; i >= 0; --i) {
        hedef[i] = static_cast<uint8_t>(deger);
        deger >>= 8;
    }
}

// Inverse of be_yaz: the bytes 0x11, 0x51 give 0x11, then 0x1100 | 0x51 = 4433. The caller must
// have checked that `bayt` bytes are there.
uint64_t be_oku(const uint8_t* kaynak, int bayt) {
    uint64_t deger = 0;
    for (int i = 0; i < bayt; ++i) deger = (deger << 8) | kaynak[i];
    return deger;
}

// Checked before a received byte is cast to Rol, so that a decoded Baglanma holds only one of the
// two roles.
bool rol_gecerli_mi(uint8_t b) {
    return b == static_cast<uint8_t>(Rol::Host) || b == static_cast<uint8_t>(Rol::Goruntuleyici);
}

bool isaret_gecerli_mi(uint8_t b) {
    switch (static_cast<Isaret>(b)) {
        case Isaret::Yoklama:
        case Isaret::Yanit:
        case Isaret::Tamam:
        case Isaret::Kal:
            return true;
    }
    return false;
}

// Hands the socket out of the runtime as a non-blocking descriptor.
SoketTanimlayici tanimlayiciya(udp::socket& soket) {
    std::error_code hata;
    int fd = soket.release(hata);
    if (hata) ic::sistem_hatasi(hata);
    // Owned from here on, so the descriptor is closed if setting its flags fails.
    SoketTanimlayici sahip(fd);
    int bayraklar = ::fcntl(fd, F_GETFL);
    // The existing flags are read first and kept; F_SETFL replaces the whole set.
    if (bayraklar < 0 || ::fcntl(fd, F_SETFL, bayraklar | O_NONBLOCK) < 0)
        ic::sistem_hatasi(std::error_code(errno, std::system_category()));
    return sahip;
}

// Registers a descriptor with the runtime again. The descriptor stays owned
// by `sahip` until the socket has it.
udp::socket soket_yap(const asio::any_io_executor& yurutucu, const udp& protokol,
                      SoketTanimlayici& sahip) {
    udp::socket soket(yurutucu);
    std::error_code hata;
    soket.assign(protokol, sahip.tanimlayici(), hata);
    if (hata) ic::sistem_hatasi(hata);
    // Given up only after assign has succeeded. Earlier, a failed assign would leak the
    // descriptor; without it, both the socket and `sahip` would close the same one.
    sahip.birak();
    return soket;
}

std::string baglanma_hatasi(uint16_t port) {
    return "aktarıcıya bağlanılamadı (UDP " + std::to_string(port) + " kapalı olabilir)";
}

asio::awaitable<void> bekle(std::chrono::milliseconds sure) {
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor, sure);
    co_await zamanlayici.async_wait(asio::use_awaitable);
}

// Waits for the relay's announcement of the peer's address; resends the
// binding after each silence. Absent when the deadline passes.
asio::awaitable<std::optional<udp::endpoint>> karsi_bekle(udp::socket& soket,
                                                          const udp::endpoint& aktarici,
                                                          uint64_t belirtec, Rol rol,
                                                          const DelikSureleri& sureler) {
    // The same bytes as the first binding, so a repeat carries the same role and token.
    const auto baglanma = baglanma_datagrami(rol, belirtec);
    const auto bitis = Saat::now() + (rol == Rol::Host ? sureler.karsi_siniri_host
                                                       : sureler.karsi_siniri_goruntuleyici);
    std::array<uint8_t, delme_tamponu> tampon{};
    udp::endpoint kaynak;
    while (Saat::now() < bitis) {
        // Fixed once per round: stray datagrams skipped below do not push back the next resend.
        // The cap at `bitis` keeps the last wait inside the limit.
        const auto sonraki = std::min(Saat::now() + sureler.karsi_tekrari, bitis);
        for (;;) {
            auto alim = co_await ic::zamana_kadar_al(soket, asio::buffer(tampon), kaynak, sonraki);
            if (alim.zaman_asimi) {
                co_await ic::gonder(soket, asio::buffer(baglanma), aktarici);
                break;
            }
            if (alim.hata) ic::sistem_hatasi(alim.hata);
            // Only the relay may announce a peer; a datagram from elsewhere is dropped, and so is
            // one from the relay that karsi_coz cannot read or whose token differs.
            if (kaynak != aktarici) continue;
            auto karsi = karsi_coz(std::span(tampon.data(), alim.boyut), belirtec);
            if (karsi) co_return karsi;
        }
    }
    co_return std::nullopt;
}

// Probes the peer until it answers (viewer), the viewer's decision arrives
// (host) or the punching time is over. True when the viewer got an answer.
asio::awaitable<bool> delik_ac(udp::socket& soket, const udp::endpoint& aktarici,
                               const udp::endpoint& karsi, uint64_t belirtec, Rol rol,
                               const DelikSureleri& sureler) {
    const auto yoklama = delme_datagrami(belirtec, Isaret::Yoklama);
    const auto yanit = delme_datagrami(belirtec, Isaret::Yanit);
    const auto bitis = Saat::now() + sureler.delme_siniri;
    // Due at once, so the first probe leaves before any waiting.
    auto sonraki_yoklama = Saat::now();
    std::array<uint8_t, delme_tamponu> tampon{};
    udp::endpoint kaynak;
    while (Saat::now() < bitis) {
        if (Saat::now() >= sonraki_yoklama) {
            co_await ic::gonder(soket, asio::buffer(yoklama), karsi);
            sonraki_yoklama = Saat::now() + sureler.yoklama_araligi;
        }
        // Wakes for whichever comes first, the next probe or the end of punching. Datagrams
        // handled in the meantime do not shift either time.
        const auto bekleme_sonu = std::min(sonraki_yoklama, bitis);
        for (;;) {
            auto alim =
                co_await ic::zamana_kadar_al(soket, asio::buffer(tampon), kaynak, bekleme_sonu);
            if (alim.zaman_asimi || alim.hata) break;
            auto karar = delme_karari(rol, std::span(tampon.data(), alim.boyut), kaynak, karsi,
                                      aktarici, belirtec);
            switch (karar) {
                case DelmeKarari::Yoksay:
                    continue;
                // Answering does not end the loop: the peer's probe shows only that its packets
                // get here, while the viewer still needs an answer to its own. The host goes on
                // probing too, which keeps its side open for the viewer.
                case DelmeKarari::YanitVer:
                    co_await ic::gonder(soket, asio::buffer(yanit), karsi);
                    continue;
                case DelmeKarari::Dogrudan:
                    co_return true;
                case DelmeKarari::AktariciyaDon:
                    // Only the host gets this decision, for "done" as well as "stay": either way
                    // the viewer has chosen and probing can stop.
                    co_return false;
            }
        }
    }
    co_return false;
}

// The viewer tells the host which route it takes: "done" straight to the
// peer, or "stay" through the relay.
asio::awaitable<void> karar_bildir(udp::socket& soket, const udp::endpoint& hedef,
                                   uint64_t belirtec, Isaret isaret, const DelikSureleri& sureler) {
    const auto datagram = delme_datagrami(belirtec, isaret);
    // UDP may lose any of these and nothing acknowledges them, so several identical copies go out.
    // Send results are ignored, since the host also takes longer QUIC datagrams as the decision.
    for (int i = 0; i < sureler.karar_kopyasi; ++i)
        co_await ic::gonder(soket, asio::buffer(datagram), hedef);
    // Holds the socket back for a moment, so that the markers leave well ahead of whatever its
    // next owner sends.
    co_await bekle(sureler.karar_beklemesi);
}

// The peer's address in the family of the socket that talks to it. A relay
// reached over IPv6 may announce a peer by its IPv4 address; the dual-stack
// IPv6 socket can only send there, and only hears from there, in the
// IPv4-mapped form, so every comparison and send uses that form. A mapped
// address announced to an IPv4 socket is taken as the IPv4 one.
udp::endpoint aileye_uydur(const udp::endpoint& karsi, const udp::endpoint& aktarici) {
    const auto adres = karsi.address();
    if (aktarici.address().is_v6() && adres.is_v4())
        return {asio::ip::make_address_v6(asio::ip::v4_mapped, adres.to_v4()), karsi.port()};
    // The reverse case: an IPv4 socket cannot send to an IPv6 endpoint, so the four embedded bytes
    // are taken out.
    if (aktarici.address().is_v4() && adres.is_v6() && adres.to_v6().is_v4_mapped())
        return {asio::ip::make_address_v4(asio::ip::v4_mapped, adres.to_v6()), karsi.port()};
    return karsi;
}

}  // namespace

// Layout: prefix in bytes 0-3, role in byte 4, token in bytes 5-12, big-endian. baglanma_coz reads
// the same offsets.
BaglanmaDatagrami baglanma_datagrami(Rol rol, uint64_t belirtec) {
    BaglanmaDatagrami d{};
    sihir_yaz(d.data(), baglanma_sihri);
    d[4] = static_cast<uint8_t>(rol);
    be_yaz(d.data() + 5, belirtec, 8);
    return d;
}

std::optional<Baglanma> baglanma_coz(std::span<const uint8_t> d) {
    // The exact length is tested first; that makes the reads of d[4] and of the token behind it
    // valid.
    if (d.size() != baglanma_boyutu || !sihir_mi(d, baglanma_sihri) || !rol_gecerli_mi(d[4]))
        return std::nullopt;
    return Baglanma{static_cast<Rol>(d[4]), be_oku(d.data() + 5, 8)};
}

// Prefix and token only. aktarici_soketi builds the same datagram itself and compares it byte for
// byte with what arrives, so no decoder is needed.
OnayDatagrami onay_datagrami(uint64_t belirtec) {
    OnayDatagrami d{};
    sihir_yaz(d.data(), onay_sihri);
    be_yaz(d.data() + 4, belirtec, 8);
    return d;
}

// Layout: prefix 0-3, token 4-11, family byte (4 or 6) at 12, address from 13, port in the last
// two bytes. IPv4 thus takes 13 + 4 + 2 = 19 bytes and IPv6 13 + 16 + 2 = 31. An IPv6 scope id is
// not carried.
std::vector<uint8_t> karsi_datagrami(uint64_t belirtec, const udp::endpoint& karsi) {
    const bool v4 = karsi.address().is_v4();
    std::vector<uint8_t> d(v4 ? karsi_v4_boyutu : karsi_v6_boyutu);
    sihir_yaz(d.data(), karsi_sihri);
    be_yaz(d.data() + 4, belirtec, 8);
    d[12] = v4 ? 4 : 6;
    if (v4) {
        auto b = karsi.address().to_v4().to_bytes();
        std::copy(b.begin(), b.end(), d.begin() + 13);
    } else {
        auto b = karsi.address().to_v6().to_bytes();
        std::copy(b.begin(), b.end(), d.begin() + 13);
    }
    be_yaz(d.data() + d.size() - 2, karsi.port(), 2);
    return d;
}

std::optional<udp::endpoint> karsi_coz(std::span<const uint8_t> d, uint64_t belirtec) {
    // The minimum length covers the token and the family byte read next; the exact length can be
    // tested only once the family is known.
    if (d.size() < karsi_en_kisa || !sihir_mi(d, karsi_sihri)) return std::nullopt;
    if (be_oku(d.data() + 4, 8) != belirtec) return std::nullopt;
    // Family and length must agree. The port follows the address: at 13 + 4 = 17 here, at 13 + 16
    // = 29 for IPv6.
    if (d[12] == 4 && d.size() == karsi_v4_boyutu) {
        asio::ip::address_v4::bytes_type b;
        std::copy_n(d.begin() + 13, b.size(), b.begin());
        return udp::endpoint(asio::ip::address_v4(b), static_cast<uint16_t>(be_oku(&d[17], 2)));
    }
    if (d[12] == 6 && d.size() == karsi_v6_boyutu) {
        asio::ip::address_v6::bytes_type b;
        std::copy_n(d.begin() + 13, b.size(), b.begin());
        return udp::endpoint(asio::ip::address_v6(b, 0), static_cast<uint16_t>(be_oku(&d[29], 2)));
    }
    return std::nullopt;
}

DelmeDatagrami delme_datagrami(uint64_t belirtec, Isaret isaret) {
    DelmeDatagrami d{};
    sihir_yaz(d.data(), delme_sihri);
    be_yaz(d.data() + 4, belirtec, 8);
    d[12] = static_cast<uint8_t>(isaret);
    return d;
}

// Absent for a wrong length, prefix or token, or an unknown sign byte, so the cast below yields
// only signs that delme_karari handles.
std::optional<Isaret> delme_coz(std::span<const uint8_t> d, uint64_t belirtec) {
    if (d.size() != delme_boyutu || !sihir_mi(d, delme_sihri)) return std::nullopt;
    if (be_oku(d.data() + 4, 8) != belirtec || !isaret_gecerli_mi(d[12])) return std::nullopt;
    return static_cast<Isaret>(d[12]);
}

// Pure decision for one received datagram, with no state kept between calls. `karsi` must already
// be in the socket's address family (see aileye_uydur), or the comparisons with `kaynak` fail for
// the right peer.
DelmeKarari delme_karari(Rol rol, std::span<const uint8_t> datagram, const udp::endpoint& kaynak,
                         const udp::endpoint& karsi, const udp::endpoint& aktarici,
                         uint64_t belirtec) {
    const bool host = rol == Rol::Host;
    // Length separates markers from other traffic: a datagram of exactly this size is judged as a
    // marker only, and an undecodable one is ignored rather than taken for QUIC.
    if (datagram.size() == delme_boyutu) {
        auto isaret = delme_coz(datagram, belirtec);
        if (!isaret) return DelmeKarari::Yoksay;
        switch (*isaret) {
            case Isaret::Yoklama:
                return kaynak == karsi ? DelmeKarari::YanitVer : DelmeKarari::Yoksay;
            case Isaret::Yanit:
                // An answer from the peer's own address proves the round trip, because the peer
                // sends it only after receiving a probe. The host ignores it, as the choice of
                // route is the viewer's.
                return kaynak == karsi && !host ? DelmeKarari::Dogrudan : DelmeKarari::Yoksay;
            case Isaret::Tamam:
            case Isaret::Kal:
                // The source is not compared here: "done" comes straight from the viewer, but
                // "stay" arrives through the relay and so carries the relay's address.
                return host ? DelmeKarari::AktariciyaDon : DelmeKarari::Yoksay;
        }
        return DelmeKarari::Yoksay;
    }
    // Anything longer from either known address is the viewer's QUIC: it has
    // decided already, even if its marker was lost.
    if (host && datagram.size() > delme_boyutu && (kaynak == karsi || kaynak == aktarici))
        return DelmeKarari::AktariciyaDon;
    return DelmeKarari::Yoksay;
}

SoketTanimlayici::~SoketTanimlayici() {
    // A negative value means that nothing is owned, as after a move.
    if (fd_ >= 0) ::close(fd_);
}

SoketTanimlayici& SoketTanimlayici::operator=(SoketTanimlayici&& diger) noexcept {
    // On self-assignment the descriptor would be closed and then kept as if still open.
    if (this != &diger) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = diger.birak();
    }
    return *this;
}

// The parameters are taken by value so that they live in the coroutine's frame across every
// suspension.
asio::awaitable<SoketTanimlayici> aktarici_soketi(udp::endpoint aktarici, uint64_t belirtec,
                                                  Rol rol, DelikSureleri sureler) {
    udp::socket soket(co_await asio::this_coro::executor);
    std::error_code hata;
    soket.open(aktarici.protocol(), hata);
    // Dual stack whatever the system's default: an IPv6 relay may send the
    // socket's owner to a peer that is reachable only over IPv4.
    if (!hata && aktarici.address().is_v6()) soket.set_option(asio::ip::v6_only(false), hata);
    // Port 0 lets the system choose a free one. The dual-stack option has to be set before this,
    // and each step runs only if the one before it succeeded, so one check covers all.
    if (!hata) soket.bind(udp::endpoint(aktarici.protocol(), 0), hata);
    if (hata) ic::sistem_hatasi(hata);

    const auto baglanma = baglanma_datagrami(rol, belirtec);
    const auto beklenen = onay_datagrami(belirtec);
    const auto bitis = Saat::now() + sureler.baglanma_siniri;
    std::array<uint8_t, baglanma_tamponu> tampon{};
    udp::endpoint kaynak;
    for (;;) {
        // Reached after a wait that ended at `bitis` without a confirmation; a relay that stays
        // silent gives this message, while a failed send gives the system's error.
        if (Saat::now() >= bitis) throw Hata(baglanma_hatasi(aktarici.port()));
        if (auto e = co_await ic::gonder(soket, asio::buffer(baglanma), aktarici))
            ic::sistem_hatasi(e);
        const auto sonraki = std::min(Saat::now() + sureler.baglanma_tekrari, bitis);
        for (;;) {
            auto alim = co_await ic::zamana_kadar_al(soket, asio::buffer(tampon), kaynak, sonraki);
            if (alim.zaman_asimi || alim.hata) break;
            // Source, length and every byte, token included, must match; a late or foreign
            // datagram leaves the wait running until `sonraki`.
            if (kaynak == aktarici && alim.boyut == beklenen.size() &&
                std::equal(beklenen.begin(), beklenen.end(), tampon.begin()))
                co_return tanimlayiciya(soket);
        }
    }
}

asio::awaitable<AktariciYolu> aktarici_ve_delik(udp::endpoint aktarici, uint64_t belirtec, Rol rol,
                                                DelikSureleri sureler) {
    SoketTanimlayici sahip = co_await aktarici_soketi(aktarici, belirtec, rol, sureler);
    // Being set is enough, even to an empty value: the relay socket is returned at once, with no
    // wait for the peer and no probes.
    if (std::getenv("MOVRA_DELIK_YOK") != nullptr) co_return AktariciYolu{std::move(sahip), {}};

    udp::socket soket = soket_yap(co_await asio::this_coro::executor, aktarici.protocol(), sahip);
    auto duyurulan = co_await karsi_bekle(soket, aktarici, belirtec, rol, sureler);
    // No announcement in time is not an error: the socket is still bound to the relay, which then
    // carries the connection.
    if (!duyurulan) co_return AktariciYolu{tanimlayiciya(soket), {}};
    const std::optional<udp::endpoint> karsi = aileye_uydur(*duyurulan, aktarici);

    const bool cevap = co_await delik_ac(soket, aktarici, *karsi, belirtec, rol, sureler);
    // The host returns no peer address whatever the outcome, and sends no marker, since it only
    // waits for the viewer's decision.
    if (rol == Rol::Host) co_return AktariciYolu{tanimlayiciya(soket), {}};

    // "Done" takes the direct path just proven; "stay" goes to the relay, because the direct path
    // gave no answer.
    co_await karar_bildir(soket, cevap ? *karsi : aktarici, belirtec,
                          cevap ? Isaret::Tamam : Isaret::Kal, sureler);
    AktariciYolu yol{tanimlayiciya(soket), {}};
    // Stored in the converted form, which this descriptor can send to as it is.
    if (cevap) yol.karsi = *karsi;
    co_return yol;
}

}  // namespace cekirdek::sinyal
