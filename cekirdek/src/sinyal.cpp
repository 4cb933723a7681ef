/*
 * Talks to the signalling server over QUIC, as a host that stays registered or as a client that
 * asks one question. host_kaydi keeps its connection open and hands incoming calls to callbacks,
 * while bul and durumlar go through sor, which opens a connection, reads one answer and closes it.
 * Refusals, time-outs and unexpected answers all surface as cekirdek::Hata exceptions. sunucu_coz
 * turns the text of a server address into the endpoint these calls take.
 */
#include "cekirdek/sinyal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <charconv>
#include <cstdio>

#include "cekirdek/etiketler.h"
#include "cekirdek/hata.h"
#include "cekirdek/tasima.h"

namespace cekirdek::sinyal {

namespace {

using asio::ip::udp;

// A text in double quotes, escaped as a debug form shows it.
std::string tirnakli(const std::string& s) {
    // The text is decoded by explicit length, so an embedded NUL is shown as \0 rather than ending
    // the output. Each continue in the switch moves on to the next character of the while loop.
    std::string sonuc = "\"";
    int32_t i = 0;
    const auto uzunluk = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < uzunluk) {
        const int32_t bas = i;
        UChar32 c;
        U8_NEXT(p, i, uzunluk, c);
        switch (c) {
            case '"':
                sonuc += "\\\"";
                continue;
            case '\\':
                sonuc += "\\\\";
                continue;
            case '\n':
                sonuc += "\\n";
                continue;
            case '\r':
                sonuc += "\\r";
                continue;
            case '\t':
                sonuc += "\\t";
                continue;
            case 0:
                sonuc += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0 || !u_isprint(c) || u_getIntPropertyValue(c, UCHAR_GRAPHEME_EXTEND)) {
            char tampon[16];
            std::snprintf(tampon, sizeof tampon, "\\u{%x}",
                          static_cast<unsigned>(c < 0 ? 0xFFFD : c));
            sonuc += tampon;
        } else {
            sonuc.append(s, static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas));
        }
    }
    return sonuc + "\"";
}

// Writes the elements as [1, 2], or [] when there are none. Taking the container as const matters
// for std::vector<bool>: its const iteration yields plain bool in libstdc++, while a non-const one
// yields a proxy that would miss the bool branch and print as a number.
template <class Dizi>
std::string liste(const Dizi& dizi) {
    std::string sonuc = "[";
    bool ilk = true;
    for (auto oge : dizi) {
        if (!ilk) sonuc += ", ";
        ilk = false;
        if constexpr (std::is_same_v<decltype(oge), bool>)
            sonuc += oge ? "true" : "false";
        else
            sonuc += std::to_string(static_cast<uint64_t>(oge));
    }
    return sonuc + "]";
}

// std::visit in metin needs an overload for each message type, so a new alternative in Sinyal does
// not compile until it is given a text form here.
struct Yazdirici {
    std::string operator()(const Kayit& k) const {
        return "Kayit { acik: " + liste(k.acik) + ", imza: " + liste(k.imza) +
               ", ad: " + tirnakli(k.ad) + ", surum: " + tirnakli(k.surum) + " }";
    }
    std::string operator()(const Kayitli& k) const {
        return "Kayitli { numara: " + std::to_string(k.numara) +
               ", aktarici: " + std::to_string(k.aktarici) + " }";
    }
    std::string operator()(const Gelen& g) const {
        return "Gelen { belirtec: " + std::to_string(g.belirtec) + " }";
    }
    std::string operator()(const Bul& b) const {
        return "Bul { numara: " + std::to_string(b.numara) + " }";
    }
    std::string operator()(const Bulundu& b) const {
        return "Bulundu { belirtec: " + std::to_string(b.belirtec) + ", acik: " + liste(b.acik) +
               ", ad: " + tirnakli(b.ad) + ", aktarici: " + std::to_string(b.aktarici) + " }";
    }
    std::string operator()(const Yok& y) const { return "Yok(" + tirnakli(y.metin) + ")"; }
    std::string operator()(const Hata& h) const { return "Hata(" + tirnakli(h.metin) + ")"; }
    std::string operator()(const Durum& d) const {
        return "Durum { numaralar: " + liste(d.numaralar) + " }";
    }
    std::string operator()(const Durumlar& d) const {
        return "Durumlar(" + liste(d.cevrimici) + ")";
    }
};

