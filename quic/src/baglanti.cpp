// The connection: drives one ngtcp2_conn from its strand. Packets come in
// from the endpoint's receive loop; packets go out in GSO batches through the
// endpoint's socket; one timer follows ngtcp2's expiry (loss detection,
// pacing, idle time-out, keep-alive).
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "baglanti_ic.h"

namespace quic::ayrinti {
namespace {

// Segments in one GSO send (the kernel's limit is 64) and its byte limit
// (one UDP datagram's payload).
constexpr std::size_t azami_gso_parcasi = 64;
constexpr std::size_t gso_bayt_siniri = 65'000;
// Packets in one batch while the handshake goes on.
constexpr std::size_t el_sikisma_paketi = 4;
// Waits before retrying a batch the socket refused (its buffer was full).
constexpr auto tekrar_suresi = std::chrono::microseconds(500);
// How many times a closing connection answers stray packets with its
// CONNECTION_CLOSE.
constexpr int azami_kapanis_tekrari = 8;
// A queued datagram that found no room in this many fresh packets is dropped.
constexpr int azami_datagram_denemesi = 3;
// A stream whose send buffer is empty may always buffer this much, so small
// messages are never starved by bulk streams that fill the connection's
// send window.
constexpr std::uint64_t kucuk_yazma = 64 * 1024;
// Worst-case bytes of a short-header packet besides its frames (flags, the
// longest connection ID, packet number, AEAD tag) and of a DATAGRAM frame's
// own header (type, 2-byte length).
constexpr std::size_t paket_ek_yuku = 1 + NGTCP2_MAX_CIDLEN + 4 + 16;
constexpr std::size_t datagram_cercevesi = 1 + 2;
constexpr std::uint8_t tls_alpn_uyari = 120;  // no_application_protocol
// The largest flow-control offset QUIC can express: no limit.
constexpr std::uint64_t sinirsiz_pencere = (std::uint64_t{1} << 62) - 1;

asio::ip::udp::endpoint adres_coz(const ngtcp2_addr& a) {
    asio::ip::udp::endpoint e;
    if (a.addrlen <= e.capacity()) {
        std::memcpy(e.data(), a.addr, a.addrlen);
        e.resize(a.addrlen);
    }
    if (e.address().is_v6() && e.address().to_v6().is_v4_mapped()) {
        return {asio::ip::make_address_v4(asio::ip::v4_mapped, e.address().to_v6()), e.port()};
    }
    return e;
}

BaglantiIc* baglanti(void* k) {
    return static_cast<BaglantiIc*>(k);
}

ngtcp2_conn* ref_baglanti(ngtcp2_crypto_conn_ref* r) {
    return static_cast<BaglantiIc*>(r->user_data)->conn();
}

int sertifika_dogrula(gnutls_session_t s) {
    auto* r = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
    return static_cast<BaglantiIc*>(r->user_data)->sertifika_kabul_mu(s) ? 0 : -1;
}

void rastgele_cb(std::uint8_t* hedef, std::size_t boy, const ngtcp2_rand_ctx*) {
    rastgele_doldur(hedef, boy);
}

ngtcp2_callbacks geri_cagirmalar(bool sunucu) {
    ngtcp2_callbacks c{};
    if (sunucu) {
        c.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        c.client_initial = ngtcp2_crypto_client_initial_cb;
        c.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    c.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    c.encrypt = ngtcp2_crypto_encrypt_cb;
    c.decrypt = ngtcp2_crypto_decrypt_cb;
    c.hp_mask = ngtcp2_crypto_hp_mask_cb;
    c.update_key = ngtcp2_crypto_update_key_cb;
    c.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    c.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    c.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    c.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    c.rand = rastgele_cb;
    c.handshake_completed = [](ngtcp2_conn*, void* k) {
        return baglanti(k)->cb_el_sikisma_tamam();
    };
    c.recv_stream_data = [](ngtcp2_conn*, std::uint32_t f, std::int64_t id, std::uint64_t,
                            const std::uint8_t* v, std::size_t n, void* k,
                            void*) { return baglanti(k)->cb_akis_verisi(f, id, v, n); };
    c.acked_stream_data_offset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t o, std::uint64_t n,
                                    void* k, void*) { return baglanti(k)->cb_onay(id, o, n); };
    c.stream_open = [](ngtcp2_conn*, std::int64_t id, void* k) {
        return baglanti(k)->cb_akis_acildi(id);
    };
    c.stream_close = [](ngtcp2_conn*, std::uint32_t f, std::int64_t id, std::uint64_t kod, void* k,
                        void*) { return baglanti(k)->cb_akis_kapandi(f, id, kod); };
    c.stream_reset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t kod, void* k,
                        void*) { return baglanti(k)->cb_akis_sifirlandi(id, kod); };
    c.extend_max_local_streams_bidi = [](ngtcp2_conn*, std::uint64_t, void* k) {
        return baglanti(k)->cb_akis_hakki(true);
    };
    c.extend_max_local_streams_uni = [](ngtcp2_conn*, std::uint64_t, void* k) {
        return baglanti(k)->cb_akis_hakki(false);
    };
    c.extend_max_stream_data = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, void* k, void*) {
        return baglanti(k)->cb_akis_verisi_acildi(id);
    };
    c.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* v, std::size_t n,
                         void* k) { return baglanti(k)->cb_datagram(v, n); };
    c.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t n,
                                 void* k) { return baglanti(k)->cb_yeni_cid(cid, jeton, n); };
    c.remove_connection_id = [](ngtcp2_conn*, const ngtcp2_cid* cid, void* k) {
        return baglanti(k)->cb_cid_sil(cid);
    };
    c.recv_stateless_reset = [](ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* k) {
        return baglanti(k)->cb_durumsuz_sifirlama();
    };
    return c;
}

std::error_code kapanis_hatasi(const ngtcp2_ccerr& c, bool el_sikisma_tamam) {
    if (c.type == NGTCP2_CCERR_TYPE_APPLICATION) return HataKodu::KarsiTarafKapatti;
    if (c.error_code == NGTCP2_CRYPTO_ERROR + tls_alpn_uyari) return HataKodu::AlpnUyusmadi;
    if ((c.error_code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR) {
        return HataKodu::ElSikismaBasarisiz;
    }
    if (!el_sikisma_tamam && c.error_code != NGTCP2_NO_ERROR) return HataKodu::ElSikismaBasarisiz;
    return HataKodu::KarsiTarafKapatti;
}

}  // namespace

// ---------------------------------------------------------------- BaglantiIc

