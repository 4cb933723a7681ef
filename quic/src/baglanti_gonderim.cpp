// The connection's send path: which stream goes next, packets written by
// the engine into one batch buffer, the batch leaving through the endpoint's
// socket in GSO sends, and the timer that brings the path back.
#include <algorithm>
#include <cstring>

#include "baglanti_ic.h"

namespace quic::ayrinti {
namespace {

// Segments in one GSO send (the kernel's limit is 64) and its byte limit
// (one UDP datagram's payload).
constexpr std::size_t azami_gso_parcasi = 64;
constexpr std::size_t gso_bayt_siniri = 65'000;
// Waits before retrying a batch the socket refused (its buffer was full).
constexpr auto tekrar_suresi = std::chrono::microseconds(500);
// A queued datagram that found no room in this many fresh packets is dropped.
constexpr int azami_datagram_denemesi = 3;
// The packet fillers' "call again": the packet is still open, or what
// blocked it was set aside.
constexpr ngtcp2_ssize yeniden = NGTCP2_ERR_WRITE_MORE;

}  // namespace

int BaglantiIc::gonder(const std::uint8_t* veri, std::size_t boy, std::size_t parca) {
    return k_.uc->gonder(yol_.path.remote, veri, boy, parca);
}

// Retries the batch the socket refused. Still refused, it waits a little:
// the socket gives no sign when its buffer drains.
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

// Many writes from the application in a row make one send, after them.
void BaglantiIc::yazmayi_planla() {
    if (yazma_planli_ || bitti_) return;
    yazma_planli_ = true;
    asio::post(strand_, [self = shared_from_this()] {
        self->yazma_planli_ = false;
        self->yaz();
    });
}

// The first stream of the highest priority with something to send.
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

// One call's batch. Packets are written back to back into tx_; while they
// have one size they leave together in one GSO send, which the kernel cuts
// back into packets (only the last may be shorter).
struct BaglantiIc::Parti {
    Parti(ngtcp2_conn* conn, std::size_t tx_boyu)
        : ts(simdi()),
          mtu(ngtcp2_conn_get_max_tx_udp_payload_size(conn)),
          azami_paket(std::max<std::size_t>(1, ngtcp2_conn_get_send_quantum(conn) / mtu)),
          sinir(std::min(gso_bayt_siniri, tx_boyu - NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE)) {
        ngtcp2_path_storage_zero(&ps);
    }
    // The path storage points into itself.
    Parti(const Parti&) = delete;
    Parti& operator=(const Parti&) = delete;