std::optional<uint16_t> port_coz(std::string_view metin) {
    // Signs, spaces and empty text are refused before parsing.
    if (metin.empty() ||
        !std::all_of(metin.begin(), metin.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint16_t port = 0;
    auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), port);
    // A value above 65535 is reported by from_chars as out of range, so "65535" is accepted and
    // "65536" is not. Leading zeros are harmless: "0080" gives 80.
    if (hata != std::errc() || son != metin.data() + metin.size()) return std::nullopt;
    return port;
}

// Coroutines below hold these texts as string_view across suspensions, which works because
// literals live as long as the program. A view of a temporary string passed in their place could
// dangle.
constexpr std::string_view ana_sunucuya_ulasilamadi = "Movra Zoredez sunucusuna ulaşılamadı";
constexpr std::string_view sunucuya_ulasilamadi = "sunucuya ulaşılamadı";
constexpr std::string_view yanit_vermedi = "sunucu yanıt vermedi";
constexpr std::string_view tamam_nedeni = "tamam";

[[noreturn]] void beklenmeyen(const Sinyal& s) {
    // The namespace is spelled out because plain Hata here names the signalling message, not the
    // exception type.
    throw cekirdek::Hata("beklenmeyen yanıt: " + metin(s));
}

// Connects to the signalling server within `sure`; an expired wait is
// reported with `ulasilamadi`, other failures with their own text.
asio::awaitable<quic::Baglanti> sunucuya_baglan(udp::endpoint sunucu,
                                                std::chrono::milliseconds sure,
                                                std::string_view ulasilamadi) {
    auto yurutucu = co_await asio::this_coro::executor;
    quic::Uc uc = tasima::istemci_ucu(yurutucu, tasima::sinyal_alpn);
    // The timer starts before the connection attempt and races it. wait_for_one cancels the loser,
    // and the group completes only after both operations have ended.
    asio::steady_timer zamanlayici(yurutucu, sure);
    auto [sira, hata, baglanti, zaman_hatasi] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(yurutucu, tasima::baglan(uc, sunucu), asio::experimental::deferred),
            zamanlayici.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)zaman_hatasi;
    // sira[0] is the index of the operation that finished first, and 1 is the timer. This is
    // tested before hata because a cancelled connection attempt may also leave an exception, which
    // would hide the time-out text.
    if (sira[0] == 1) throw cekirdek::Hata(std::string(ulasilamadi));
    if (hata) std::rethrow_exception(hata);
    co_return baglanti;
}

asio::awaitable<quic::CiftAkis> akis_ac(quic::Baglanti& baglanti) {
    // as_tuple delivers the error code as a value instead of throwing it, so it can be converted
    // to the transport layer's own error.
    auto [hata, akis] =
        co_await baglanti.cift_yonlu_ac(asio::experimental::as_tuple(asio::use_awaitable));
    if (hata) throw tasima::hata(hata);
    // A structured binding is not moved implicitly on return, so the move is explicit.
    co_return std::move(akis);
}

// One request and its single answer, under the answer time-out; the
// connection is closed with "tamam" once the answer is in.
// (GCC 12 destroys temporaries inside a co_await expression twice: every
// message sent below is a named local.)
asio::awaitable<Sinyal> sor(udp::endpoint sunucu, const Sinyal& istek, SinyalSureleri sureler,
                            std::string_view ulasilamadi) {
    quic::Baglanti baglanti = co_await sunucuya_baglan(sunucu, sureler.baglanma, ulasilamadi);
    quic::CiftAkis akis = co_await akis_ac(baglanti);
    // istek is held by reference while this coroutine is suspended, so the caller must keep the
    // message alive until sor finishes. bul and durumlar do so with a named local.
    co_await mesaj::yaz(akis.gonder, istek);
    std::optional<Sinyal> yanit = co_await sureli_oku(akis.al, sureler.yanit);
    if (!yanit) throw cekirdek::Hata(std::string(yanit_vermedi));
    baglanti.kapat(0, tamam_nedeni);
    // The close is written on the connection's own strand. Waiting for it
    // (no network wait: the connection ends as it writes) means a caller
    // that stops its executor once it has the answer has still told the
    // server, which would otherwise hold the connection until its idle
    // time-out.
    quic::Kapanis kapanis = co_await baglanti.kapanis_bekle();
    (void)kapanis;
    co_return std::move(*yanit);
}

}  // namespace