BaglantiIc::BaglantiIc(Kurulum k)
    : k_(std::move(k)),
      tasima_(
          k_.sunucu
              ? std::shared_ptr<const TasimaAyari>(k_.sunucu_ayari, &k_.sunucu_ayari->tasima())
              : std::shared_ptr<const TasimaAyari>(k_.istemci_ayari, &k_.istemci_ayari->tasima())),
      genel_(k_.ex),
      strand_(asio::make_strand(k_.ex)),
      zamanlayici_(strand_),
      tekrar_(strand_),
      uzak_(k_.uzak),
      // A handshake sends a few packets at a time; the batch buffer grows
      // to a full GSO batch once it is done, so a flood of handshakes
      // costs little.
      tx_(el_sikisma_paketi * NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE) {
    ref.get_conn = ref_baglanti;
    ref.user_data = this;
}

BaglantiIc::~BaglantiIc() {
    // The engine first: it may still point into stream buffers and the TLS
    // session, never the other way round.
    if (conn_) ngtcp2_conn_del(conn_);
    if (tls_) gnutls_deinit(tls_);
}

std::error_code BaglantiIc::kur(const ngtcp2_pkt_hd* hd) {
    const auto& t = *tasima_;
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = simdi();
    s.cc_algo = t.bbr ? NGTCP2_CC_ALGO_BBR : NGTCP2_CC_ALGO_CUBIC;
    s.initial_rtt = static_cast<ngtcp2_duration>(t.baslangic_rtt.count()) * NGTCP2_MILLISECONDS;
    // The engine starts at 1200 bytes (the minimum) and probes up to this.
    s.max_tx_udp_payload_size = std::max(t.en_kucuk_mtu, t.en_buyuk_mtu);
    s.no_pmtud = t.mtu_kesfi ? 0 : 1;
    if (t.akis_alim_penceresi_azami > t.akis_alim_penceresi) {
        s.max_stream_window = t.akis_alim_penceresi_azami;
    }

    ngtcp2_transport_params p;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = t.akis_alim_penceresi;
    p.initial_max_stream_data_bidi_remote = t.akis_alim_penceresi;
    p.initial_max_stream_data_uni = t.akis_alim_penceresi;
    p.initial_max_data = t.baglanti_alim_penceresi;
    p.initial_max_streams_bidi = t.cift_yonlu_akis_siniri;
    p.initial_max_streams_uni = t.tek_yonlu_akis_siniri;
    if (k_.sunucu && t.giris_oncesi) {
        // A stranger gets what a login needs; dogrulandi grants the rest.
        const auto& g = *t.giris_oncesi;
        giris_oncesi_ = true;
        p.initial_max_data = std::min(p.initial_max_data, g.baglanti_penceresi);
        p.initial_max_streams_bidi = std::min(p.initial_max_streams_bidi, g.cift_yonlu_akis);
        p.initial_max_streams_uni = std::min(p.initial_max_streams_uni, g.tek_yonlu_akis);
    }
    pencere_sonlu_ = p.initial_max_data < sinirsiz_pencere;
    p.max_idle_timeout =
        static_cast<ngtcp2_duration>(t.bosta_zaman_asimi.count()) * NGTCP2_MILLISECONDS;
    p.max_datagram_frame_size = t.datagram_alim_tamponu > 0 ? 65'535 : 0;

    ngtcp2_cid scid;
    scid.datalen = cid_boyu;
    rastgele_doldur(scid.data, cid_boyu);

    const auto& yerel = k_.uc->yerel_ngtcp2();
    ngtcp2_path_storage_init(&yol_, yerel.addr, yerel.addrlen,
                             reinterpret_cast<const ngtcp2_sockaddr*>(k_.uzak.data()),
                             static_cast<ngtcp2_socklen>(k_.uzak.size()), nullptr);

    const auto cb = geri_cagirmalar(k_.sunucu);
    int rv;
    if (k_.sunucu) {
        p.original_dcid = hd->dcid;
        p.original_dcid_present = 1;
        if (k_.ozgun_dcid) {
            // Address validated by our Retry: the client's first ID goes in
            // as the original, and the Retry's as the retry source ID.
            p.original_dcid = *k_.ozgun_dcid;
            p.retry_scid = hd->dcid;
            p.retry_scid_present = 1;
            s.token = k_.jeton.data();
            s.tokenlen = k_.jeton.size();
            s.token_type = NGTCP2_TOKEN_TYPE_RETRY;
        }
        // A handshake whose replies are never heard is dropped soon,
        // rather than at the idle time-out.
        s.handshake_timeout = static_cast<ngtcp2_duration>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.el_sikisma_siniri).count());
        p.stateless_reset_token_present = 1;
        k_.uc->sifirlama_jetonu(p.stateless_reset_token, scid);
        rv = ngtcp2_conn_server_new(&conn_, &hd->scid, &scid, &yol_.path, hd->version, &cb, &s, &p,
                                    nullptr, this);
    } else {
        ngtcp2_cid dcid;
        dcid.datalen = 18;
        rastgele_doldur(dcid.data, dcid.datalen);
        rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &yol_.path, NGTCP2_PROTO_VER_V1, &cb, &s,
                                    &p, nullptr, this);
    }
    if (rv != 0) {
        conn_ = nullptr;
        return HataKodu::ProtokolHatasi;
    }
    if (auto e = tls_kur()) return e;
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    if (t.canli_tutma.count() > 0) {
        ngtcp2_conn_set_keep_alive_timeout(
            conn_, static_cast<ngtcp2_duration>(t.canli_tutma.count()) * NGTCP2_MILLISECONDS);
    }
    auto self = shared_from_this();
    k_.uc->cid_ekle(scid, self);
    cidler_.push_back(scid);
    if (k_.sunucu) {
        k_.uc->cid_ekle(hd->dcid, self);
        cidler_.push_back(hd->dcid);
    }
    return {};
}

