#include "ag.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <span>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "surum.h"

namespace movra_connect::ag {

namespace {

struct CurlSilici {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlSilici>;

struct Govde {
    std::string baytlar;
    std::size_t azami;
};

// Stops the transfer as soon as the body grows past its limit, so a server
// cannot make us hold more than that in memory.
std::size_t govdeye_ekle(char* veri, std::size_t boyut, std::size_t adet, void* kullanici) {
    auto& govde = *static_cast<Govde*>(kullanici);
    const std::size_t n = boyut * adet;
    if (govde.baytlar.size() + n > govde.azami) return 0;
    govde.baytlar.append(veri, n);
    return n;
}

[[noreturn]] void basarisiz(long durum) {
    throw cekirdek::Hata(hata_metni(IstekHatasi{durum}));
}

void ayarla(CURL* c, CURLoption secenek, auto deger) {
    if (curl_easy_setopt(c, secenek, deger) != CURLE_OK) basarisiz(0);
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

std::string al(const std::string& adres, const IstekSiniri& sinir) {
    Curl curl(curl_easy_init());
    if (!curl) basarisiz(0);
    CURL* c = curl.get();
    Govde govde{.azami = sinir.azami_boyut};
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
    ayarla(c, CURLOPT_TIMEOUT_MS, static_cast<long>(sinir.sure.count()));
    ayarla(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sinir.azami_boyut));
    ayarla(c, CURLOPT_USERAGENT, kullanici_araci.c_str());
    ayarla(c, CURLOPT_WRITEFUNCTION, govdeye_ekle);
    ayarla(c, CURLOPT_WRITEDATA, &govde);

    const CURLcode sonuc = curl_easy_perform(c);
    if (sonuc == CURLE_HTTP_RETURNED_ERROR) {
        long durum = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &durum);
        basarisiz(durum);
    }
    if (sonuc != CURLE_OK) basarisiz(0);
    return std::move(govde.baytlar);
}

}  // namespace movra_connect::ag