std::vector<uint8_t> kayit_imza_girdisi(std::span<const uint8_t> baglanti_bagi) {
    // The signed bytes are the label followed directly by the connection binding, with no length
    // or separator, so whoever verifies the signature must join the same parts in the same order.
    // The label keeps it distinct from signatures made for other purposes.
    std::vector<uint8_t> girdi(etiket::kayit_imzasi.begin(), etiket::kayit_imzasi.end());
    girdi.insert(girdi.end(), baglanti_bagi.begin(), baglanti_bagi.end());
    return girdi;
}

asio::awaitable<void> host_kaydi(udp::endpoint sunucu, KayitBilgisi bilgi, KayitliIslevi kayitli,
                                 GelenIslevi gelen, SinyalSureleri sureler) {
    quic::Baglanti baglanti =
        co_await sunucuya_baglan(sunucu, sureler.baglanma, sunucuya_ulasilamadi);
    quic::CiftAkis akis = co_await akis_ac(baglanti);
    // The binding comes from the established connection, so the signature can be made only after
    // connecting and belongs to this connection's registration.
    const auto bag = tasima::baglanti_bagi(baglanti);
    const auto imza = bilgi.kimlik->imzala(kayit_imza_girdisi(bag));
    const Sinyal kayit = Kayit{bilgi.kimlik->acik(), std::vector<uint8_t>(imza.begin(), imza.end()),
                               bilgi.ad, bilgi.surum};
    co_await mesaj::yaz(akis.gonder, kayit);
    // No time-out of its own: the QUIC idle time-out ends a silent server.
    Sinyal yanit = co_await mesaj::oku<Sinyal>(akis.al);
    // A refusal carries the server's own text, which is passed on unchanged; any other answer than
    // Kayitli is reported as unexpected.
    if (auto* h = std::get_if<Hata>(&yanit)) throw cekirdek::Hata(h->metin);
    auto* k = std::get_if<Kayitli>(&yanit);
    if (!k) beklenmeyen(yanit);
    // The server sends only a port for the relay, so its address is taken to be the one the
    // signalling server was reached at.
    const udp::endpoint aktarici(sunucu.address(), k->aktarici);
    // Called once, before the first call to gelen.
    kayitli(*k);
    // The loop has no normal exit: it ends with an exception, from a Hata message, a failed read
    // or the callback itself. Other message types are ignored. gelen runs inline, so the next
    // message is not read until it returns.
    for (;;) {
        Sinyal s = co_await mesaj::oku<Sinyal>(akis.al);
        if (auto* h = std::get_if<Hata>(&s)) throw cekirdek::Hata(h->metin);
        if (auto* g = std::get_if<Gelen>(&s)) gelen(g->belirtec, aktarici);
    }
}

asio::awaitable<Bulundu> bul(udp::endpoint sunucu, uint32_t numara, SinyalSureleri sureler) {
    const Sinyal istek = Bul{numara};
    Sinyal yanit = co_await sor(sunucu, istek, sureler, ana_sunucuya_ulasilamadi);
    if (auto* b = std::get_if<Bulundu>(&yanit)) co_return std::move(*b);
    // A number that was not found is thrown as an error too, so a normal return always carries a
    // Bulundu.
    if (auto* y = std::get_if<Yok>(&yanit)) throw cekirdek::Hata(y->metin);
    if (auto* h = std::get_if<Hata>(&yanit)) throw cekirdek::Hata(h->metin);
    beklenmeyen(yanit);
}