std::error_code BaglantiIc::tls_kur() {
    const unsigned bayrak = (k_.sunucu ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_TICKETS |
                            GNUTLS_NO_END_OF_EARLY_DATA;
    if (gnutls_init(&tls_, bayrak) != 0) {
        tls_ = nullptr;
        return HataKodu::TlsHatasi;
    }
    gnutls_priority_t oncelik;
    gnutls_certificate_credentials_t kimlik;
    if (k_.sunucu) {
        oncelik = k_.sunucu_ayari->tls().oncelik;
        kimlik = k_.sunucu_ayari->tls().kimlik;
        alpn_ = k_.sunucu_ayari->alpn();
    } else {
        oncelik = k_.istemci_ayari->tls().oncelik;
        kimlik = k_.istemci_ayari->tls().kimlik;
        alpn_ = k_.istemci_ayari->alpn();
    }
    int rv = gnutls_priority_set(tls_, oncelik);
    if (rv == 0) {
        rv = k_.sunucu ? ngtcp2_crypto_gnutls_configure_server_session(tls_)
                       : ngtcp2_crypto_gnutls_configure_client_session(tls_);
    }
    if (rv == 0) rv = gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, kimlik);
    if (rv == 0) {
        gnutls_datum_t d{reinterpret_cast<unsigned char*>(alpn_.data()),
                         static_cast<unsigned>(alpn_.size())};
        rv = gnutls_alpn_set_protocols(tls_, &d, 1, GNUTLS_ALPN_MANDATORY);
    }
    if (rv == 0 && !k_.sunucu) {
        rv = gnutls_server_name_set(tls_, GNUTLS_NAME_DNS, k_.sunucu_adi.data(),
                                    k_.sunucu_adi.size());
        gnutls_session_set_verify_function(tls_, sertifika_dogrula);
    }
    if (rv != 0) return HataKodu::TlsHatasi;
    gnutls_session_set_ptr(tls_, &ref);
    return {};
}

bool BaglantiIc::sertifika_kabul_mu(gnutls_session_t s) {
    if (k_.sunucu) return true;
    unsigned n = 0;
    const gnutls_datum_t* sertifikalar = gnutls_certificate_get_peers(s, &n);
    if (sertifikalar == nullptr || n == 0) return false;
    std::vector<std::span<const std::uint8_t>> zincir;
    zincir.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        zincir.emplace_back(sertifikalar[i].data, sertifikalar[i].size);
    return k_.istemci_ayari->dogrulayici().kabul_mu(zincir);
}

template <class F>
void BaglantiIc::strandda(F f) {
    asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
}

void BaglantiIc::paketleri_isle(const std::vector<GelenParca>& parcalar) {
    if (bitti_) {
        // Closing: answer stray packets with our CONNECTION_CLOSE, a few times.
        if (!kapanis_paketi_.empty() && kapanis_tekrari_ < azami_kapanis_tekrari) {
            ++kapanis_tekrari_;
            gonder(kapanis_paketi_.data(), kapanis_paketi_.size(), kapanis_paketi_.size());
        }
        return;
    }
    const auto ts = simdi();
    const auto& yerel = k_.uc->yerel_ngtcp2();
    int rv = 0;
    {
        std::lock_guard kilit(tls_m_);
        for (const auto& p : parcalar) {
            ngtcp2_path yol{{yerel.addr, yerel.addrlen},
                            {const_cast<ngtcp2_sockaddr*>(
                                 reinterpret_cast<const ngtcp2_sockaddr*>(p.uzak.data())),
                             static_cast<ngtcp2_socklen>(p.uzak.size())},
                            nullptr};
            ngtcp2_pkt_info pi{};
            rv = ngtcp2_conn_read_pkt(conn_, &yol, &pi, p.veri, p.boy, ts);
            if (rv != 0) break;
        }
    }
    auto okunacaklar = std::move(okunacaklar_);
    okunacaklar_.clear();
    for (auto& a : okunacaklar) {
        a->okunacak = false;
        a->okumayi_dene_disaridan();
    }
    if (rv != 0) return hata_isle(rv);
    yaz();
}

void BaglantiIc::okunacak(const std::shared_ptr<AkisIc>& a) {
    okunacaklar_.push_back(a);
}

void BaglantiIc::hata_isle(int rv) {
    Kapanis k;
    k.kaynak = Kapanis::Kaynak::Tasima;
    k.uygulama = false;
    ngtcp2_ccerr c;
    ngtcp2_ccerr_default(&c);
    switch (rv) {
        case NGTCP2_ERR_DRAINING: {
            const ngtcp2_ccerr* u = ngtcp2_conn_get_ccerr(conn_);
            k.kaynak = Kapanis::Kaynak::KarsiTaraf;
            if (durumsuz_sifirlandi_) {
                k.neden = "durumsuz sıfırlama";
                k.hata = HataKodu::KarsiTarafKapatti;
            } else {
                k.uygulama = u->type == NGTCP2_CCERR_TYPE_APPLICATION;
                k.kod = u->error_code;
                if (u->reason)
                    k.neden.assign(reinterpret_cast<const char*>(u->reason), u->reasonlen);
                k.hata = kapanis_hatasi(*u, el_sikisma_tamam_);
            }
            return sonlandir(std::move(k));
        }
        case NGTCP2_ERR_CLOSING:
        case NGTCP2_ERR_DROP_CONN:
        case NGTCP2_ERR_RETRY:
            k.hata = HataKodu::ProtokolHatasi;
            return sonlandir(std::move(k));
        case NGTCP2_ERR_CRYPTO: {
            const auto uyari = ngtcp2_conn_get_tls_alert(conn_);
            ngtcp2_ccerr_set_tls_alert(&c, uyari, nullptr, 0);
            k.hata =
                uyari == tls_alpn_uyari ? HataKodu::AlpnUyusmadi : HataKodu::ElSikismaBasarisiz;
            break;
        }
        case NGTCP2_ERR_CALLBACK_FAILURE:
            if (alpn_hatasi_) {
                ngtcp2_ccerr_set_tls_alert(&c, tls_alpn_uyari, nullptr, 0);
                k.hata = HataKodu::AlpnUyusmadi;
            } else {
                ngtcp2_ccerr_set_liberr(&c, rv, nullptr, 0);
                k.hata = HataKodu::ProtokolHatasi;
            }
            break;
        default:
            ngtcp2_ccerr_set_liberr(&c, rv, nullptr, 0);
            k.hata = el_sikisma_tamam_ ? HataKodu::ProtokolHatasi : HataKodu::ElSikismaBasarisiz;
            break;
    }
    k.kod = c.error_code;
    k.neden = ngtcp2_strerror(rv);
    kapanis_paketi_yaz(c);
    sonlandir(std::move(k));
}

void BaglantiIc::kapanis_paketi_yaz(const ngtcp2_ccerr& c) {
    if (ngtcp2_conn_in_closing_period(conn_) || ngtcp2_conn_in_draining_period(conn_)) return;
    std::vector<std::uint8_t> paket(NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi;
    const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, paket.data(),
                                                      paket.size(), &c, simdi());
    if (n <= 0) return;
    paket.resize(static_cast<std::size_t>(n));
    kapanis_paketi_ = std::move(paket);
    gonder(kapanis_paketi_.data(), kapanis_paketi_.size(), kapanis_paketi_.size());
}

