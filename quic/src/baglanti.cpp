// The connection: drives one ngtcp2_conn from its strand. This file holds
// its life: set-up (engine and TLS session), packets coming in from the
// endpoint's receive loop, errors and closing, and the public operations
// other than streams. The engine's callbacks, the stream plumbing and the
// send path live in the baglanti_* files beside it (see baglanti_ic.h).
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cstring>

#include "baglanti_ic.h"

namespace quic::ayrinti {
namespace {

// Packets in one batch while the handshake goes on.
constexpr std::size_t el_sikisma_paketi = 4;
// How many times a closing connection answers stray packets with its
// CONNECTION_CLOSE.
constexpr int azami_kapanis_tekrari = 8;
// Worst-case bytes of a short-header packet besides its frames (flags, the
// longest connection ID, packet number, AEAD tag) and of a DATAGRAM frame's
// own header (type, 2-byte length).
constexpr std::size_t paket_ek_yuku = 1 + NGTCP2_MAX_CIDLEN + 4 + 16;
constexpr std::size_t datagram_cercevesi = 1 + 2;
constexpr std::uint8_t tls_alpn_uyari = 120;  // no_application_protocol
// The largest flow-control offset QUIC can express: no limit.
constexpr std::uint64_t sinirsiz_pencere = (std::uint64_t{1} << 62) - 1;

// Turns an engine address into an asio endpoint. An address longer than the endpoint can hold is
// not copied, so the default endpoint comes back. An IPv4-mapped IPv6 address, which a dual-stack
// socket reports for IPv4 peers, is returned as plain IPv4 with the same port.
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

// Maps the peer's close to our error codes. The order matters: application codes are a separate
// number space, so they are ruled out before any range test. The ALPN alert (0x100 + 120 = 0x178)
// must be tested before the mask, which would turn it into 0x100 and report a general handshake
// failure.
std::error_code kapanis_hatasi(const ngtcp2_ccerr& c, bool el_sikisma_tamam) {
    if (c.type == NGTCP2_CCERR_TYPE_APPLICATION) return HataKodu::KarsiTarafKapatti;
    if (c.error_code == NGTCP2_CRYPTO_ERROR + tls_alpn_uyari) return HataKodu::AlpnUyusmadi;
    if ((c.error_code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR) {
        return HataKodu::ElSikismaBasarisiz;
    }
    // Any other transport error before the handshake is complete also counts as a failed
    // handshake. A close with NO_ERROR is just the peer closing, however early it comes.
    if (!el_sikisma_tamam && c.error_code != NGTCP2_NO_ERROR) return HataKodu::ElSikismaBasarisiz;
    return HataKodu::KarsiTarafKapatti;
}

}  // namespace

// The later initialisers read k_, not the moved-from k, so k_ must stay declared before them in
// the class. tasima_ is an aliasing pointer: it points at the transport part but shares ownership
// of the whole settings object, which therefore lives as long as the connection.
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
    // The way back from the TLS session to the engine: tls_kur stores the address of ref in the
    // session, so this object must stay at one address.
    ref.get_conn = ref_baglanti;
    ref.user_data = this;
}

BaglantiIc::~BaglantiIc() {
    // The engine first: it may still point into stream buffers and the TLS
    // session, never the other way round.
    if (conn_) ngtcp2_conn_del(conn_);
    if (tls_) gnutls_deinit(tls_);
}

// Builds the engine, then the TLS session, and enters the connection IDs at the endpoint last, so
// a failed set-up leaves no routes behind and the destructor frees what was made. A server must
// pass the header of the client's first packet in hd; a client's hd is not read. The object must
// already be owned by a shared_ptr, because of shared_from_this.
std::error_code BaglantiIc::kur(const ngtcp2_pkt_hd* hd) {
    const auto& t = *tasima_;
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = simdi();
    s.cc_algo = t.bbr ? NGTCP2_CC_ALGO_BBR : NGTCP2_CC_ALGO_CUBIC;
    // The engine counts in nanoseconds and the settings in milliseconds: 100 ms becomes
    // 100,000,000.
    s.initial_rtt = static_cast<ngtcp2_duration>(t.baslangic_rtt.count()) * NGTCP2_MILLISECONDS;
    // The engine starts at 1200 bytes (the minimum) and probes up to this.
    s.max_tx_udp_payload_size = std::max(t.en_kucuk_mtu, t.en_buyuk_mtu);
    s.no_pmtud = t.mtu_kesfi ? 0 : 1;
    // A maximum above the starting window lets the engine grow a stream's window as the data rate
    // asks for it. Otherwise the default stays and the window keeps its size.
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
    // Taking the smaller value means the pre-login limits can only narrow the configured ones.
    // With 100 streams configured and 4 before login, 4 are advertised; with 2 configured, 2.
    if (k_.sunucu && t.giris_oncesi) {
        // A stranger gets what a login needs; dogrulandi grants the rest.
        const auto& g = *t.giris_oncesi;
        giris_oncesi_ = true;
        p.initial_max_data = std::min(p.initial_max_data, g.baglanti_penceresi);
        p.initial_max_streams_bidi = std::min(p.initial_max_streams_bidi, g.cift_yonlu_akis);
        p.initial_max_streams_uni = std::min(p.initial_max_streams_uni, g.tek_yonlu_akis);
    }
    // Worked out after the pre-login cap, since a window configured as unlimited is still finite
    // until dogrulandi lifts it.
    pencere_sonlu_ = p.initial_max_data < sinirsiz_pencere;
    p.max_idle_timeout =
        static_cast<ngtcp2_duration>(t.bosta_zaman_asimi.count()) * NGTCP2_MILLISECONDS;
    // Zero tells the peer that DATAGRAM frames are not accepted here.
    p.max_datagram_frame_size = t.datagram_alim_tamponu > 0 ? 65'535 : 0;

    // Our own connection ID. It must be filled in before the stateless reset token is derived from
    // it below, and it is entered at the endpoint at the end.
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
        // The client compares this with the ID it put in its first packet and fails the handshake
        // if they differ. Without a Retry, that is the ID in hd.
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
        // The client's source ID becomes the destination ID of our packets, and scid is the ID the
        // client will use for us.
        rv = ngtcp2_conn_server_new(&conn_, &hd->scid, &scid, &yol_.path, hd->version, &cb, &s, &p,
                                    nullptr, this);
    } else {
        // The client has to invent a first destination ID for the server. QUIC asks for at least 8
        // unpredictable bytes; the server's own ID replaces it once the server answers.
        ngtcp2_cid dcid;
        dcid.datalen = 18;
        rastgele_doldur(dcid.data, dcid.datalen);
        rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &yol_.path, NGTCP2_PROTO_VER_V1, &cb, &s,
                                    &p, nullptr, this);
    }
    // With conn_ null the destructor does not try to free an engine that was never made.
    if (rv != 0) {
        conn_ = nullptr;
        return HataKodu::ProtokolHatasi;
    }
    // On failure the engine already exists; the destructor frees it, together with any TLS session
    // tls_kur got as far as creating.
    if (auto e = tls_kur()) return e;
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    if (t.canli_tutma.count() > 0) {
        ngtcp2_conn_set_keep_alive_timeout(
            conn_, static_cast<ngtcp2_duration>(t.canli_tutma.count()) * NGTCP2_MILLISECONDS);
    }
    // From here on the endpoint can route packets to this connection. Each ID entered is also
    // noted in cidler_, the list sonlandir's timer uses to take the routes out again; an ID
    // missing there would stay at the endpoint.
    auto self = shared_from_this();
    k_.uc->cid_ekle(scid, self);
    cidler_.push_back(scid);
    // The client goes on using the ID it sent first until it has seen ours in a reply, so packets
    // under both IDs must arrive here.
    if (k_.sunucu) {
        k_.uc->cid_ekle(hd->dcid, self);
        cidler_.push_back(hd->dcid);
    }
    return {};
}

