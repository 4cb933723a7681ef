// TLS 1.3 configurations for QUIC, on GnuTLS.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "ic.h"

namespace quic {
namespace ayrinti {
namespace {

// TLS 1.3 only; the key-exchange groups X25519, P-256 and P-384; no
// middlebox-compatibility records (QUIC forbids them).
constexpr const char* oncelik_metni =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:"
    "+GROUP-SECP384R1:%DISABLE_TLS13_COMPAT_MODE";

// Being noreturn, it serves as a one-line guard: code after a failed check is never reached. Every
// set-up failure here becomes the same error code.
[[noreturn]] void tls_hatasi() {
    throw std::system_error(make_error_code(HataKodu::TlsHatasi));
}

}  // namespace

// Steady-clock nanoseconds, the unit ngtcp2 expects: 1.5 s reads as 1,500,000,000. The value never
// runs backwards, but it is not wall-clock time.
ngtcp2_tstamp simdi() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Returns only with the buffer filled, so callers have no failure to handle.
void rastgele_doldur(std::uint8_t* hedef, std::size_t boy) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, hedef, boy) != 0) {
        // The system's random source failed: nothing safe can continue.
        std::abort();
    }
}

// The caller owns the returned cache and must release it with gnutls_priority_deinit; below, the
// identity structs do so in their destructors.
gnutls_priority_t quic_onceligi() {
    gnutls_priority_t p = nullptr;
    if (gnutls_priority_init(&p, oncelik_metni, nullptr) != 0) tls_hatasi();
    return p;
}

// Either handle may still be null when yeni() throws halfway, hence the checks.
TlsSunucuKimligi::~TlsSunucuKimligi() {
    if (kimlik) gnutls_certificate_free_credentials(kimlik);
    if (oncelik) gnutls_priority_deinit(oncelik);
}

TlsIstemciKimligi::~TlsIstemciKimligi() {
    if (kimlik) gnutls_certificate_free_credentials(kimlik);
    if (oncelik) gnutls_priority_deinit(oncelik);
}

}  // namespace ayrinti

SunucuAyari::SunucuAyari(std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
                         std::unique_ptr<ayrinti::TlsSunucuKimligi> tls)
    : alpn_(std::move(alpn)), tasima_(std::move(tasima)), tls_(std::move(tls)) {}
SunucuAyari::~SunucuAyari() = default;

std::shared_ptr<const SunucuAyari> SunucuAyari::yeni(
    std::span<const std::uint8_t> sertifika_der, std::span<const std::uint8_t> anahtar_pkcs8_der,
    std::string alpn, std::shared_ptr<const TasimaAyari> tasima) {
    // ALPN carries a protocol name behind a one-byte length, so 1 to 255 bytes are valid.
    if (alpn.empty() || alpn.size() > 255 || !tasima) ayrinti::tls_hatasi();
    // The unique_ptr owns the handles from the start, so each throw below frees what was already
    // allocated.
    auto tls = std::make_unique<ayrinti::TlsSunucuKimligi>();
    if (gnutls_certificate_allocate_credentials(&tls->kimlik) != 0) ayrinti::tls_hatasi();
    // gnutls_datum_t has only a non-const pointer; the casts do not mean that the input is
    // modified.
    gnutls_datum_t s{const_cast<unsigned char*>(sertifika_der.data()),
                     static_cast<unsigned>(sertifika_der.size())};
    gnutls_datum_t a{const_cast<unsigned char*>(anahtar_pkcs8_der.data()),
                     static_cast<unsigned>(anahtar_pkcs8_der.size())};
    // The key is taken as unencrypted PKCS #8, hence no password. GnuTLS signals failure with a
    // negative value.
    if (gnutls_certificate_set_x509_key_mem2(tls->kimlik, &s, &a, GNUTLS_X509_FMT_DER, nullptr,
                                             GNUTLS_PKCS_PLAIN) < 0) {
        ayrinti::tls_hatasi();
    }
    tls->oncelik = ayrinti::quic_onceligi();
    return std::make_shared<const SunucuAyari>(std::move(alpn), std::move(tasima), std::move(tls));
}

IstemciAyari::IstemciAyari(std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
                           std::shared_ptr<const SertifikaDogrulayici> dogrulayici,
                           std::unique_ptr<ayrinti::TlsIstemciKimligi> tls)
    : alpn_(std::move(alpn)),
      tasima_(std::move(tasima)),
      dogrulayici_(std::move(dogrulayici)),
      tls_(std::move(tls)) {}
IstemciAyari::~IstemciAyari() = default;

std::shared_ptr<const IstemciAyari> IstemciAyari::yeni(
    std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
    std::shared_ptr<const SertifikaDogrulayici> dogrulayici) {
    // A verifier is mandatory, so no client configuration can be built without one.
    if (alpn.empty() || alpn.size() > 255 || !tasima || !dogrulayici) ayrinti::tls_hatasi();
    auto tls = std::make_unique<ayrinti::TlsIstemciKimligi>();
    // These credentials stay empty: neither a client certificate nor trust anchors are loaded into
    // them. The verifier is stored beside them in the configuration.
    if (gnutls_certificate_allocate_credentials(&tls->kimlik) != 0) ayrinti::tls_hatasi();
    tls->oncelik = ayrinti::quic_onceligi();
    return std::make_shared<const IstemciAyari>(std::move(alpn), std::move(tasima),
                                                std::move(dogrulayici), std::move(tls));
}

}  // namespace quic
