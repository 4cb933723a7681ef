/*
 * Resolution classifies the typed text first and then takes one of three routes. A literal address
 * is returned without network work, a name goes to the system resolver, and a number is searched
 * for on the local network before the signalling server is asked. The signalling route alone
 * brings a ready QUIC endpoint and takes the host key from the server's record; the others carry
 * just the pinned key, if there is one.
 */
#include "hedef.h"

#include <asio/experimental/as_tuple.hpp>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "cekirdek/hata.h"
#include "cekirdek/kesif.h"
#include "cekirdek/tasima.h"
#include "defter.h"
#include "sabit_anahtarlar.h"

namespace movra_connect {

namespace {

using asio::ip::udp;
using cekirdek::Hata;
namespace sinyal = cekirdek::sinyal;

std::string adres_metni(const udp::endpoint& adres) {
    std::ostringstream s;
    s << adres;
    return s.str();
}

// Accepts a bare address only: text with a port fails to parse here, so hedef_turu has to try the
// socket form before this one.
std::optional<udp::endpoint> ip_adresi(std::string_view metin) {
    std::error_code hata;
    auto adres = asio::ip::make_address(std::string(metin), hata);
    if (hata) return std::nullopt;
    return udp::endpoint(adres, varsayilan_host_portu);
}

// Splits at the last colon without checking either part: "ev:8000" gives host "ev" and port
// "8000", while "ev" gets port "7070". A bad port shows up only when adi_coz resolves it.
AdHedefi ad_hedefi(std::string_view metin) {
    std::string ad(defter::bosluk_kirp(metin));
    const auto ayrac = ad.rfind(':');
    if (ayrac == std::string::npos) return {ad, ad, std::to_string(varsayilan_host_portu)};
    return {ad, ad.substr(0, ayrac), ad.substr(ayrac + 1)};
}

std::string bulunamadi(const std::string& ad) {
    return ad + " bulunamadı: 9 haneli numara, IP ya da adres yazın";
}

// The system resolver's first address for the name; Asio runs getaddrinfo on
// its own thread, so no runtime worker blocks on it.
asio::awaitable<udp::endpoint> adi_coz(const AdHedefi& hedef) {
    udp::resolver cozucu(co_await asio::this_coro::executor);
    // as_tuple delivers a failure as a value instead of an exception, so an error and an empty
    // result share one message. numeric_service makes the resolver refuse service names such as
    // "http" as the port.
    auto [hata, sonuclar] =
        co_await cozucu.async_resolve(hedef.sunucu, hedef.port, udp::resolver::numeric_service,
                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (hata || sonuclar.empty()) throw Hata(bulunamadi(hedef.ad));
    co_return sonuclar.begin()->endpoint();
}

// The signalling route: lookup, pin check, relay and punching, and the QUIC
// endpoint over the socket that did the work.
asio::awaitable<CozulenHedef> sunucu_uzerinden(std::string_view hedef, uint32_t numara,
                                               const std::string& sunucu_metni,
                                               const std::optional<sinyal::AcikAnahtar>& sabit,
                                               const SatirYazici& yaz,
                                               const HedefSureleri& sureler) {
    const udp::endpoint sunucu = co_await sinyal::sunucu_coz(sunucu_metni);
    const sinyal::Bulundu bulundu = co_await sinyal::bul(sunucu, numara, sureler.sinyal);
    // Checked before the relay is contacted, so a changed identity ends the attempt without
    // registering there. With no pinned key, the key from the server's record is used as it came.
    if (sabit && *sabit != bulundu.acik)
        throw Hata(std::string(hedef) +
                   " bilgisayarının kimliği değişti. Bilgisayar yeniden kurulduysa normaldir; "
                   "emin değilseniz bağlanmayın.");

    // The relay is reached at the signalling server's own IP address; the record supplies only its
    // port.
    const udp::endpoint aktarici(sunucu.address(), bulundu.aktarici);
    sinyal::AktariciYolu yol = co_await sinyal::aktarici_ve_delik(
        aktarici, bulundu.belirtec, sinyal::Rol::Goruntuleyici, sureler.delik);

    CozulenHedef sonuc;
    sonuc.numara = numara;
    sonuc.anahtar = bulundu.acik;
    // A peer address means that punching found a direct path; without one the session connects to
    // the relay, and the label follows the same test.
    sonuc.adres = yol.karsi.value_or(aktarici);
    sonuc.yol = yol.karsi ? yol::dogrudan : yol::aktarici;
    sonuc.uc =
        cekirdek::tasima::soketten_uc(co_await asio::this_coro::executor, yol.soket.birak(), false);
    yaz("Sunucu üzerinden bulundu: " + bulundu.ad + " · " + std::string(sonuc.yol) + " (" +
        adres_metni(sonuc.adres) + ")");
    co_return sonuc;
}

}  // namespace

HedefTuru hedef_turu(std::string_view metin) {
    if (auto soket = sinyal::soket_adresi_coz(metin)) return SoketHedefi{*soket};
    if (auto ip = ip_adresi(metin)) return SoketHedefi{*ip};
    if (auto numara = cekirdek::kimlik::numara_coz(metin)) return NumaraHedefi{*numara};
    return ad_hedefi(metin);
}

void standart_ciktiya_yaz(const std::string& satir) {
    std::cout << satir << '\n' << std::flush;
}

asio::awaitable<CozulenHedef> hedef_coz(std::string hedef, std::optional<std::string> sunucu,
                                        SatirYazici yaz, HedefSureleri sureler) {
    // The pin is looked up by the text as typed, before classification, so the same host typed in
    // another form is a separate lookup.
    const auto sabit = sabit_anahtar(hedef);
    const HedefTuru tur = hedef_turu(hedef);

    if (const auto* soket = std::get_if<SoketHedefi>(&tur))
        co_return CozulenHedef{std::nullopt, soket->adres, std::nullopt, sabit, yol::ip};
    if (const auto* ad = std::get_if<AdHedefi>(&tur)) {
        const udp::endpoint adres = co_await adi_coz(*ad);
        co_return CozulenHedef{std::nullopt, adres, std::nullopt, sabit, yol::adres};
    }

    const uint32_t numara = std::get<NumaraHedefi>(tur).numara;
    if (std::getenv("MOVRA_YEREL_YOK") == nullptr) {
        if (auto bulunan = co_await cekirdek::kesif::ara_hedefe(numara, sureler.yerel_arama)) {
            yaz("Yerel ağda bulundu: " + bulunan->second + " (" + adres_metni(bulunan->first) +
                ")");
            // The key here is the pin for the typed text and not something learned from the
            // search; without a pin the field stays empty.
            co_return CozulenHedef{numara, bulunan->first, std::nullopt, sabit, yol::yerel_ag};
        }
    }
    if (!sunucu) throw Hata(cekirdek::kimlik::numara_metni(numara) + " yerel ağda bulunamadı");
    co_return co_await sunucu_uzerinden(hedef, numara, *sunucu, sabit, yaz, sureler);
}

}  // namespace movra_connect