// Creates and configures the TLS session. The steps are chained through rv: the first failure
// skips the rest, and a half-configured tls_ is left for the destructor. QUIC does not use the TLS
// EndOfEarlyData message, hence that flag.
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
    // Exactly one protocol is offered or accepted. MANDATORY makes a mismatch fail the handshake
    // instead of going on without an agreed protocol.
    if (rv == 0) {
        gnutls_datum_t d{reinterpret_cast<unsigned char*>(alpn_.data()),
                         static_cast<unsigned>(alpn_.size())};
        rv = gnutls_alpn_set_protocols(tls_, &d, 1, GNUTLS_ALPN_MANDATORY);
    }
    // Client only: the name tells the server which certificate to present. GnuTLS does not check
    // the peer's certificate unless told to, so without the verify function the handshake would
    // accept any.
    if (rv == 0 && !k_.sunucu) {
        rv = gnutls_server_name_set(tls_, GNUTLS_NAME_DNS, k_.sunucu_adi.data(),
                                    k_.sunucu_adi.size());
        gnutls_session_set_verify_function(tls_, sertifika_dogrula);
    }
    if (rv != 0) return HataKodu::TlsHatasi;
    // The ngtcp2 crypto helpers expect the session pointer to be an ngtcp2_crypto_conn_ref and
    // find the engine through it. Storing anything else here would break their callbacks.
    gnutls_session_set_ptr(tls_, &ref);
    return {};
}