asio::awaitable<std::vector<bool>> durumlar(udp::endpoint sunucu, std::vector<uint32_t> numaralar,
                                            SinyalSureleri sureler) {
    const Sinyal istek = Durum{std::move(numaralar)};
    Sinyal yanit = co_await sor(sunucu, istek, sureler, sunucuya_ulasilamadi);
    // Yok is not an expected answer to this request, so unlike in bul it ends in beklenmeyen.
    if (auto* d = std::get_if<Durumlar>(&yanit)) co_return std::move(d->cevrimici);
    if (auto* h = std::get_if<Hata>(&yanit)) throw cekirdek::Hata(h->metin);
    beklenmeyen(yanit);
}

std::optional<udp::endpoint> adres_sec(const std::vector<udp::endpoint>& adresler) {
    // The first IPv4 address wins wherever it stands: from v6, v4-a, v4-b the result is v4-a.
    // Without one, the first address is used, and an empty list gives nullopt.
    auto v4 = std::find_if(adresler.begin(), adresler.end(),
                           [](const udp::endpoint& a) { return a.address().is_v4(); });
    if (v4 != adresler.end()) return *v4;
    if (adresler.empty()) return std::nullopt;
    return adresler.front();
}

std::string metin(const Sinyal& sinyal) {
    return std::visit(Yazdirici{}, sinyal);
}

std::optional<udp::endpoint> soket_adresi_coz(std::string_view metin) {
    // The last colon is the separator, because an IPv6 address contains colons of its own.
    auto ayrac = metin.rfind(':');
    if (ayrac == std::string_view::npos) return std::nullopt;
    auto port = port_coz(metin.substr(ayrac + 1));
    if (!port) return std::nullopt;
    std::string_view ana = metin.substr(0, ayrac);
    std::error_code hata;
    // The length test comes first because front and back need non-empty text, and size() - 2 must
    // not wrap around.
    if (ana.size() >= 2 && ana.front() == '[' && ana.back() == ']') {
        auto adres = asio::ip::make_address_v6(std::string(ana.substr(1, ana.size() - 2)), hata);
        if (hata) return std::nullopt;
        return udp::endpoint(adres, *port);
    }
    // Without brackets only IPv4 is accepted. A host name or a bare IPv6 address fails here and
    // gives nullopt, which sunucu_coz takes as a reason to try the resolver.
    auto adres = asio::ip::make_address_v4(std::string(ana), hata);
    if (hata) return std::nullopt;
    return udp::endpoint(adres, *port);
}

asio::awaitable<udp::endpoint> sunucu_coz(std::string adres) {
    // A literal address with a port needs no lookup, so the resolver is skipped.
    if (auto dogrudan = soket_adresi_coz(adres)) co_return *dogrudan;
    // The default port is added only when the text has no colon at all: "ornek" gets it, while
    // "ornek:5000" stays as written.
    std::string arama = adres.find(':') == std::string::npos
                            ? adres + ":" + std::to_string(varsayilan_port)
                            : adres;
    auto ayrac = arama.rfind(':');
    std::string ana = arama.substr(0, ayrac);
    std::string port = arama.substr(ayrac + 1);

    // Asio runs getaddrinfo on its own resolver thread, so the blocking call
    // never holds one of the runtime's workers.
    udp::resolver cozucu(co_await asio::this_coro::executor);
    // numeric_service requires the port to be a number, so a service name such as "http" fails
    // instead of being looked up.
    auto [hata, sonuclar] =
        co_await cozucu.async_resolve(ana, port, udp::resolver::numeric_service,
                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (hata) throw cekirdek::Hata(hata.message());
    std::vector<udp::endpoint> adresler;
    for (const auto& s : sonuclar) adresler.push_back(s.endpoint());
    auto secilen = adres_sec(adresler);
    if (!secilen) throw cekirdek::Hata(arama + " çözülemedi");
    co_return *secilen;
}

}  // namespace cekirdek::sinyal