    const ngtcp2_tstamp ts;
    const std::size_t mtu;
    // The pacer's quantum in packets: what this call may write in one go.
    const std::size_t azami_paket;
    // A batch ending past this has no room for one more packet, in tx_ or
    // within one send's byte limit.
    const std::size_t sinir;
    ngtcp2_path_storage ps;
    ngtcp2_pkt_info pi{};
    std::size_t konum = 0;  // the batch's bytes; the next packet is written here
    std::size_t parca = 0;  // the batch's packet size
    std::size_t toplu = 0;  // packets in the batch
    std::size_t sayi = 0;   // packets this call wrote
};

// Writes what the engine may send now and sends it. Runs after every read
// and timer, and (through yazmayi_planla) after the application's writes;
// one at a time, as the engine's half-written packet and tx_ belong to the
// call in progress.
void BaglantiIc::yaz() {
    if (bitti_ || yazarken_) return;
    // A batch the socket refused goes first, and nothing new is written
    // while it waits: the engine would count more packets in flight that can
    // only queue up here.
    if (!gidecek_.empty()) {
        bekleyeni_gonder();
        if (!gidecek_.empty()) return;
    }
    yazarken_ = true;
    if (el_sikisma_tamam_ && tx_.size() < gso_bayt_siniri + NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE)
        tx_.resize(gso_bayt_siniri + NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    Parti p(conn_, tx_.size());
    int hata = 0;
    for (;;) {
        // A queued datagram goes into the packet before stream data: it is
        // never resent and worth little late, while stream data waits in its
        // buffers and is resent until it arrives. Stream data fills the room
        // the datagram leaves in the same packet.
        const ngtcp2_ssize n = siradaki_datagram() ? datagramdan_doldur(p) : akistan_doldur(p);
        if (n == yeniden) continue;
        if (n < 0) {
            hata = static_cast<int>(n);
            break;
        }
        // Nothing (more) to send, or the congestion window is full: the
        // acknowledgements that open it bring the next call.
        if (n == 0) break;
        if (!partiye_kat(p, static_cast<std::size_t>(n))) break;
        // One quantum per call; the timer brings the next when the pacer
        // allows it.
        if (p.sayi >= p.azami_paket) break;
    }
    // What is left of the batch leaves now. After a refused send, what is
    // left is that batch (kept in gidecek_) and at most the one larger packet
    // written behind it, which is lost: the engine counts it sent, and its
    // loss detection resends the frames.
    if (hata == 0 && p.konum > 0 && gidecek_.empty()) partiyi_gonder(p);
    yazarken_ = false;
    if (hata != 0) return hata_isle(hata);
    // The pacer spaces the next burst from this one's time.
    ngtcp2_conn_update_pkt_tx_time(conn_, p.ts);
    if (!gidecek_.empty()) bekleyeni_gonder();
    anlik_goruntu();
    zamanla();
}

bool BaglantiIc::siradaki_datagram() {
    if (!dg_simdiki_) {
        std::lock_guard kilit(dg_m_);
        if (!giden_dg_.empty()) {
            giden_dg_bayt_ -= giden_dg_.front().size();
            dg_simdiki_ = std::move(giden_dg_.front());
            giden_dg_.pop_front();
            dg_deneme_ = 0;
        }
    }
    return dg_simdiki_.has_value();
}

ngtcp2_ssize BaglantiIc::datagramdan_doldur(Parti& p) {
    ngtcp2_vec v{dg_simdiki_->data(), dg_simdiki_->size()};
    int kabul = 0;
    const auto n =
        ngtcp2_conn_writev_datagram(conn_, &p.ps.path, &p.pi, tx_.data() + p.konum, p.mtu, &kabul,
                                    NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, p.ts);
    if (n == NGTCP2_ERR_WRITE_MORE) {
        // In the packet, which has room left for more.
        dg_simdiki_.reset();
        return yeniden;
    }
    if (n == NGTCP2_ERR_INVALID_STATE || n == NGTCP2_ERR_INVALID_ARGUMENT) {
        dg_simdiki_.reset();  // the peer takes no datagrams (any more)
        return yeniden;
    }
    if (n < 0) return n;
    // Left out of this packet (other frames filled it), or no packet could
    // go (the congestion window is full): it waits for the next, a few times
    // at most.
    if (kabul)
        dg_simdiki_.reset();
    else if (++dg_deneme_ >= azami_datagram_denemesi)
        dg_simdiki_.reset();
    return n;
}

ngtcp2_ssize BaglantiIc::akistan_doldur(Parti& p) {
    AkisIc* a = siradaki_akis();
    std::array<ngtcp2_vec, 16> v{};
    std::size_t vn = 0;
    std::int64_t kimlik = -1;  // no stream: the engine writes only its own frames
    std::uint32_t bayrak = NGTCP2_WRITE_STREAM_FLAG_MORE;
    std::size_t verilen = 0;
    bool fin = false;
    if (a) {
        vn = a->gonderilecekler(v.data(), v.size());
        for (std::size_t i = 0; i < vn; ++i) verilen += v[i].len;
        kimlik = a->kimlik();
        // FIN rides on the frame that carries the stream's last bytes.
        if (a->fin_gonderilecek_mi() && a->gonderilen_ + verilen == a->yazilan_) {
            bayrak |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            fin = true;
        }
    }
    ngtcp2_ssize veri_boyu = -1;
    const auto n = ngtcp2_conn_writev_stream(conn_, &p.ps.path, &p.pi, tx_.data() + p.konum, p.mtu,
                                             &veri_boyu, bayrak, kimlik, v.data(), vn, p.ts);
    const auto gitti = [&] {
        const auto boy = static_cast<std::size_t>(veri_boyu);
        a->gonderildi(boy, fin && boy == verilen);
    };
    if (n == NGTCP2_ERR_WRITE_MORE) {
        // All of it fitted and the packet has room left: the next stream (or
        // the same one's next bytes) goes in too.
        gitti();
        return yeniden;
    }
    if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
        // The peer's window for this stream is full: it waits off the ready
        // list until the peer opens it (cb_akis_verisi_acildi).
        hazirdan_cikar(*a);
        a->engelli = true;
        return yeniden;
    }
    if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        // Not closed by us: the peer sent STOP_SENDING, and the engine
        // answered it with RESET_STREAM.
        hazirdan_cikar(*a);
        a->engelli = true;
        a->karsi_durdurdu();
        return yeniden;
    }
    if (n < 0) return n;
    if (a && veri_boyu >= 0) {
        gitti();
        sirayi_dondur(*a);
    }
    return n;
}

// Round-robin among streams of one priority: a packet's worth from each in
// turn, so one bulk stream cannot hold back its equals.
void BaglantiIc::sirayi_dondur(AkisIc& a) {
    if (!a.hazirda) return;
    auto& sira = hazir_[a.oncelik()];
    if (sira.size() > 1 && sira.front() == &a) {
        sira.pop_front();
        sira.push_back(&a);
    }
}

bool BaglantiIc::partiye_kat(Parti& p, std::size_t boy) {
    if (p.toplu > 0 && boy > p.parca) {
        // A larger packet cannot join a GSO batch of smaller ones: the batch
        // leaves first, and the packet moves to the front to start the next.
        if (!partiyi_gonder(p)) return false;
        std::memmove(tx_.data(), tx_.data() + p.konum, boy);
        p.konum = 0;
        p.toplu = 0;
    }
    if (p.toplu == 0) p.parca = boy;
    p.konum += boy;
    ++p.toplu;
    ++p.sayi;
    // The batch leaves early when it cannot grow: a shorter packet can only
    // be its last, the kernel takes at most azami_gso_parcasi segments, and
    // the next packet might not fit.
    if (boy < p.parca || p.toplu == azami_gso_parcasi || p.konum + p.mtu > p.sinir) {
        const bool tamam = partiyi_gonder(p);
        p.konum = 0;
        p.toplu = 0;
        return tamam;
    }
    return true;
}

bool BaglantiIc::partiyi_gonder(const Parti& p) {
    if (p.konum == 0) return true;
    if (gonder(tx_.data(), p.konum, p.parca) == 0) return true;
    // The socket's buffer is full. The batch is kept whole and sent before
    // anything new (bekleyeni_gonder); the engine already counts it as sent.
    gidecek_.assign(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(p.konum));
    gidecek_parca_ = p.parca;
    return false;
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

}  // namespace quic::ayrinti