void BaglantiIc::sonlandir(Kapanis k) {
    if (bitti_) return;
    bitti_ = true;
    {
        std::lock_guard kilit(durum_m_);
        kapanis_ = k;
    }
    zamanlayici_.cancel();
    tekrar_.cancel();
    planli_ = UINT64_MAX;
    const auto hata = k.hata;
    if (el_sikisma_) {
        auto [t, islem] = std::move(*el_sikisma_);
        el_sikisma_.reset();
        t(hata, Baglanti{});
    }
    for (auto& [kimlik, akis] : akislar_) akis->baglanti_bitti(hata);
    hazir_.clear();
    alan_bekleyenler_.clear();
    for (auto& a : acma_istekleri_) {
        if (a.cift)
            a.cift_t(hata, CiftAkis{});
        else
            a.tek_t(hata, GonderYarisi{});
    }
    acma_istekleri_.clear();
    for (auto& a : cift_kabul_) a.cift_t(hata, CiftAkis{});
    cift_kabul_.clear();
    for (auto& a : tek_kabul_) a.tek_t(hata, AlYarisi{});
    tek_kabul_.clear();
    gelen_cift_.clear();
    gelen_tek_.clear();
    for (auto& [t, islem] : dg_bekleyenler_) t(hata, {});
    dg_bekleyenler_.clear();
    for (auto& [t, islem] : kapanis_bekleyenler_) t(k);
    kapanis_bekleyenler_.clear();
    azami_dg_ = -1;

    // Keep the connection IDs routed here for the closing period, so stray
    // packets meet our CONNECTION_CLOSE rather than a stateless reset; then
    // leave the endpoint.
    const auto pto = ngtcp2_conn_get_pto(conn_);
    const auto sure =
        std::clamp<std::uint64_t>(3 * pto, 10 * NGTCP2_MILLISECONDS, 3 * NGTCP2_SECONDS);
    auto bitis = std::make_shared<asio::steady_timer>(strand_, std::chrono::nanoseconds(sure));
    bitis->async_wait([self = shared_from_this(), bitis](std::error_code) {
        for (const auto& cid : self->cidler_) self->k_.uc->cid_sil(cid);
        self->cidler_.clear();
        self->akislar_.clear();
        self->k_.uc->baglanti_bitti(self);
    });
}

int BaglantiIc::gonder(const std::uint8_t* veri, std::size_t boy, std::size_t parca) {
    return k_.uc->gonder(yol_.path.remote, veri, boy, parca);
}

void BaglantiIc::bekleyeni_gonder() {
    if (gidecek_.empty()) return;
    if (gonder(gidecek_.data(), gidecek_.size(), gidecek_parca_) != 0) {
        tekrar_.expires_after(tekrar_suresi);
        tekrar_.async_wait([w = weak_from_this()](std::error_code e) {
            if (e) return;
            if (auto s = w.lock()) s->yaz();
        });
        return;
    }
    gidecek_.clear();
}

void BaglantiIc::yazmayi_planla() {
    if (yazma_planli_ || bitti_) return;
    yazma_planli_ = true;
    asio::post(strand_, [self = shared_from_this()] {
        self->yazma_planli_ = false;
        self->yaz();
    });
}

AkisIc* BaglantiIc::siradaki_akis() {
    for (auto& [oncelik, sira] : hazir_) {
        if (!sira.empty()) return sira.front();
    }
    return nullptr;
}

void BaglantiIc::hazira_al(AkisIc& a) {
    if (a.hazirda || a.engelli || bitti_) return;
    if (!a.gonderilecek_var_mi() && !a.fin_gonderilecek_mi()) return;
    hazir_[a.oncelik()].push_back(&a);
    a.hazirda = true;
}

void BaglantiIc::hazirdan_cikar(AkisIc& a) {
    if (!a.hazirda) return;
    a.hazirda = false;
    auto it = hazir_.find(a.oncelik());
    if (it == hazir_.end()) return;
    auto& sira = it->second;
    sira.erase(std::remove(sira.begin(), sira.end(), &a), sira.end());
    if (sira.empty()) hazir_.erase(it);
}

