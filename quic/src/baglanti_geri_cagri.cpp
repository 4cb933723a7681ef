// The engine's callbacks: the table handed to ngtcp2 (and GnuTLS's
// certificate check), and what the connection does for each. They run on the
// connection's strand while the engine reads a packet, writes one or handles
// its timer, and send nothing themselves: a read or a timer is followed by a
// send (yaz), and what must not run inside the engine (opening the streams
// the peer has just allowed) is posted.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>

#include "baglanti_ic.h"

namespace quic::ayrinti {
namespace {

// The engine's user pointer must have been stored as a BaglantiIc*, since a cast from void* checks
// nothing.
BaglantiIc* baglanti(void* k) {
    return static_cast<BaglantiIc*>(k);
}

void rastgele_cb(std::uint8_t* hedef, std::size_t boy, const ngtcp2_rand_ctx*) {
    rastgele_doldur(hedef, boy);
}

}  // namespace

// Lets ngtcp2's TLS helpers find the engine from a session; user_data must hold the BaglantiIc.
ngtcp2_conn* ref_baglanti(ngtcp2_crypto_conn_ref* r) {
    return static_cast<BaglantiIc*>(r->user_data)->conn();
}

// GnuTLS aborts the handshake on a nonzero result. The session pointer must be the
// ngtcp2_crypto_conn_ref, which ngtcp2's own GnuTLS helpers read too.
int sertifika_dogrula(gnutls_session_t s) {
    auto* r = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
    return static_cast<BaglantiIc*>(r->user_data)->sertifika_kabul_mu(s) ? 0 : -1;
}

// Only a client starts the handshake or can receive a Retry, so the roles differ in these entries
// alone. Entries left null are optional callbacks the engine then skips.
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
    // The lambdas capture nothing, so they convert to plain function pointers and reach the
    // connection through k. A nonzero result makes the engine call in progress fail.
    c.handshake_completed = [](ngtcp2_conn*, void* k) {
        return baglanti(k)->cb_el_sikisma_tamam();
    };
    // The offset is dropped because the engine delivers a stream's bytes in order and without
    // gaps.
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
    // The new limit is not passed on: acmalari_dene simply asks the engine again.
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

// A server accepts without looking at certificates; a client leaves the verdict to the configured
// verifier.
bool BaglantiIc::sertifika_kabul_mu(gnutls_session_t s) {
    if (k_.sunucu) return true;
    unsigned n = 0;
    const gnutls_datum_t* sertifikalar = gnutls_certificate_get_peers(s, &n);
    // A peer that presented no certificate is refused before the verifier is asked.
    if (sertifikalar == nullptr || n == 0) return false;
    // The spans point into memory the TLS session owns, so a verifier that keeps a certificate
    // past the call must copy it.
    std::vector<std::span<const std::uint8_t>> zincir;
    zincir.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        zincir.emplace_back(sertifikalar[i].data, sertifikalar[i].size);
    return k_.istemci_ayari->dogrulayici().kabul_mu(zincir);
}

int BaglantiIc::cb_el_sikisma_tamam() {
    gnutls_datum_t secilen{};
    // No agreed protocol, or one other than alpn_, fails the handshake. The engine sees only a
    // general callback failure, so alpn_hatasi_ records the reason.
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
        // Moved out and cleared before the call, so the completion runs once even if it leads back
        // into this connection.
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
        // The stream's part was returned just above; this adds the connection's part, if that
        // window is finite.
        kredi_iade(boy);
        return 0;
    }
    // No credit is returned here. It comes back through okundu as the application reads, which is
    // what slows a peer that sends faster than that.
    it->second->veri_geldi(veri, boy, bayraklar & NGTCP2_STREAM_DATA_FLAG_FIN);
    return 0;
}

// The range starts at ofset: 1000 and 500 mean bytes 1000 to 1499 have arrived. An acknowledgement
// for a stream no longer registered is ignored.
int BaglantiIc::cb_onay(std::int64_t kimlik, std::uint64_t ofset, std::uint64_t boy) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->onaylandi(ofset, boy);
    return 0;
}

