// The program's web site: its base address and a blocking HTTP fetch with
// the wording the user sees for network failures. Used by the update check;
// every call blocks the calling thread and keeps no state between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace movra_connect::ag {

// The built-in base address of the publisher's site.
inline constexpr std::string_view yerlesik_site = "https://www.movrazoredez.com";

// The environment variable that replaces the built-in site address.
inline constexpr const char* site_degiskeni = "MOVRA_SITE";

// The site's base address: MOVRA_SITE when it is set and valid UTF-8, else
// the built-in address; every trailing "/" removed (a value made only of
// "/" gives the empty text).
std::string site();

// How an HTTP request failed: `durum` is the HTTP status when the server
// answered with 400 or above, 0 for every other failure (name resolution,
// connection, time-out, TLS, a malformed address, an oversized body).
struct IstekHatasi {
    long durum = 0;
};

// The one user-facing text of a failure: "sunucu {} döndü" for an error
// status, "Movra Zoredez sunucusuna ulaşılamadı" for everything else.
std::string hata_metni(const IstekHatasi& hata);

// Limits of one GET.
struct IstekSiniri {
    std::chrono::milliseconds sure;  // the whole request, connection included
    std::size_t azami_boyut;         // the largest body accepted, in bytes
};

// Fetches `adres` with GET (http and https only; redirects followed) and
// returns the body. A failure throws cekirdek::Hata with hata_metni's text.
std::string al(const std::string& adres, const IstekSiniri& sinir);

}  // namespace movra_connect::ag
