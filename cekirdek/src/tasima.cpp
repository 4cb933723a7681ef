#include "cekirdek/tasima.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <unistd.h>

#include <ctime>

namespace cekirdek::tasima {
namespace {

// The channel binding's exporter label: 13 ASCII bytes, no terminator.
constexpr std::string_view baglanti_bagi_etiketi = "quorvel-bagi:";
static_assert(baglanti_bagi_etiketi.size() == 13);

// Certificates carry no trust here, so their validity spans the whole range
// a peer's clock might show.
constexpr std::time_t sertifika_baslangici = 157'766'400;  // 1975-01-01
constexpr std::time_t sertifika_bitisi = 4'102'444'800;    // 2100-01-01
constexpr std::size_t seri_boyu = 16;

[[noreturn]] void tls_hatasi(int kod) {
    throw Hata(gnutls_strerror(kod));
}

void denetle(int kod) {
    if (kod < 0) tls_hatasi(kod);
}

// RAII owners of GnuTLS objects used while building a certificate.
struct OzelAnahtar {
    gnutls_x509_privkey_t p{nullptr};
    OzelAnahtar() { denetle(gnutls_x509_privkey_init(&p)); }
    ~OzelAnahtar() { gnutls_x509_privkey_deinit(p); }
};
struct Sertifika {
    gnutls_x509_crt_t c{nullptr};
    Sertifika() { denetle(gnutls_x509_crt_init(&c)); }
    ~Sertifika() { gnutls_x509_crt_deinit(c); }
};
struct Veri {
    gnutls_datum_t d{nullptr, 0};
    ~Veri() {
        if (d.data) {
            gnutls_memset(d.data, 0, d.size);
            gnutls_free(d.data);
        }
    }
    std::vector<std::uint8_t> kopya() const { return {d.data, d.data + d.size}; }
};

// A new ECDSA P-256 key and a certificate for it, self-signed with SHA-256,
// whose one subject alternative name is the fixed server name.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> oz_imzali_sertifika() {
    OzelAnahtar anahtar;
    denetle(gnutls_x509_privkey_generate(anahtar.p, GNUTLS_PK_ECDSA,
                                         GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0));
    Sertifika s;
    denetle(gnutls_x509_crt_set_version(s.c, 3));
    std::array<std::uint8_t, seri_boyu> seri;
    denetle(gnutls_rnd(GNUTLS_RND_NONCE, seri.data(), seri.size()));
    seri[0] &= 0x7f;  // a positive serial number
    denetle(gnutls_x509_crt_set_serial(s.c, seri.data(), seri.size()));
    denetle(gnutls_x509_crt_set_activation_time(s.c, sertifika_baslangici));
    denetle(gnutls_x509_crt_set_expiration_time(s.c, sertifika_bitisi));
    denetle(gnutls_x509_crt_set_dn_by_oid(s.c, GNUTLS_OID_X520_COMMON_NAME, 0, sunucu_adi.data(),
                                          sunucu_adi.size()));
    denetle(gnutls_x509_crt_set_subject_alt_name(s.c, GNUTLS_SAN_DNSNAME, sunucu_adi.data(),
                                                 sunucu_adi.size(), GNUTLS_FSAN_SET));
    denetle(gnutls_x509_crt_set_key(s.c, anahtar.p));
    denetle(gnutls_x509_crt_sign2(s.c, s.c, anahtar.p, GNUTLS_DIG_SHA256, 0));
    Veri sertifika, pkcs8;
    denetle(gnutls_x509_crt_export2(s.c, GNUTLS_X509_FMT_DER, &sertifika.d));
    denetle(gnutls_x509_privkey_export2_pkcs8(anahtar.p, GNUTLS_X509_FMT_DER, nullptr,
                                              GNUTLS_PKCS_PLAIN, &pkcs8.d));
    return {sertifika.kopya(), pkcs8.kopya()};
}

// Turns a failure of the QUIC layer into the core's error with its text.
template <class F>
auto quic_cagir(F f) {
    try {
        return f();
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

}  // namespace

std::shared_ptr<const HerSertifika> HerSertifika::yeni() {
    // A default provider built only to read its algorithm set, then released.
    gnutls_priority_t p = nullptr;
    denetle(gnutls_priority_init(&p, "NORMAL", nullptr));
    const unsigned* liste = nullptr;
    const int n = gnutls_priority_sign_list(p, &liste);
    Algoritmalar a;
    for (int i = 0; i < n; ++i) {
        if (const char* ad = gnutls_sign_get_name(static_cast<gnutls_sign_algorithm_t>(liste[i]))) {
            a.semalar.emplace_back(ad);
        }
    }
    gnutls_priority_deinit(p);
    return std::make_shared<const HerSertifika>(std::move(a));
}

std::string HerSertifika::hata_ayiklama_metni() const {
    std::string m = "HerSertifika(Algoritmalar { semalar: [";
    for (std::size_t i = 0; i < algoritmalar_.semalar.size(); ++i) {
        if (i) m += ", ";
        m += "\"" + algoritmalar_.semalar[i] + "\"";
    }
    return m + "] })";
}

bool HerSertifika::kabul_mu(std::span<const std::span<const std::uint8_t>>) const {
    // Peers authenticate above TLS, over the channel binding.
    return true;
}

void HerSertifika::tls12_imzasi_dogrula() const {
    throw Hata("TLS 1.2 desteklenmez");
}

std::shared_ptr<const quic::TasimaAyari> tasima_ayari() {
    auto a = std::make_shared<quic::TasimaAyari>();
    a->bosta_zaman_asimi = std::chrono::milliseconds(15'000);
    a->canli_tutma = std::chrono::seconds(2);
    a->bbr = true;
    a->baslangic_penceresi = 240'000;
    a->cift_yonlu_akis_siniri = 100;
    a->tek_yonlu_akis_siniri = 100;
    a->akis_alim_penceresi = 1'250'000;
    a->baglanti_alim_penceresi = baglanti_penceresi;
    a->gonderim_penceresi = 10'000'000;
    a->datagram_alim_tamponu = 1'250'000;
    a->datagram_gonderim_tamponu = 1'048'576;
    a->baslangic_rtt = std::chrono::milliseconds(333);
    a->en_kucuk_mtu = 1'200;
    a->en_buyuk_mtu = 1'452;
    a->mtu_kesfi = true;
    return a;
}

std::shared_ptr<const quic::SunucuAyari> sunucu_ayari(std::string_view alpn) {
    auto cift = oz_imzali_sertifika();
    // The private key's copy is wiped however this ends; TLS holds its own.
    struct Silici {
        std::vector<std::uint8_t>& v;
        ~Silici() { gnutls_memset(v.data(), 0, v.size()); }
    } silici{cift.second};
    return quic_cagir([&] {
        auto tasima = std::const_pointer_cast<quic::TasimaAyari>(tasima_ayari());
        // A session's viewer is a stranger until it logs in: one control
        // stream and a small window until the host says otherwise.
        if (alpn == oturum_alpn) tasima->giris_oncesi = quic::TasimaAyari::GirisOncesi{};
        return quic::SunucuAyari::yeni(cift.first, cift.second, std::string(alpn),
                                       std::move(tasima));
    });
}

std::shared_ptr<const quic::IstemciAyari> istemci_ayari(std::string_view alpn) {
    return quic_cagir([&] {
        return quic::IstemciAyari::yeni(std::string(alpn), tasima_ayari(), HerSertifika::yeni());
    });
}

quic::Uc istemci_ucu(const asio::any_io_executor& ex, std::string_view alpn) {
    quic::Uc uc;
    try {
        uc = quic::Uc::bagla(ex, {asio::ip::address_v6::any(), 0});
    } catch (const std::system_error&) {
        // No IPv6 here: the IPv4 wildcard serves.
        uc = quic_cagir([&] { return quic::Uc::bagla(ex, {asio::ip::address_v4::any(), 0}); });
    }
    uc.istemci_ayari_ayarla(istemci_ayari(alpn));  // on failure the endpoint is dropped
    return uc;
}

quic::Uc soketten_uc(const asio::any_io_executor& ex, int tanimlayici, bool sunucu) {
    std::shared_ptr<const quic::SunucuAyari> ayar;
    if (sunucu) {
        try {
            ayar = sunucu_ayari(oturum_alpn);
        } catch (...) {
            if (tanimlayici >= 0) ::close(tanimlayici);
            throw;
        }
    }
    auto uc = quic_cagir([&] { return quic::Uc::soketten(ex, tanimlayici, ayar); });
    if (!sunucu) uc.istemci_ayari_ayarla(istemci_ayari(oturum_alpn));
    return uc;
}

asio::awaitable<quic::Baglanti> baglan(quic::Uc uc, asio::ip::udp::endpoint adres) {
    std::error_code e;
    auto b = co_await uc.baglan(adres, std::string(sunucu_adi),
                                asio::redirect_error(asio::use_awaitable, e));
    if (e) throw hata(e);
    co_return b;
}

BaglantiBagi baglanti_bagi(const quic::Baglanti& b) {
    BaglantiBagi bag{};
    if (b.anahtar_disa_aktar(baglanti_bagi_etiketi, {}, bag)) throw Hata("TLS 1.3 dışa aktarım");
    return bag;
}

Hata hata(const std::error_code& e) {
    return Hata(e.message());
}

}  // namespace cekirdek::tasima