void BaglantiIc::yaz() {
    if (bitti_ || yazarken_) return;
    if (!gidecek_.empty()) {
        bekleyeni_gonder();
        if (!gidecek_.empty()) return;
    }
    yazarken_ = true;
    if (el_sikisma_tamam_ && tx_.size() < gso_bayt_siniri + NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE)
        tx_.resize(gso_bayt_siniri + NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    const auto ts = simdi();
    const std::size_t mtu = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
    const std::size_t kuantum = ngtcp2_conn_get_send_quantum(conn_);
    const std::size_t azami_paket = std::max<std::size_t>(1, kuantum / mtu);

    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    std::size_t konum = 0, parca = 0, toplu = 0, sayi = 0;
    // Room for one more packet after `konum` is left in tx_ below this.
    const std::size_t tx_siniri =
        std::min(gso_bayt_siniri, tx_.size() - NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    bool olumcul = false;
    int hata = 0;

    auto bosalt = [&](std::size_t boy) {
        if (boy == 0) return true;
        const auto n = boy;
        if (gonder(tx_.data(), n, parca) != 0) {
            gidecek_.assign(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(n));
            gidecek_parca_ = parca;
            return false;
        }
        return true;
    };

    for (;;) {
        ngtcp2_ssize n;
        if (!dg_simdiki_) {
            std::lock_guard kilit(dg_m_);
            if (!giden_dg_.empty()) {
                giden_dg_bayt_ -= giden_dg_.front().size();
                dg_simdiki_ = std::move(giden_dg_.front());
                giden_dg_.pop_front();
                dg_deneme_ = 0;
            }
        }
        if (dg_simdiki_) {
            ngtcp2_vec v{dg_simdiki_->data(), dg_simdiki_->size()};
            int kabul = 0;
            n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, tx_.data() + konum, mtu, &kabul,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, ts);
            if (n == NGTCP2_ERR_WRITE_MORE) {
                dg_simdiki_.reset();
                continue;
            }
            if (n < 0) {
                if (n == NGTCP2_ERR_INVALID_STATE || n == NGTCP2_ERR_INVALID_ARGUMENT) {
                    dg_simdiki_.reset();  // the peer takes no datagrams (any more)
                    continue;
                }
                olumcul = true;
                hata = static_cast<int>(n);
                break;
            }
            if (kabul)
                dg_simdiki_.reset();
            else if (++dg_deneme_ >= azami_datagram_denemesi)
                dg_simdiki_.reset();
        } else {
            AkisIc* a = siradaki_akis();
            std::array<ngtcp2_vec, 16> v{};
            std::size_t vn = 0;
            std::int64_t kimlik = -1;
            std::uint32_t bayrak = NGTCP2_WRITE_STREAM_FLAG_MORE;
            std::size_t verilen = 0;
            bool fin = false;
            if (a) {
                vn = a->gonderilecekler(v.data(), v.size());
                for (std::size_t i = 0; i < vn; ++i) verilen += v[i].len;
                kimlik = a->kimlik();
                if (a->fin_gonderilecek_mi() && a->gonderilen_ + verilen == a->yazilan_) {
                    bayrak |= NGTCP2_WRITE_STREAM_FLAG_FIN;
                    fin = true;
                }
            }
            ngtcp2_ssize veri_boyu = -1;
            n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, tx_.data() + konum, mtu, &veri_boyu,
                                          bayrak, kimlik, v.data(), vn, ts);
            if (n < 0) {
                if (n == NGTCP2_ERR_WRITE_MORE) {
                    a->gonderildi(static_cast<std::size_t>(veri_boyu),
                                  fin && static_cast<std::size_t>(veri_boyu) == verilen);
                    continue;
                }
                if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                    hazirdan_cikar(*a);
                    a->engelli = true;
                    continue;
                }
                if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                    // Not closed by us: the peer sent STOP_SENDING, and the
                    // engine answered it with RESET_STREAM.
                    hazirdan_cikar(*a);
                    a->engelli = true;
                    a->karsi_durdurdu();
                    continue;
                }
                olumcul = true;
                hata = static_cast<int>(n);
                break;
            }
            if (a && veri_boyu >= 0) {
                a->gonderildi(static_cast<std::size_t>(veri_boyu),
                              fin && static_cast<std::size_t>(veri_boyu) == verilen);
                // Round-robin among equals: one packet's worth, then the next.
                if (a->hazirda) {
                    auto& sira = hazir_[a->oncelik()];
                    if (sira.size() > 1 && sira.front() == a) {
                        sira.pop_front();
                        sira.push_back(a);
                    }
                }
            }
        }
        if (n == 0) break;
        const auto boy = static_cast<std::size_t>(n);
        if (toplu > 0 && boy > parca) {
            // A larger packet cannot join a GSO batch of smaller ones.
            if (!bosalt(konum)) break;
            std::memmove(tx_.data(), tx_.data() + konum, boy);
            konum = 0;
            toplu = 0;
        }
        if (toplu == 0) parca = boy;
        konum += boy;
        ++toplu;
        ++sayi;
        if (boy < parca || toplu == azami_gso_parcasi || konum + mtu > tx_siniri) {
            const bool tamam = bosalt(konum);
            konum = 0;
            toplu = 0;
            if (!tamam) break;
        }
        if (sayi >= azami_paket) break;
    }
    if (!olumcul && konum > 0 && gidecek_.empty()) bosalt(konum);
    yazarken_ = false;
    if (olumcul) {
        if (hata == NGTCP2_ERR_CLOSING || hata == NGTCP2_ERR_DRAINING) return hata_isle(hata);
        return hata_isle(hata);
    }
    ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    if (!gidecek_.empty()) bekleyeni_gonder();
    anlik_goruntu();
    zamanla();
}

void BaglantiIc::zamanla() {
    if (bitti_) return;
    const auto son = ngtcp2_conn_get_expiry(conn_);
    // Re-arming costs a system call: an armed timer that fires no later than
    // needed is left alone; firing early only makes us look again.
    if (son >= planli_) return;
    planli_ = son;
    const auto su_an = simdi();
    const auto bekle = son > su_an ? son - su_an : 0;
    zamanlayici_.expires_after(std::chrono::nanoseconds(bekle));
    zamanlayici_.async_wait([w = weak_from_this()](std::error_code e) {
        if (e) return;
        if (auto s = w.lock()) s->zamanlayici_doldu();
    });
}

void BaglantiIc::zamanlayici_doldu() {
    planli_ = UINT64_MAX;
    if (bitti_) return;
    if (ngtcp2_conn_get_expiry(conn_) <= simdi()) {
        const int rv = ngtcp2_conn_handle_expiry(conn_, simdi());
        if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
            Kapanis k;
            k.kaynak = Kapanis::Kaynak::ZamanAsimi;
            k.uygulama = false;
            k.hata = HataKodu::ZamanAsimi;
            return sonlandir(std::move(k));
        }
        if (rv != 0) return hata_isle(rv);
    }
    yaz();
    zamanla();
}

void BaglantiIc::anlik_goruntu() {
    ngtcp2_conn_info ci;
    ngtcp2_conn_get_conn_info(conn_, &ci);
    rtt_ns_ = static_cast<std::int64_t>(ci.smoothed_rtt);
    if (el_sikisma_tamam_) {
        const auto* rp = ngtcp2_conn_get_remote_transport_params(conn_);
        std::int64_t azami = -1;
        if (rp && rp->max_datagram_frame_size > datagram_cercevesi) {
            const std::size_t mtu = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
            const std::size_t yol_siniri = mtu > paket_ek_yuku + datagram_cercevesi
                                               ? mtu - paket_ek_yuku - datagram_cercevesi
                                               : 0;
            const std::size_t cerceve_siniri = rp->max_datagram_frame_size - datagram_cercevesi;
            azami = static_cast<std::int64_t>(std::min(yol_siniri, cerceve_siniri));
        }
        azami_dg_ = azami;
    }
    const auto* yol = ngtcp2_conn_get_path(conn_);
    if (yol && yol->remote.addrlen > 0) {
        auto e = adres_coz(yol->remote);
        std::lock_guard kilit(durum_m_);
        if (e != uzak_) uzak_ = e;
    }
}

// ---- callbacks

