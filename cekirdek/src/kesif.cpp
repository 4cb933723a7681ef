/*
 * Finds peers over UDP with short text datagrams: a search sends probes to the IPv4 broadcast
 * address, and a peer whose number, alias or list membership matches sends back its number, port
 * and name. The searching coroutines share one rhythm: send, listen until the next resend moment,
 * repeat until the deadline. The answering coroutine has no end of its own and replies from the
 * address it is bound to. Its alias lives in a mutex-guarded object shared with its other holders,
 * so a change takes effect from the next probe on, while number, port and name are fixed when it
 * starts.
 */
#include "cekirdek/kesif.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "udp_bekleme.h"

namespace cekirdek::kesif {

namespace {

using asio::ip::udp;
using ic::Saat;

constexpr std::string_view yoklama_oneki = "QVRN?";
constexpr std::string_view liste_yoklamasi = "QVRN?*";
constexpr std::string_view takma_ad_oneki = "QVRN?@";
constexpr std::string_view yanit_oneki = "QVRN!";

// UTF-8 continuation bytes carry 10 in their top two bits. In C3 A7, a single character, C3 is the
// lead byte and A7 is the continuation.
bool devam_bayti_mi(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

// A plain unsigned decimal: an optional "+", then digits only, in range.
template <class T>
std::optional<T> sayi_coz(std::string_view metin) {
    // std::from_chars refuses a leading plus, so it is taken off by hand. One plus goes at most:
    // "++5" still fails the digit check.
    if (!metin.empty() && metin.front() == '+') metin.remove_prefix(1);
    if (metin.empty()) return std::nullopt;
    if (!std::all_of(metin.begin(), metin.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    T deger{};
    auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), deger);
    // A value too large for T is reported as an error instead of wrapping, so "70000" read as a
    // uint16_t gives nothing.
    if (hata != std::errc() || son != metin.data() + metin.size()) return std::nullopt;
    return deger;
}

// The view borrows the bytes and is valid only as long as the buffer behind it.
std::string_view metin_olarak(std::span<const uint8_t> d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Errors that mean the probe has no way out of this machine, so nobody can
// answer it: the search simply finds nothing.
bool yol_yok_mu(const std::error_code& hata) {
    return hata == asio::error::network_unreachable || hata == asio::error::host_unreachable;
}

// Port 0 lets the system pick a free port, to which the replies come back. Without the broadcast
// option a send to the broadcast address is refused. Each step runs only if the one before it
// succeeded, so the first error is the one passed on.
udp::socket yayin_soketi(const asio::any_io_executor& yurutucu) {
    udp::socket soket(yurutucu);
    std::error_code hata;
    soket.open(udp::v4(), hata);
    if (!hata) soket.bind(udp::endpoint(udp::v4(), 0), hata);
    if (!hata) soket.set_option(asio::socket_base::broadcast(true), hata);
    if (hata) ic::sistem_hatasi(hata);
    return soket;
}

// A received datagram as a reply, when it is valid UTF-8 and parses.
std::optional<Yanit> alinan_yanit(std::span<const uint8_t> d) {
    if (!mesaj::utf8_gecerli_mi(d)) return std::nullopt;
    return yanit_coz(metin_olarak(d));
}

const udp::endpoint yayin_adresi{asio::ip::address_v4::broadcast(), kesif_portu};

}  // namespace

// Builds "QVRN!number;port;name". Semicolons are dropped from the name because they separate the
// fields, and its length is limited in code points, not bytes.
std::string yanit(uint32_t numara, uint16_t port, std::string_view ad) {
    std::string kalan;
    std::size_t karakter = 0;
    for (char c : ad) {
        if (c == ';') continue;
        if (!devam_bayti_mi(c)) {
            // The limit is tested at lead bytes only. The continuation bytes of the last admitted
            // character still follow it, so the cut does not split a character.
            if (karakter == azami_ad_karakteri) break;
            ++karakter;
        }
        kalan.push_back(c);
    }
    return std::string(yanit_oneki) + std::to_string(numara) + ";" + std::to_string(port) + ";" +
           kalan;
}

// Reads what `yanit` writes: "QVRN!123456789;5000;Ev" gives number 123456789, port 5000 and name
// "Ev". The first semicolon is required.
std::optional<Yanit> yanit_coz(std::string_view metin) {
    if (!metin.starts_with(yanit_oneki)) return std::nullopt;
    metin.remove_prefix(yanit_oneki.size());
    auto ilk = metin.find(';');
    if (ilk == std::string_view::npos) return std::nullopt;
    std::string_view numara_metni = metin.substr(0, ilk);
    std::string_view kalan = metin.substr(ilk + 1);
    auto ikinci = kalan.find(';');
    std::string_view port_metni = kalan.substr(0, ikinci);
    // Without a second semicolon the port runs to the end and the name is empty. With one,
    // everything after it is the name, further semicolons included.
    std::string_view ad = ikinci == std::string_view::npos ? "" : kalan.substr(ikinci + 1);
    auto numara = sayi_coz<uint32_t>(numara_metni);
    auto port = sayi_coz<uint16_t>(port_metni);
    if (!numara || !port) return std::nullopt;
    return Yanit{*numara, *port, std::string(ad)};
}

std::string sayi_yoklamasi(uint32_t numara) {
    return std::string(yoklama_oneki) + std::to_string(numara);
}

// Number and list probes must match the whole datagram, so one trailing byte is enough to leave
// them unanswered. An alias probe is compared with the current alias under its lock, and an unset
// alias matches nothing.
bool yanitlanir_mi(std::span<const uint8_t> datagram, std::string_view kendi_yoklamasi,
                   bool listede, TakmaAd& takma_ad) {
    std::string_view metin = metin_olarak(datagram);
    if (metin == kendi_yoklamasi) return true;
    if (listede && metin == liste_yoklamasi) return true;
    if (!metin.starts_with(takma_ad_oneki)) return false;
    std::lock_guard kilit(takma_ad.kilit);
    return takma_ad.deger && metin.substr(takma_ad_oneki.size()) == *takma_ad.deger;
}

// The parameters are taken by value because the coroutine keeps using them after the caller's own
// arguments may be gone.
asio::awaitable<void> yanitla_adreste(udp::endpoint adres, uint32_t numara, uint16_t port,
                                      std::string ad, PaylasilanTakmaAd takma_ad, bool listede) {
    udp::socket soket(co_await asio::this_coro::executor);
    std::error_code hata;
    soket.open(adres.protocol(), hata);
    if (!hata) soket.bind(adres, hata);
    if (hata) ic::sistem_hatasi(hata);

    // The loop dereferences the pointer for each datagram, so a missing alias object is replaced
    // by one of its own.
    if (!takma_ad) takma_ad = std::make_shared<TakmaAd>();
    const std::string kendi_yoklamasi = sayi_yoklamasi(numara);
    const std::string cevap = yanit(numara, port, ad);
    std::array<uint8_t, kesif_tamponu> tampon{};
    udp::endpoint kaynak;
    for (;;) {
        // `as_tuple` delivers a receive error as a value next to the size, where plain
        // `use_awaitable` would throw it.
        auto [alim_hatasi, boyut] = co_await soket.async_receive_from(
            asio::buffer(tampon), kaynak, asio::experimental::as_tuple(asio::use_awaitable));
        if (alim_hatasi) ic::sistem_hatasi(alim_hatasi);
        if (!yanitlanir_mi(std::span(tampon.data(), boyut), kendi_yoklamasi, listede, *takma_ad))
            continue;
        // The result is dropped on purpose of the loop: one asker that cannot be reached does not
        // stop the answers to others.
        co_await ic::gonder(soket, asio::buffer(cevap), kaynak);
    }
}

asio::awaitable<void> yanitla(uint32_t numara, uint16_t port, std::string ad,
                              PaylasilanTakmaAd takma_ad, bool listede) {
    return yanitla_adreste(udp::endpoint(udp::v4(), kesif_portu), numara, port, std::move(ad),
                           std::move(takma_ad), listede);
}

// Resends the probe every `ara_yenileme`, since datagrams can be lost, and returns at the first
// reply carrying the wanted number. The result joins the address the reply came from with the port
// named inside it, because the datagram's own source port belongs to the answering socket.
asio::awaitable<std::optional<std::pair<udp::endpoint, std::string>>> ara_adrese(
    udp::endpoint hedef, uint32_t numara, std::chrono::milliseconds sure) {
    udp::socket soket = yayin_soketi(co_await asio::this_coro::executor);
    const std::string yoklama = sayi_yoklamasi(numara);
    const auto bitis = Saat::now() + sure;
    std::array<uint8_t, kesif_tamponu> tampon{};
    udp::endpoint kaynak;
    while (Saat::now() < bitis) {
        if (auto hata = co_await ic::gonder(soket, asio::buffer(yoklama), hedef)) {
            if (yol_yok_mu(hata)) co_return std::nullopt;
            ic::sistem_hatasi(hata);
        }
        // Capped at the deadline, so the last listening round does not run past it.
        const auto sonraki = std::min(Saat::now() + ara_yenileme, bitis);
        for (;;) {
            auto alim = co_await ic::zamana_kadar_al(soket, asio::buffer(tampon), kaynak, sonraki);
            // A timeout or receive error ends this round only; the outer loop probes again if time
            // is left.
            if (alim.zaman_asimi || alim.hata) break;
            auto y = alinan_yanit(std::span(tampon.data(), alim.boyut));
            if (!y || y->numara != numara) continue;
            co_return std::pair{udp::endpoint(kaynak.address(), y->port), std::move(y->ad)};
        }
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<std::pair<udp::endpoint, std::string>>> ara_hedefe(
    uint32_t numara, std::chrono::milliseconds sure) {
    return ara_adrese(yayin_adresi, numara, sure);
}

// Listens for the whole of `sure`, as the number of peers is not known beforehand. Without a route
// it stops early and returns what it has gathered so far.
asio::awaitable<std::vector<Bulunan>> tara_adrese(udp::endpoint hedef,
                                                  std::chrono::milliseconds sure) {
    udp::socket soket = yayin_soketi(co_await asio::this_coro::executor);
    const auto bitis = Saat::now() + sure;
    std::vector<Bulunan> liste;
    std::array<uint8_t, kesif_tamponu> tampon{};
    udp::endpoint kaynak;
    while (Saat::now() < bitis) {
        if (auto hata = co_await ic::gonder(soket, asio::buffer(liste_yoklamasi), hedef)) {
            if (yol_yok_mu(hata)) break;
            ic::sistem_hatasi(hata);
        }
        const auto sonraki = std::min(Saat::now() + tara_yenileme, bitis);
        for (;;) {
            auto alim = co_await ic::zamana_kadar_al(soket, asio::buffer(tampon), kaynak, sonraki);
            if (alim.zaman_asimi || alim.hata) break;
            auto y = alinan_yanit(std::span(tampon.data(), alim.boyut));
            if (!y) continue;
            // Peers answer each resent probe again, so entries are kept unique by number and the
            // first reply wins.
            bool var = std::any_of(liste.begin(), liste.end(),
                                   [&](const Bulunan& b) { return b.numara == y->numara; });
            if (!var) liste.push_back({y->numara, udp::endpoint(kaynak.address(), y->port), y->ad});
        }
    }
    // Peers with equal names keep the order in which they were found.
    std::stable_sort(liste.begin(), liste.end(),
                     [](const Bulunan& a, const Bulunan& b) { return a.ad < b.ad; });
    co_return liste;
}

asio::awaitable<std::vector<Bulunan>> tara_hedefe(std::chrono::milliseconds sure) {
    return tara_adrese(yayin_adresi, sure);
}

}  // namespace cekirdek::kesif
