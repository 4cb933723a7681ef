// The connection's stream plumbing: opening and accepting streams, the
// send buffers' shared budget and the receive credit given back as the
// application reads.
#include <algorithm>

#include "baglanti_ic.h"

namespace quic::ayrinti {
namespace {

// A stream whose send buffer is empty may always buffer this much, so small
// messages are never starved by bulk streams that fill the connection's
// send window.
constexpr std::uint64_t kucuk_yazma = 64 * 1024;

}  // namespace

// Registers the stream object under its id, for local opens (acmalari_dene) and for the peer's
// (cb_akis_acildi). The two flags say which directions exist: a bidirectional stream has both, a
// local unidirectional one only sends and a remote one only receives.
std::shared_ptr<AkisIc> BaglantiIc::yeni_akis(std::int64_t kimlik) {
    const bool cift = ngtcp2_is_bidi_stream(kimlik);
    const bool yerel = ngtcp2_conn_is_local_stream(conn_, kimlik);
    auto a = std::make_shared<AkisIc>(shared_from_this(), kimlik, cift || yerel, cift || !yerel);
    akislar_[kimlik] = a;
    return a;
}

void BaglantiIc::okunacak(const std::shared_ptr<AkisIc>& a) {
    okunacaklar_.push_back(a);
}

// How many more bytes a stream that already buffers akis_tamponu may take. It is bounded by a
// quarter of the window (at least 64 KiB) and by what the whole connection has left. With a 1 MiB
// window, a stream holding 200 KiB while tampon_ is 900 KiB gets min(56, 124) = 56 KiB.
std::uint64_t BaglantiIc::yer(std::uint64_t akis_tamponu) const {
    const auto pencere = tasima_->gonderim_penceresi;
    const auto akis_siniri = std::max<std::uint64_t>(pencere / 4, kucuk_yazma);
    // Tested before the shared budget, so tampon_ may go past the window by these small grants.
    if (akis_tamponu == 0) return kucuk_yazma;
    // Both comparisons also guard the unsigned subtractions below, which would wrap to a huge
    // allowance.
    if (akis_tamponu >= akis_siniri || tampon_ >= pencere) return 0;
    return std::min(akis_siniri - akis_tamponu, pencere - tampon_);
}

// Keeps the connection-wide count of buffered bytes. Only a decrease can make room, so growth
// wakes nobody.
void BaglantiIc::tampon_degisti(std::int64_t fark) {
    tampon_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(tampon_) + fark);
    if (fark >= 0 || alan_bekleyenler_.empty()) return;
    // The list is taken out before the loop: a stream that registers again from alan_acildi then
    // joins the fresh list instead of changing the one being walked.
    auto bekleyenler = std::move(alan_bekleyenler_);
    alan_bekleyenler_.clear();
    for (auto& w : bekleyenler) {
        if (auto a = w.lock()) a->alan_acildi();
    }
}

// The flag keeps a stream from being listed twice while it waits.
void BaglantiIc::alan_bekle(const std::shared_ptr<AkisIc>& a) {
    if (a->alan_bekliyor) return;
    a->alan_bekliyor = true;
    alan_bekleyenler_.push_back(a);
}

// Reading opens two windows: the stream's own, and the connection's only when that one is finite.
// The new limits reach the peer in a packet, hence the planned write.
void BaglantiIc::okundu(std::int64_t kimlik, std::size_t bayt) {
    if (bitti_ || bayt == 0) return;
    ngtcp2_conn_extend_max_stream_offset(conn_, kimlik, bayt);
    if (pencere_sonlu_) {
        ngtcp2_conn_extend_max_offset(conn_, bayt);
        verilen_kredi_ += bayt;
    }
    yazmayi_planla();
}

// Returns connection credit alone; a caller that also owes the stream's credit extends that
// itself, as cb_akis_verisi does.
void BaglantiIc::kredi_iade(std::size_t bayt) {
    if (bitti_ || bayt == 0 || !pencere_sonlu_) return;
    ngtcp2_conn_extend_max_offset(conn_, bayt);
    verilen_kredi_ += bayt;
    yazmayi_planla();
}

void BaglantiIc::akis_sil(std::int64_t kimlik) {
    akislar_.erase(kimlik);
}

// Serves open requests strictly in order. One blocked by the peer's stream limit stays at the
// front and holds back those behind it, whichever direction they want.
void BaglantiIc::acmalari_dene() {
    while (!acma_istekleri_.empty() && !bitti_) {
        auto& istek = acma_istekleri_.front();
        std::int64_t kimlik = -1;
        const int rv = istek.cift ? ngtcp2_conn_open_bidi_stream(conn_, &kimlik, nullptr)
                                  : ngtcp2_conn_open_uni_stream(conn_, &kimlik, nullptr);
        if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return;  // cb_akis_hakki wakes us
        // Another error fails just this request, with empty halves, and the loop goes on to the
        // next.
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

// Pairs remote streams with accept requests, oldest first. It runs when either side gains an
// entry, and whatever finds no partner stays queued.
void BaglantiIc::kabulleri_dene() {
    auto teslim = [&](std::deque<std::shared_ptr<AkisIc>>& gelen, std::deque<KabulIstegi>& istek,
                      bool cift) {
        while (!gelen.empty() && !istek.empty()) {
            auto a = std::move(gelen.front());
            // Once out of the queue, a stream that ends later has its slot returned by
            // cb_akis_kapandi.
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

void BaglantiIc::cift_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                               std::uint64_t islem) {
    strandda([s = std::move(s), t = std::move(t), islem](BaglantiIc& b) mutable {
        // kapanis_ must be set whenever bitti_ is, as its error answers late requests.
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
    // Queued even if a stream is already waiting, so earlier accepts keep their turn.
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

}  // namespace quic::ayrinti
