// The program's web site: its base address, the HTTP GET that every fetch of
// the program goes through, and the wording the user sees for network
// failures. Used by the update check and the window's update download; every
// call blocks the calling thread and keeps no state between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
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
    // The whole request, connection included; none: no overall limit (a
    // slow line may then take long, `durgunluk` still ends a silent one).
    std::optional<std::chrono::milliseconds> sure;
    // Establishing the connection.
    std::chrono::seconds baglanti{10};
    // A transfer that moves no byte for this long has failed; none: no
    // such check.
    std::optional<std::chrono::seconds> durgunluk;
    // The largest body accepted, in bytes: a longer one fails, as soon as
    // its announced length shows it or once that many bytes have come.
    // None: the receiver alone decides how much it takes.
    std::optional<uint64_t> azami_boyut;
    // The receive buffer, and so the largest piece handed over at once;
    // 0: libcurl's own size.
    std::size_t parca_boyutu = 0;
};

// Takes one piece of the body; false ends the transfer.
using ParcaAlici = std::function<bool(std::span<const uint8_t>)>;

// How a GET in pieces ended.
struct ParcaSonucu {
    enum class Son {
        Tamam,       // the whole body was handed over
        Durduruldu,  // the receiver refused a piece, or `dur` was signalled
        Basarisiz,   // the request failed: `hata` and `kopma` say how
    };
    Son son = Son::Tamam;
    IstekHatasi hata;
    // With Basarisiz, when the server had answered with a success status
    // and the body was under way: why the transfer broke off ("sunucu
    // bağlantıyı erken kapattı", "sunucu veri göndermeyi bıraktı", ...).
    // None when no usable answer came; `hata` then has the whole story.
    std::optional<std::string> kopma;
};

// Fetches `adres` with GET (http and https only; redirects followed) and
// hands the body to `alici` piece by piece as it arrives, on this thread.
// A signal on `dur` ends the transfer within about a second. The outcome of
// the transfer is returned; a client that cannot be set up at all throws
// cekirdek::Hata with hata_metni's text for a failure without status.
// libcurl is loaded at the first request: when it cannot be, the request
// throws cekirdek::Hata naming the missing library instead.
ParcaSonucu parcalarla_al(const std::string& adres, const IstekSiniri& sinir,
                          const ParcaAlici& alici, std::stop_token dur = {});

// Fetches `adres` as parcalarla_al does and returns the whole body. Every
// failure throws cekirdek::Hata with hata_metni's text (a missing libcurl:
// with the text that names it).
std::string al(const std::string& adres, const IstekSiniri& sinir);

}  // namespace movra_connect::ag