// Feeds a batch of packets to the engine, then resumes the streams that became readable, then
// writes once for the whole batch, so that acknowledgements and replies can share packets. It uses
// strand state without a lock, so it must run on the strand.
void BaglantiIc::paketleri_isle(const std::vector<GelenParca>& parcalar) {
    // When the peer closed first, or no close packet could be written, kapanis_paketi_ is empty
    // and stray packets get no answer.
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
        // Reading packets can advance the TLS session, which anahtar_disa_aktar uses from the
        // caller's thread under the same mutex. The block ends before the streams are resumed
        // below, so code run from there can export keys without locking a mutex its own thread
        // holds.
        std::lock_guard kilit(tls_m_);
        for (const auto& p : parcalar) {
            ngtcp2_path yol{{yerel.addr, yerel.addrlen},
                            {const_cast<ngtcp2_sockaddr*>(
                                 reinterpret_cast<const ngtcp2_sockaddr*>(p.uzak.data())),
                             static_cast<ngtcp2_socklen>(p.uzak.size())},
                            nullptr};
            ngtcp2_pkt_info pi{};
            rv = ngtcp2_conn_read_pkt(conn_, &yol, &pi, p.veri, p.boy, ts);
            // Each non-zero result ends the connection through hata_isle, so the rest of the batch
            // is left unread.
            if (rv != 0) break;
        }
    }
    // The list is moved out first because resuming a stream may mark streams again while the loop
    // runs. The flag is cleared before the call for the same reason: a stream marked anew must be
    // able to enter the new list. This happens before rv is looked at, so data received ahead of
    // an error still reaches its reader.
    auto okunacaklar = std::move(okunacaklar_);
    okunacaklar_.clear();
    for (auto& a : okunacaklar) {
        a->okunacak = false;
        a->okumayi_dene_disaridan();
    }
    if (rv != 0) return hata_isle(rv);
    yaz();
}

