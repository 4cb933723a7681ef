#include "cekirdek/sinyal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <charconv>
#include <cstdio>

#include "cekirdek/hata.h"

namespace cekirdek::sinyal {

namespace {

using asio::ip::udp;

// A text in double quotes, escaped as a debug form shows it.
std::string tirnakli(const std::string& s) {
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
    if (metin.empty() ||
        !std::all_of(metin.begin(), metin.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint16_t port = 0;
    auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), port);
    if (hata != std::errc() || son != metin.data() + metin.size()) return std::nullopt;
    return port;
}

}  // namespace

std::optional<udp::endpoint> adres_sec(const std::vector<udp::endpoint>& adresler) {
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
    auto ayrac = metin.rfind(':');
    if (ayrac == std::string_view::npos) return std::nullopt;
    auto port = port_coz(metin.substr(ayrac + 1));
    if (!port) return std::nullopt;
    std::string_view ana = metin.substr(0, ayrac);
    std::error_code hata;
    if (ana.size() >= 2 && ana.front() == '[' && ana.back() == ']') {
        auto adres = asio::ip::make_address_v6(std::string(ana.substr(1, ana.size() - 2)), hata);
        if (hata) return std::nullopt;
        return udp::endpoint(adres, *port);
    }
    auto adres = asio::ip::make_address_v4(std::string(ana), hata);
    if (hata) return std::nullopt;
    return udp::endpoint(adres, *port);
}

asio::awaitable<udp::endpoint> sunucu_coz(std::string adres) {
    if (auto dogrudan = soket_adresi_coz(adres)) co_return *dogrudan;
    std::string arama = adres.find(':') == std::string::npos
                            ? adres + ":" + std::to_string(varsayilan_port)
                            : adres;
    auto ayrac = arama.rfind(':');
    std::string ana = arama.substr(0, ayrac);
    std::string port = arama.substr(ayrac + 1);

    // Asio runs getaddrinfo on its own resolver thread, so the blocking call
    // never holds one of the runtime's workers.
    udp::resolver cozucu(co_await asio::this_coro::executor);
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
