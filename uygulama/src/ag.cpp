#include "ag.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "platform/kitaplik.h"
#include "surum.h"

namespace movra_connect::ag {

namespace {

// libcurl and the dozen libraries under it (Kerberos, LDAP, SSH, ...) are
// loaded at the first request: the viewer and the host never make one.
struct CurlIslevleri {
    platform::Kitaplik kitaplik{"libcurl-gnutls.so.4", "HTTP istekleri"};
    decltype(&curl_easy_init) easy_init =
        kitaplik.islev<decltype(curl_easy_init)>("curl_easy_init");
    decltype(&curl_easy_cleanup) easy_cleanup =
        kitaplik.islev<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
    decltype(&curl_easy_setopt) easy_setopt =
        kitaplik.islev<decltype(curl_easy_setopt)>("curl_easy_setopt");
    decltype(&curl_easy_perform) easy_perform =
        kitaplik.islev<decltype(curl_easy_perform)>("curl_easy_perform");
    decltype(&curl_easy_getinfo) easy_getinfo =
        kitaplik.islev<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
};

// Loaded once; a failed load throws and is tried again at the next request.
const CurlIslevleri& curl() {
    static const CurlIslevleri islevler;
    return islevler;
}

struct CurlSilici {
    void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlSilici>;

// A client that cannot even be set up is a failure without status, like
// any other that keeps us from the server.
[[noreturn]] void kurulamadi() {
    throw cekirdek::Hata(hata_metni(IstekHatasi{}));
}

void ayarla(CURL* c, CURLoption secenek, auto deger) {
    if (curl().easy_setopt(c, secenek, deger) != CURLE_OK) kurulamadi();
}

// One transfer's receiving side, as the callbacks see it.
struct Alim {
    const ParcaAlici& alici;
    std::optional<uint64_t> azami;
    std::stop_token dur;
    uint64_t toplam = 0;
    bool asildi = false;
    bool durduruldu = false;
};

// Stops the transfer as soon as the body would grow past its limit, so a
// server cannot make the receiver take more than that.
std::size_t parca_al(char* veri, std::size_t boyut, std::size_t adet, void* kullanici) {
    auto& alim = *static_cast<Alim*>(kullanici);
    const std::size_t n = boyut * adet;
    if (alim.azami && alim.toplam + n > *alim.azami) {
        alim.asildi = true;
        return 0;
    }
    if (!alim.alici({reinterpret_cast<const uint8_t*>(veri), n})) {
        alim.durduruldu = true;
        return 0;
    }
    alim.toplam += n;
    return n;
}

int ilerleme(void* kullanici, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Alim*>(kullanici)->dur.stop_requested() ? 1 : 0;
}

// Why a transfer broke off after the server had answered.
std::string kopma_metni(CURLcode kod) {
    switch (kod) {
        case CURLE_OPERATION_TIMEDOUT:
            return "sunucu veri göndermeyi bıraktı";
        case CURLE_PARTIAL_FILE:
            return "sunucu bağlantıyı erken kapattı";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return "bağlantı koptu";
        case CURLE_FILESIZE_EXCEEDED:
            return "yanıt izin verilen boyutu aşıyor";
        default:
            return "aktarım hatası (" + std::to_string(static_cast<int>(kod)) + ")";
    }
}

}  // namespace

std::string site() {
    std::string deger(yerlesik_site);
    if (const char* ortam = std::getenv(site_degiskeni)) {
        std::string_view metin(ortam);
        auto baytlar = std::span(reinterpret_cast<const uint8_t*>(metin.data()), metin.size());
        if (cekirdek::mesaj::utf8_gecerli_mi(baytlar)) deger = metin;
    }
    while (!deger.empty() && deger.back() == '/') deger.pop_back();
    return deger;
}

std::string hata_metni(const IstekHatasi& hata) {
    if (hata.durum >= 400) return "sunucu " + std::to_string(hata.durum) + " döndü";
    return "Movra Zoredez sunucusuna ulaşılamadı";
}

ParcaSonucu parcalarla_al(const std::string& adres, const IstekSiniri& sinir,
                          const ParcaAlici& alici, std::stop_token dur) {
    Curl tutamak(curl().easy_init());
    if (!tutamak) kurulamadi();
    CURL* c = tutamak.get();
    Alim alim{.alici = alici, .azami = sinir.azami_boyut, .dur = dur};
    static const std::string kullanici_araci = std::string(program_adi) + "/" + surum;

    ayarla(c, CURLOPT_URL, adres.c_str());
    ayarla(c, CURLOPT_PROTOCOLS_STR, "http,https");
    ayarla(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    ayarla(c, CURLOPT_FOLLOWLOCATION, 1L);
    ayarla(c, CURLOPT_MAXREDIRS, 10L);
    // Signals are not ours to take: the resolver's time-out must not raise
    // SIGALRM in a multi-threaded program.
    ayarla(c, CURLOPT_NOSIGNAL, 1L);
    ayarla(c, CURLOPT_FAILONERROR, 1L);
    ayarla(c, CURLOPT_USERAGENT, kullanici_araci.c_str());
    ayarla(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(sinir.baglanti.count()));
    if (sinir.sure) ayarla(c, CURLOPT_TIMEOUT_MS, static_cast<long>(sinir.sure->count()));
    if (sinir.durgunluk) {
        ayarla(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        ayarla(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(sinir.durgunluk->count()));
    }
    if (sinir.azami_boyut)
        ayarla(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*sinir.azami_boyut));
    if (sinir.parca_boyutu > 0)
        ayarla(c, CURLOPT_BUFFERSIZE, static_cast<long>(sinir.parca_boyutu));
    ayarla(c, CURLOPT_WRITEFUNCTION, parca_al);
    ayarla(c, CURLOPT_WRITEDATA, &alim);
    if (dur.stop_possible()) {
        ayarla(c, CURLOPT_XFERINFOFUNCTION, ilerleme);
        ayarla(c, CURLOPT_XFERINFODATA, &alim);
        ayarla(c, CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode kod = curl().easy_perform(c);
    if (kod == CURLE_OK) return {};
    if (alim.asildi)
        kod = CURLE_FILESIZE_EXCEEDED;
    else if (alim.durduruldu || kod == CURLE_ABORTED_BY_CALLBACK)
        return {.son = ParcaSonucu::Son::Durduruldu};
    // A status that cannot be read counts as no answer at all.
    long durum = 0;
    if (curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &durum) != CURLE_OK) durum = 0;
    if (kod == CURLE_HTTP_RETURNED_ERROR)
        return {.son = ParcaSonucu::Son::Basarisiz, .hata = {durum}};
    if (durum == 0) return {.son = ParcaSonucu::Son::Basarisiz};
    return {.son = ParcaSonucu::Son::Basarisiz, .kopma = kopma_metni(kod)};
}

std::string al(const std::string& adres, const IstekSiniri& sinir) {
    std::string govde;
    const ParcaSonucu sonuc = parcalarla_al(adres, sinir, [&govde](std::span<const uint8_t> parca) {
        govde.append(reinterpret_cast<const char*>(parca.data()), parca.size());
        return true;
    });
    if (sonuc.son != ParcaSonucu::Son::Tamam) throw cekirdek::Hata(hata_metni(sonuc.hata));
    return govde;
}

}  // namespace movra_connect::ag