// Turns an engine error into a close record and, where the peer should hear of it, a
// CONNECTION_CLOSE. Every path ends in sonlandir. Cases that return inside the switch send
// nothing; those that break fill c, from which the packet and the recorded code are both made
// after the switch.
void BaglantiIc::hata_isle(int rv) {
    Kapanis k;
    k.kaynak = Kapanis::Kaynak::Tasima;
    k.uygulama = false;
    ngtcp2_ccerr c;
    ngtcp2_ccerr_default(&c);
    switch (rv) {
        // The peer closed, so its own type, code and reason are recorded. A stateless reset
        // carries none of these, which is why it is handled apart. In the draining state QUIC
        // allows no more packets, so none is written.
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
        // The connection is to be dropped silently or is already closing: it ends locally without
        // a packet.
        case NGTCP2_ERR_CLOSING:
        case NGTCP2_ERR_DROP_CONN:
        case NGTCP2_ERR_RETRY:
            k.hata = HataKodu::ProtokolHatasi;
            return sonlandir(std::move(k));
        // TLS failed: the alert travels as 0x100 plus its number, so alert 120 goes out as 0x178.
        // The same alert decides whether the caller hears of an ALPN mismatch or of a failed
        // handshake.
        case NGTCP2_ERR_CRYPTO: {
            const auto uyari = ngtcp2_conn_get_tls_alert(conn_);
            ngtcp2_ccerr_set_tls_alert(&c, uyari, nullptr, 0);
            k.hata =
                uyari == tls_alpn_uyari ? HataKodu::AlpnUyusmadi : HataKodu::ElSikismaBasarisiz;
            break;
        }
        // The engine only reports that one of our callbacks failed. alpn_hatasi_ tells an ALPN
        // failure from the others, so that the peer gets the proper alert.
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
    // The packet is written first: sonlandir runs the waiting handlers, and the peer's notice
    // should not wait for them.
    kapanis_paketi_yaz(c);
    sonlandir(std::move(k));
}

// Writes one CONNECTION_CLOSE, sends it, and keeps the bytes so that paketleri_isle can repeat
// them. If the engine is already closing or draining it does nothing, and a packet stored earlier
// stays in place.
void BaglantiIc::kapanis_paketi_yaz(const ngtcp2_ccerr& c) {
    if (ngtcp2_conn_in_closing_period(conn_) || ngtcp2_conn_in_draining_period(conn_)) return;
    std::vector<std::uint8_t> paket(NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi;
    const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, paket.data(),
                                                      paket.size(), &c, simdi());
    // Zero means there was nothing to write and a negative value is an error. Either way
    // kapanis_paketi_ stays as it was and the connection ends without telling the peer.
    if (n <= 0) return;
    paket.resize(static_cast<std::size_t>(n));
    kapanis_paketi_ = std::move(paket);
    gonder(kapanis_paketi_.data(), kapanis_paketi_.size(), kapanis_paketi_.size());
}

// The one way a connection ends, run on the strand. The first call wins; later ones return at
// once. bitti_ and kapanis_ are set before any handler runs, so a handler that starts a new
// operation gets the final error instead of joining a queue nobody will serve.
void BaglantiIc::sonlandir(Kapanis k) {
    if (bitti_) return;
    bitti_ = true;
    {
        // kapanis and datagram_gonder read this from other threads. The lock covers only the copy,
        // because handlers called below may ask for kapanis themselves.
        std::lock_guard kilit(durum_m_);
        kapanis_ = k;
    }
    zamanlayici_.cancel();
    tekrar_.cancel();
    planli_ = UINT64_MAX;
    const auto hata = k.hata;
    // Moved out and reset before the call, so the handler runs once and finds no waiter left
    // behind.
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
    // Those waiting for the close are told last, after the pending operations have failed. They
    // get the full record, not just the error.
    for (auto& [t, islem] : kapanis_bekleyenler_) t(k);
    kapanis_bekleyenler_.clear();
    azami_dg_ = -1;

    // Keep the connection IDs routed here for the closing period, so stray
    // packets meet our CONNECTION_CLOSE rather than a stateless reset; then
    // leave the endpoint.
    const auto pto = ngtcp2_conn_get_pto(conn_);
    // Three probe time-outs, kept between 10 ms and 3 s: a PTO of 50 ms gives 150 ms, 1 ms gives
    // 10 ms, and 2 s gives 3 s.
    const auto sure =
        std::clamp<std::uint64_t>(3 * pto, 10 * NGTCP2_MILLISECONDS, 3 * NGTCP2_SECONDS);
    auto bitis = std::make_shared<asio::steady_timer>(strand_, std::chrono::nanoseconds(sure));
    // The handler holds both the connection and its own timer, so both live until it has run. It
    // ignores the error code, so the clean-up also happens if the wait is cut short. Streams stay
    // in akislar_ until then.
    bitis->async_wait([self = shared_from_this(), bitis](std::error_code) {
        for (const auto& cid : self->cidler_) self->k_.uc->cid_sil(cid);
        self->cidler_.clear();
        self->akislar_.clear();
        self->k_.uc->baglanti_bitti(self);
    });
}

// Publishes engine values for callers outside the strand, who must not touch conn_: the round-trip
// time and datagram limit through atomics, the peer's address under durum_m_.
void BaglantiIc::anlik_goruntu() {
    ngtcp2_conn_info ci;
    ngtcp2_conn_get_conn_info(conn_, &ci);
    rtt_ns_ = static_cast<std::int64_t>(ci.smoothed_rtt);
    if (el_sikisma_tamam_) {
        const auto* rp = ngtcp2_conn_get_remote_transport_params(conn_);
        std::int64_t azami = -1;
        if (rp && rp->max_datagram_frame_size > datagram_cercevesi) {
            const std::size_t mtu = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
            // What fits in a packet on this path. With an MTU of 1200 the overhead is 1 + 20 + 4 +
            // 16 = 41 and the frame header 3, which leaves 1156 bytes. The test keeps the unsigned
            // subtraction from wrapping on a tiny MTU. The peer's frame limit may lower the result
            // further.
            const std::size_t yol_siniri = mtu > paket_ek_yuku + datagram_cercevesi
                                               ? mtu - paket_ek_yuku - datagram_cercevesi
                                               : 0;
            const std::size_t cerceve_siniri = rp->max_datagram_frame_size - datagram_cercevesi;
            azami = static_cast<std::int64_t>(std::min(yol_siniri, cerceve_siniri));
        }
        azami_dg_ = azami;
    }
    // A peer can move to another address during the connection, so the current path is read each
    // time.
    const auto* yol = ngtcp2_conn_get_path(conn_);
    if (yol && yol->remote.addrlen > 0) {
        auto e = adres_coz(yol->remote);
        std::lock_guard kilit(durum_m_);
        if (e != uzak_) uzak_ = e;
    }
}

// ---- public operations

void BaglantiIc::el_sikisma_bekle(UcArayuzu::BaglantiTamam t, std::uint64_t islem) {
    // Runs in the caller's context and uses strand state, so it must be called on the strand. A
    // finished handshake is tested first: a connection that has since ended is still handed over,
    // and its operations then report the close. One waiter is held at a time.
    if (el_sikisma_tamam_) {
        return t({}, Baglanti(std::make_shared<BaglantiSahibi>(shared_from_this())));
    }
    if (bitti_) return t(kapanis_->hata, Baglanti{});
    el_sikisma_.emplace(std::move(t), islem);
}

// Does nothing unless the waiter is the one that islem names, so a cancellation arriving after
// completion has no effect.
void BaglantiIc::bekleyen_el_sikismasini_iptal(std::uint64_t islem) {
    if (!el_sikisma_ || el_sikisma_->second != islem) return;
    auto t = std::move(el_sikisma_->first);
    el_sikisma_.reset();
    t(asio::error::operation_aborted, Baglanti{});
    // Nobody will own this connection: end it.
    if (!bitti_) kapat(0, "");
}

// Turns the connection away with the transport error CONNECTION_REFUSED rather than an application
// code. Does nothing if it has already ended.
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

// Drops the waiting operations without calling their handlers. A handler that holds a handle of
// this connection forms a cycle of ownership with it; destroying the handler breaks that cycle.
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

// Pairs the oldest datagram with the oldest reader until one queue is empty. Both are taken out,
// and the byte count lowered, before the handler runs, since it may ask for the next datagram.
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

// May be called from any thread: the checks use durum_m_ and an atomic, the queue has its own
// mutex, and only the wake-up goes to the strand. Success means the datagram was queued, not that
// it was sent or arrived.
std::error_code BaglantiIc::datagram_gonder(std::span<const std::uint8_t> veri) {
    {
        std::lock_guard kilit(durum_m_);
        if (kapanis_) return kapanis_->hata;
    }
    // A negative limit means datagrams cannot be sent, either because the peer takes none or
    // because the connection has ended. It must be tested before the cast, which would turn -1
    // into a huge size.
    const auto azami = azami_dg_.load();
    if (azami < 0) return HataKodu::DatagramDesteklenmiyor;
    if (veri.size() > static_cast<std::size_t>(azami)) return HataKodu::DatagramCokBuyuk;
    {
        // With a 3000-byte buffer, a third datagram of 1200 bytes makes 3600, so the oldest goes
        // and 2400 remain. The newest always stays, even if it alone exceeds the buffer.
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

// The reader is queued first and then matched, so a datagram that has already arrived completes it
// at once and earlier readers keep their turn.
void BaglantiIc::datagram_al(VeriTamam t, std::uint64_t islem) {
    strandda([t = std::move(t), islem](BaglantiIc& b) mutable {
        if (b.bitti_) return t(b.kapanis_->hata, {});
        b.dg_bekleyenler_.emplace_back(std::move(t), islem);
        b.datagramlari_dene();
    });
}

// No value means datagrams cannot be used; zero would mean only empty ones fit.
std::optional<std::size_t> BaglantiIc::azami_datagram() const {
    const auto a = azami_dg_.load();
    if (a < 0) return std::nullopt;
    return static_cast<std::size_t>(a);
}

std::chrono::nanoseconds BaglantiIc::rtt() const {
    return std::chrono::nanoseconds(rtt_ns_.load());
}

// uzak_ starts as the endpoint given at set-up, which may still be in IPv4-mapped form, so it is
// converted here as well.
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

// Closes with an application code and reason. If the connection has already ended, the call is
// ignored and the first reason stands.
void BaglantiIc::kapat(std::uint64_t kod, std::string neden) {
    strandda([kod, neden = std::move(neden)](BaglantiIc& b) {
        if (b.bitti_) return;
        // c only points at the text of neden, which the task owns, so the packet must be written
        // before the task ends.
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

// Raises the pre-login limits to the configured ones. The engine's calls add to what was granted,
// so only the difference is passed: 100 streams configured with 4 granted adds 96. giris_oncesi_
// is cleared first because a second run would grant the difference again.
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
        // An unlimited window is a jump to the last offset QUIC can encode, so everything granted
        // so far is subtracted: the pre-login window plus the credit returned since. Adding the
        // full amount on top would go past 2^62 - 1.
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
        // The new limits reach the peer only in frames, so a write is scheduled even if no data is
        // waiting.
        b.yazmayi_planla();
    });
}

// If the connection has already ended, the handler gets the stored record at once; otherwise
// sonlandir calls it.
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

// Derives key material from the TLS session; both ends get the same bytes for the same label,
// context and length. It works on the caller's thread and therefore takes tls_m_ against packet
// processing. Before the handshake has finished there are no secrets to derive from, so it fails.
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

// Cancels the one operation numbered islem by searching the queues in turn. It returns right after
// the erase, which invalidates the iterator. If nothing matches, the operation has already
// completed and nothing happens. The handshake waiter is not searched here;
// bekleyen_el_sikmasini_iptal handles it.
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
                // Both accept queues hold the same entry type; the handler that is set tells which
                // kind of stream was awaited.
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
        // Only the wait is cancelled: the connection stays open, and the handler gets a record
        // that carries nothing but the cancellation error.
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