int BaglantiIc::cb_el_sikisma_tamam() {
    gnutls_datum_t secilen{};
    if (gnutls_alpn_get_selected_protocol(tls_, &secilen) != 0 ||
        std::string_view(reinterpret_cast<const char*>(secilen.data), secilen.size) != alpn_) {
        alpn_hatasi_ = true;
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    el_sikisma_tamam_ = true;
    el_sikisma_bitti_ = true;
    anlik_goruntu();
    if (k_.sunucu) {
        k_.uc->el_sikismasi_bitti(this);
        k_.uc->kabul_edildi(shared_from_this());
    } else if (el_sikisma_) {
        auto [t, islem] = std::move(*el_sikisma_);
        el_sikisma_.reset();
        t({}, Baglanti(std::make_shared<BaglantiSahibi>(shared_from_this())));
    }
    return 0;
}

int BaglantiIc::cb_akis_verisi(std::uint32_t bayraklar, std::int64_t kimlik,
                               const std::uint8_t* veri, std::size_t boy) {
    auto it = akislar_.find(kimlik);
    if (it == akislar_.end()) {
        // Data for a stream whose halves are gone: give the credit back so the
        // peer is not stalled, and drop it.
        ngtcp2_conn_extend_max_stream_offset(conn_, kimlik, boy);
        kredi_iade(boy);
        return 0;
    }
    it->second->veri_geldi(veri, boy, bayraklar & NGTCP2_STREAM_DATA_FLAG_FIN);
    return 0;
}

int BaglantiIc::cb_onay(std::int64_t kimlik, std::uint64_t ofset, std::uint64_t boy) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->onaylandi(ofset, boy);
    return 0;
}

std::shared_ptr<AkisIc> BaglantiIc::yeni_akis(std::int64_t kimlik) {
    const bool cift = ngtcp2_is_bidi_stream(kimlik);
    const bool yerel = ngtcp2_conn_is_local_stream(conn_, kimlik);
    auto a = std::make_shared<AkisIc>(shared_from_this(), kimlik, cift || yerel, cift || !yerel);
    akislar_[kimlik] = a;
    return a;
}

int BaglantiIc::cb_akis_acildi(std::int64_t kimlik) {
    if (ngtcp2_conn_is_local_stream(conn_, kimlik)) return 0;
    auto a = yeni_akis(kimlik);
    (ngtcp2_is_bidi_stream(kimlik) ? gelen_cift_ : gelen_tek_).push_back(std::move(a));
    kabulleri_dene();
    return 0;
}

int BaglantiIc::cb_akis_kapandi(std::uint32_t bayraklar, std::int64_t kimlik, std::uint64_t kod) {
    auto it = akislar_.find(kimlik);
    if (it == akislar_.end()) return 0;
    auto a = it->second;
    akislar_.erase(it);
    hazirdan_cikar(*a);
    const bool kodlu = bayraklar & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
    a->kapandi(!kodlu, kodlu ? std::optional<std::uint64_t>(kod) : std::nullopt);
    if (!ngtcp2_conn_is_local_stream(conn_, kimlik)) {
        // A remote stream frees its slot only once the application took it, so
        // a peer cannot pile up streams nobody reads.
        const bool kuyrukta =
            std::find(gelen_cift_.begin(), gelen_cift_.end(), a) != gelen_cift_.end() ||
            std::find(gelen_tek_.begin(), gelen_tek_.end(), a) != gelen_tek_.end();
        if (!kuyrukta) {
            if (ngtcp2_is_bidi_stream(kimlik))
                ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
            else
                ngtcp2_conn_extend_max_streams_uni(conn_, 1);
        }
    }
    return 0;
}

int BaglantiIc::cb_akis_sifirlandi(std::int64_t kimlik, std::uint64_t kod) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->karsi_sifirladi(kod);
    return 0;
}

int BaglantiIc::cb_akis_hakki(bool) {
    asio::post(strand_, [self = shared_from_this()] { self->acmalari_dene(); });
    return 0;
}

int BaglantiIc::cb_akis_verisi_acildi(std::int64_t kimlik) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->akis_verisi_acildi();
    return 0;
}

int BaglantiIc::cb_datagram(const std::uint8_t* veri, std::size_t boy) {
    const auto sinir = tasima_->datagram_alim_tamponu;
    if (boy > sinir || giris_oncesi_) return 0;
    gelen_dg_.emplace_back(veri, veri + boy);
    gelen_dg_bayt_ += boy;
    while (gelen_dg_bayt_ > sinir) {
        gelen_dg_bayt_ -= gelen_dg_.front().size();
        gelen_dg_.pop_front();
    }
    datagramlari_dene();
    return 0;
}

int BaglantiIc::cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t boy) {
    cid->datalen = boy;
    rastgele_doldur(cid->data, boy);
    if (!k_.uc->sifirlama_jetonu(jeton, *cid)) return NGTCP2_ERR_CALLBACK_FAILURE;
    k_.uc->cid_ekle(*cid, shared_from_this());
    cidler_.push_back(*cid);
    return 0;
}

int BaglantiIc::cb_cid_sil(const ngtcp2_cid* cid) {
    k_.uc->cid_sil(*cid);
    cidler_.erase(std::remove_if(cidler_.begin(), cidler_.end(),
                                 [&](const ngtcp2_cid& c) { return ngtcp2_cid_eq(&c, cid); }),
                  cidler_.end());
    return 0;
}

int BaglantiIc::cb_durumsuz_sifirlama() {
    durumsuz_sifirlandi_ = true;
    return 0;
}

// ---- stream plumbing

std::uint64_t BaglantiIc::yer(std::uint64_t akis_tamponu) const {
    const auto pencere = tasima_->gonderim_penceresi;
    const auto akis_siniri = std::max<std::uint64_t>(pencere / 4, kucuk_yazma);
    if (akis_tamponu == 0) return kucuk_yazma;
    if (akis_tamponu >= akis_siniri || tampon_ >= pencere) return 0;
    return std::min(akis_siniri - akis_tamponu, pencere - tampon_);
}

void BaglantiIc::tampon_degisti(std::int64_t fark) {
    tampon_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(tampon_) + fark);
    if (fark >= 0 || alan_bekleyenler_.empty()) return;
    auto bekleyenler = std::move(alan_bekleyenler_);
    alan_bekleyenler_.clear();
    for (auto& w : bekleyenler) {
        if (auto a = w.lock()) a->alan_acildi();
    }
}

void BaglantiIc::alan_bekle(const std::shared_ptr<AkisIc>& a) {
    if (a->alan_bekliyor) return;
    a->alan_bekliyor = true;
    alan_bekleyenler_.push_back(a);
}

void BaglantiIc::okundu(std::int64_t kimlik, std::size_t bayt) {
    if (bitti_ || bayt == 0) return;
    ngtcp2_conn_extend_max_stream_offset(conn_, kimlik, bayt);
    if (pencere_sonlu_) {
        ngtcp2_conn_extend_max_offset(conn_, bayt);
        verilen_kredi_ += bayt;
    }
    yazmayi_planla();
}