int BaglantiIc::cb_akis_acildi(std::int64_t kimlik) {
    // Local streams are registered by acmalari_dene; a second object here would replace theirs in
    // akislar_.
    if (ngtcp2_conn_is_local_stream(conn_, kimlik)) return 0;
    auto a = yeni_akis(kimlik);
    (ngtcp2_is_bidi_stream(kimlik) ? gelen_cift_ : gelen_tek_).push_back(std::move(a));
    kabulleri_dene();
    return 0;
}

int BaglantiIc::cb_akis_kapandi(std::uint32_t bayraklar, std::int64_t kimlik, std::uint64_t kod) {
    auto it = akislar_.find(kimlik);
    if (it == akislar_.end()) return 0;
    // This copy keeps the stream alive through the rest of the function, as the map may hold the
    // last other reference.
    auto a = it->second;
    akislar_.erase(it);
    // hazir_ holds raw pointers, so the stream must leave it before it can be destroyed.
    hazirdan_cikar(*a);
    // Without the flag kod carries no application code, and the stream is told of a close without
    // one.
    const bool kodlu = bayraklar & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
    a->kapandi(!kodlu, kodlu ? std::optional<std::uint64_t>(kod) : std::nullopt);
    if (!ngtcp2_conn_is_local_stream(conn_, kimlik)) {
        // A remote stream frees its slot only once the application took it, so
        // a peer cannot pile up streams nobody reads.
        const bool kuyrukta =
            std::find(gelen_cift_.begin(), gelen_cift_.end(), a) != gelen_cift_.end() ||
            std::find(gelen_tek_.begin(), gelen_tek_.end(), a) != gelen_tek_.end();
        // Each slot is returned once, here or in kabulleri_dene. If three streams end while still
        // queued, the peer's limit does not move until they are handed out.
        if (!kuyrukta) {
            if (ngtcp2_is_bidi_stream(kimlik))
                ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
            else
                ngtcp2_conn_extend_max_streams_uni(conn_, 1);
        }
    }
    return 0;
}

// A reset ends only the peer's sending direction, so the stream stays registered until
// cb_akis_kapandi.
int BaglantiIc::cb_akis_sifirlandi(std::int64_t kimlik, std::uint64_t kod) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->karsi_sifirladi(kod);
    return 0;
}

// Both directions share one request queue, so the argument is not needed. The posted task holds a
// reference that keeps the connection alive until it runs.
int BaglantiIc::cb_akis_hakki(bool) {
    asio::post(strand_, [self = shared_from_this()] { self->acmalari_dene(); });
    return 0;
}

// Counterpart of the blocked case in akistan_doldur, which takes a stream off the ready list when
// the peer's window for it is full.
int BaglantiIc::cb_akis_verisi_acildi(std::int64_t kimlik) {
    auto it = akislar_.find(kimlik);
    if (it != akislar_.end()) it->second->akis_verisi_acildi();
    return 0;
}

int BaglantiIc::cb_datagram(const std::uint8_t* veri, std::size_t boy) {
    const auto sinir = tasima_->datagram_alim_tamponu;
    // A datagram larger than the whole buffer would push out everything queued and then itself, so
    // it is dropped first.
    if (boy > sinir || giris_oncesi_) return 0;
    gelen_dg_.emplace_back(veri, veri + boy);
    gelen_dg_bayt_ += boy;
    // The oldest go first, as fresh datagrams are worth more. With a limit of 1000 and 400 and 500
    // queued, a new 300 makes 1200; dropping the 400 leaves 800. The new one always stays, since
    // it fits alone.
    while (gelen_dg_bayt_ > sinir) {
        gelen_dg_bayt_ -= gelen_dg_.front().size();
        gelen_dg_.pop_front();
    }
    datagramlari_dene();
    return 0;
}

// The engine chooses the length, and the id is random. It must be filled in before the reset token
// is made, because the token is made for that id.
int BaglantiIc::cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t boy) {
    cid->datalen = boy;
    rastgele_doldur(cid->data, boy);
    if (!k_.uc->sifirlama_jetonu(jeton, *cid)) return NGTCP2_ERR_CALLBACK_FAILURE;
    // Packets sent to the new id can reach this connection only once the endpoint knows it.
    // cidler_ mirrors that registration, and cb_cid_sil undoes both.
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

// Only leaves a mark; nothing is torn down while the engine is still reading the packet.
int BaglantiIc::cb_durumsuz_sifirlama() {
    durumsuz_sifirlandi_ = true;
    return 0;
}

}  // namespace quic::ayrinti
