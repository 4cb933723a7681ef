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

}  // namespace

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

}  // namespace quic::ayrinti