void BaglantiIc::kredi_iade(std::size_t bayt) {
    if (bitti_ || bayt == 0 || !pencere_sonlu_) return;
    ngtcp2_conn_extend_max_offset(conn_, bayt);
    verilen_kredi_ += bayt;
    yazmayi_planla();
}

void BaglantiIc::akis_sil(std::int64_t kimlik) {
    akislar_.erase(kimlik);
}

// ---- public operations

void BaglantiIc::el_sikisma_bekle(UcArayuzu::BaglantiTamam t, std::uint64_t islem) {
    if (el_sikisma_tamam_) {
        return t({}, Baglanti(std::make_shared<BaglantiSahibi>(shared_from_this())));
    }
    if (bitti_) return t(kapanis_->hata, Baglanti{});
    el_sikisma_.emplace(std::move(t), islem);
}

void BaglantiIc::bekleyen_el_sikismasini_iptal(std::uint64_t islem) {
    if (!el_sikisma_ || el_sikisma_->second != islem) return;
    auto t = std::move(el_sikisma_->first);
    el_sikisma_.reset();
    t(asio::error::operation_aborted, Baglanti{});
    // Nobody will own this connection: end it.
    if (!bitti_) kapat(0, "");
}

void BaglantiIc::reddet() {
    strandda([](BaglantiIc& b) {
        if (b.bitti_) return;
        ngtcp2_ccerr c;
        ngtcp2_ccerr_default(&c);
        ngtcp2_ccerr_set_transport_error(&c, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
        b.kapanis_paketi_yaz(c);
        Kapanis k;
        k.uygulama = false;
        k.kod = NGTCP2_CONNECTION_REFUSED;
        k.hata = HataKodu::BaglantiKapatildi;
        b.sonlandir(std::move(k));
    });
}

void BaglantiIc::calisma_bitti() {
    // Handlers of waiting operations may own handles of this connection.
    for (auto& [kimlik, a] : akislar_) a->calisma_bitti();
    akislar_.clear();
    hazir_.clear();
    alan_bekleyenler_.clear();
    okunacaklar_.clear();
    gelen_cift_.clear();
    gelen_tek_.clear();
    acma_istekleri_.clear();
    cift_kabul_.clear();
    tek_kabul_.clear();
    dg_bekleyenler_.clear();
    kapanis_bekleyenler_.clear();
    el_sikisma_.reset();
}

void BaglantiIc::acmalari_dene() {
    while (!acma_istekleri_.empty() && !bitti_) {
        auto& istek = acma_istekleri_.front();
        std::int64_t kimlik = -1;
        const int rv = istek.cift ? ngtcp2_conn_open_bidi_stream(conn_, &kimlik, nullptr)
                                  : ngtcp2_conn_open_uni_stream(conn_, &kimlik, nullptr);
        if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return;  // cb_akis_hakki wakes us
        if (rv != 0) {
            if (istek.cift)
                istek.cift_t(HataKodu::ProtokolHatasi, CiftAkis{});
            else
                istek.tek_t(HataKodu::ProtokolHatasi, GonderYarisi{});
            acma_istekleri_.pop_front();
            continue;
        }
        auto a = yeni_akis(kimlik);
        if (istek.cift) {
            istek.cift_t({}, CiftAkis{GonderYarisi(a, istek.sahip), AlYarisi(a, istek.sahip)});
        } else {
            istek.tek_t({}, GonderYarisi(a, istek.sahip));
        }
        acma_istekleri_.pop_front();
    }
}

void BaglantiIc::kabulleri_dene() {
    auto teslim = [&](std::deque<std::shared_ptr<AkisIc>>& gelen, std::deque<KabulIstegi>& istek,
                      bool cift) {
        while (!gelen.empty() && !istek.empty()) {
            auto a = std::move(gelen.front());
            gelen.pop_front();
            auto& i = istek.front();
            if (cift)
                i.cift_t({}, CiftAkis{GonderYarisi(a, i.sahip), AlYarisi(a, i.sahip)});
            else
                i.tek_t({}, AlYarisi(a, i.sahip));
            istek.pop_front();
            if (a->kapandi_ && !bitti_) {
                // It ended while queued: its slot is free now that it was taken.
                if (cift)
                    ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
                else
                    ngtcp2_conn_extend_max_streams_uni(conn_, 1);
                yazmayi_planla();
            }
        }
    };
    teslim(gelen_cift_, cift_kabul_, true);
    teslim(gelen_tek_, tek_kabul_, false);
}

void BaglantiIc::datagramlari_dene() {
    while (!gelen_dg_.empty() && !dg_bekleyenler_.empty()) {
        auto v = std::move(gelen_dg_.front());
        gelen_dg_.pop_front();
        gelen_dg_bayt_ -= v.size();
        auto t = std::move(dg_bekleyenler_.front().first);
        dg_bekleyenler_.pop_front();
        t({}, std::move(v));
    }
}

void BaglantiIc::cift_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                               std::uint64_t islem) {
    strandda([s = std::move(s), t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, CiftAkis{});
        b.acma_istekleri_.push_back({true, std::move(s), std::move(t), {}, islem});
        b.acmalari_dene();
        b.yazmayi_planla();
    });
}

void BaglantiIc::tek_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, GonderTamam t,
                              std::uint64_t islem) {
    strandda([s = std::move(s), t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, GonderYarisi{});
        b.acma_istekleri_.push_back({false, std::move(s), {}, std::move(t), islem});
        b.acmalari_dene();
        b.yazmayi_planla();
    });
}

void BaglantiIc::cift_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                                  std::uint64_t islem) {
    strandda([s = std::move(s), t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, CiftAkis{});
        b.cift_kabul_.push_back({std::move(s), std::move(t), {}, islem});
        b.kabulleri_dene();
    });
}

void BaglantiIc::tek_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, AlTamam t,
                                 std::uint64_t islem) {
    strandda([s = std::move(s), t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, AlYarisi{});
        b.tek_kabul_.push_back({std::move(s), {}, std::move(t), islem});
        b.kabulleri_dene();
    });
}

std::error_code BaglantiIc::datagram_gonder(std::span<const std::uint8_t> veri) {
    {
        std::lock_guard kilit(durum_m_);
        if (kapanis_) return kapanis_->hata;
    }
    const auto azami = azami_dg_.load();
    if (azami < 0) return HataKodu::DatagramDesteklenmiyor;
    if (veri.size() > static_cast<std::size_t>(azami)) return HataKodu::DatagramCokBuyuk;
    {
        std::lock_guard kilit(dg_m_);
        giden_dg_.emplace_back(veri.begin(), veri.end());
        giden_dg_bayt_ += veri.size();
        // A full buffer drops the oldest: a late frame is worth less than a new one.
        while (giden_dg_bayt_ > tasima_->datagram_gonderim_tamponu && giden_dg_.size() > 1) {
            giden_dg_bayt_ -= giden_dg_.front().size();
            giden_dg_.pop_front();
        }
    }
    strandda([](BaglantiIc& b) { b.yazmayi_planla(); });
    return {};
}

void BaglantiIc::datagram_al(VeriTamam t, std::uint64_t islem) {
    strandda([t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, {});
        b.dg_bekleyenler_.emplace_back(std::move(t), islem);
        b.datagramlari_dene();
    });
}

std::optional<std::size_t> BaglantiIc::azami_datagram() const {
    const auto a = azami_dg_.load();
    if (a < 0) return std::nullopt;
    return static_cast<std::size_t>(a);
}

std::chrono::nanoseconds BaglantiIc::rtt() const {
    return std::chrono::nanoseconds(rtt_ns_.load());
}

asio::ip::udp::endpoint BaglantiIc::uzak_adres() const {
    std::lock_guard kilit(durum_m_);
    if (uzak_.address().is_v6() && uzak_.address().to_v6().is_v4_mapped()) {
        return {asio::ip::make_address_v4(asio::ip::v4_mapped, uzak_.address().to_v6()),
                uzak_.port()};
    }
    return uzak_;
}

std::string BaglantiIc::alpn() const {
    return el_sikisma_bitti_ ? alpn_ : std::string();
}

void BaglantiIc::kapat(std::uint64_t kod, std::string neden) {
    strandda([kod, neden = std::move(neden)](BaglantiIc& b) {
        if (b.bitti_) return;
        ngtcp2_ccerr c;
        ngtcp2_ccerr_default(&c);
        ngtcp2_ccerr_set_application_error(
            &c, kod, reinterpret_cast<const std::uint8_t*>(neden.data()), neden.size());
        b.kapanis_paketi_yaz(c);
        Kapanis k;
        k.kaynak = Kapanis::Kaynak::Yerel;
        k.uygulama = true;
        k.kod = kod;
        k.neden = neden;
        k.hata = HataKodu::BaglantiKapatildi;
        b.sonlandir(std::move(k));
    });
}

void BaglantiIc::dogrulandi() {
    strandda([](BaglantiIc& b) {
        if (!b.giris_oncesi_ || b.bitti_) return;
        b.giris_oncesi_ = false;
        const auto& t = *b.tasima_;
        const auto& g = *t.giris_oncesi;
        if (t.cift_yonlu_akis_siniri > g.cift_yonlu_akis)
            ngtcp2_conn_extend_max_streams_bidi(b.conn_,
                                                t.cift_yonlu_akis_siniri - g.cift_yonlu_akis);
        if (t.tek_yonlu_akis_siniri > g.tek_yonlu_akis)
            ngtcp2_conn_extend_max_streams_uni(b.conn_, t.tek_yonlu_akis_siniri - g.tek_yonlu_akis);
        if (t.baglanti_alim_penceresi >= sinirsiz_pencere) {
            // The largest offset QUIC can carry, and no more credit after it.
            const auto verilen = g.baglanti_penceresi + b.verilen_kredi_;
            if (verilen < sinirsiz_pencere)
                ngtcp2_conn_extend_max_offset(b.conn_, sinirsiz_pencere - verilen);
            b.pencere_sonlu_ = false;
        } else if (t.baglanti_alim_penceresi > g.baglanti_penceresi) {
            ngtcp2_conn_extend_max_offset(b.conn_,
                                          t.baglanti_alim_penceresi - g.baglanti_penceresi);
        }
        b.yazmayi_planla();
    });
}

void BaglantiIc::kapanis_bekle(KapanisTamam t, std::uint64_t islem) {
    strandda([t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(*b.kapanis_);
        b.kapanis_bekleyenler_.emplace_back(std::move(t), islem);
    });
}

std::optional<Kapanis> BaglantiIc::kapanis() const {
    std::lock_guard kilit(durum_m_);
    return kapanis_;
}

std::error_code BaglantiIc::anahtar_disa_aktar(std::string_view etiket,
                                               std::span<const std::uint8_t> baglam,
                                               std::span<std::uint8_t> cikti) const {
    if (!el_sikisma_bitti_) return HataKodu::TlsHatasi;
    std::lock_guard kilit(tls_m_);
    const int rv = gnutls_prf_rfc5705(tls_, etiket.size(), etiket.data(), baglam.size(),
                                      reinterpret_cast<const char*>(baglam.data()), cikti.size(),
                                      reinterpret_cast<char*>(cikti.data()));
    if (rv != 0) return HataKodu::TlsHatasi;
    return {};
}

void BaglantiIc::birakildi() {
    strandda([](BaglantiIc& b) {
        if (!b.bitti_) b.kapat(0, "");
    });
}

void BaglantiIc::iptal_et(std::uint64_t islem) {
    strandda([islem](BaglantiIc& b) {
        const auto iptal = asio::error::operation_aborted;
        for (auto it = b.acma_istekleri_.begin(); it != b.acma_istekleri_.end(); ++it) {
            if (it->islem != islem) continue;
            if (it->cift)
                it->cift_t(iptal, CiftAkis{});
            else
                it->tek_t(iptal, GonderYarisi{});
            b.acma_istekleri_.erase(it);
            return;
        }
        for (auto* liste : {&b.cift_kabul_, &b.tek_kabul_}) {
            for (auto it = liste->begin(); it != liste->end(); ++it) {
                if (it->islem != islem) continue;
                if (it->cift_t)
                    it->cift_t(iptal, CiftAkis{});
                else
                    it->tek_t(iptal, AlYarisi{});
                liste->erase(it);
                return;
            }
        }
        for (auto it = b.dg_bekleyenler_.begin(); it != b.dg_bekleyenler_.end(); ++it) {
            if (it->second != islem) continue;
            it->first(iptal, {});
            b.dg_bekleyenler_.erase(it);
            return;
        }
        for (auto it = b.kapanis_bekleyenler_.begin(); it != b.kapanis_bekleyenler_.end(); ++it) {
            if (it->second != islem) continue;
            Kapanis k;
            k.hata = iptal;
            it->first(std::move(k));
            b.kapanis_bekleyenler_.erase(it);
            return;
        }
    });
}

}  // namespace quic::ayrinti
