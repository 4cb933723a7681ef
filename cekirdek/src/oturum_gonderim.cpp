/*
 * Sends queued frames, each on a stream of its own, with a delayed datagram copy when one fits.
 * kare_alindi and kare_kayip take a frame off the in-flight list and feed the rate control; the
 * next pass of kare_gonderici then resets that frame's stream. The state they share sits behind a
 * lock that these two do not take themselves, so their caller must hold it.
 */
#include "cekirdek/oturum_gonderim.h"

#include <algorithm>
#include <deque>
#include <string>
#include <system_error>
#include <utility>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_kare.h"

namespace cekirdek::oturum {

namespace {

using Baytlar = std::vector<uint8_t>;

auto yoldaki(Gonderim& g, uint32_t numara) {
    return std::find_if(g.yolda.begin(), g.yolda.end(),
                        [numara](const YoldakiKare& y) { return y.numara == numara; });
}

bool karo_numarasi_mi(uint32_t numara) {
    return numara >= karo_numara_tabani;
}

// Sends one datagram copy after the delay; its outcome does not matter.
asio::awaitable<void> datagram_gonder(quic::Baglanti baglanti, Baytlar veri,
                                      std::function<void()> gitti) {
    // This task runs detached and outlives the pass that started it, so it owns its bytes and its
    // connection handle.
    asio::steady_timer t(co_await asio::this_coro::executor, datagram_gecikmesi);
    co_await t.async_wait(asio::use_awaitable);
    if (!baglanti.datagram_gonder(veri) && gitti) gitti();
}

// What the sender takes from the send state at the start of a pass.
struct Gecis {
    std::vector<uint32_t> yoldakiler;
    bool ekran_degisti = false;
};

// Copies what the pass needs under the lock, so that the lock is not held across the sender's
// awaits.
Gecis gecis_al(const PaylasilanGonderim& gonderim) {
    Gecis gc;
    std::lock_guard k(gonderim->kilit);
    Gonderim& g = gonderim->deger;
    g.iptaller.clear();
    gc.yoldakiler.reserve(g.yolda.size());
    for (const auto& y : g.yolda) gc.yoldakiler.push_back(y.numara);
    // Read and cleared in one step: a change is announced once, and one that arrives later waits
    // for the next pass.
    gc.ekran_degisti = std::exchange(g.ekran_degisti, false);
    return gc;
}

bool durdu_mu(const PaylasilanGonderim& gonderim) {
    std::lock_guard k(gonderim->kilit);
    return gonderim->deger.dur;
}

}  // namespace

void kare_alindi(Gonderim& g, uint32_t numara, std::chrono::nanoseconds rtt,
                 DonguSaati::time_point simdi) {
    g.rtt = rtt;
    if (auto y = yoldaki(g, numara); y != g.yolda.end()) {
        // Clamped at zero in case the given time lies before the send time.
        auto gecikme = std::max<std::chrono::nanoseconds>(simdi - y->gonderildi,
                                                          std::chrono::nanoseconds::zero());
        // Copied out first, because the erase invalidates the iterator.
        uint64_t bayt = y->bayt;
        g.yolda.erase(y);
        g.hiz.kare_gonderildi(bayt, gecikme, g.rtt);
    }
    // Outside the in-flight check, so a tile frame's answer is recorded even when the frame had
    // already left the list.
    if (karo_numarasi_mi(numara) && g.karo_izinli) g.karo_olaylari.push_back({numara, true});
}

void kare_kayip(Gonderim& g, uint32_t numara) {
    if (auto y = yoldaki(g, numara); y != g.yolda.end()) {
        g.yolda.erase(y);
        g.iptaller.push_back(numara);
        // A loss counts as zero bytes delivered over a full time-out, worked out from the last
        // stored round trip. A frame already off the list is not counted again.
        g.hiz.kare_gonderildi(0, zaman_asimi(g.rtt), g.rtt);
    }
    if (karo_numarasi_mi(numara) && g.karo_izinli) g.karo_olaylari.push_back({numara, false});
}

// Runs until the channel yields nothing or the stop flag is set. The flag is read at the end of a
// pass, so a frame already taken is still handled.
asio::awaitable<void> kare_gonderici(quic::Baglanti baglanti, kanal::Alici<KareOgesi> kanal,
                                     PaylasilanGonderim gonderim,
                                     std::function<asio::awaitable<void>()> ekran_duyur,
                                     KareKancalari kancalar) {
    // Streams written and finished, by frame number, oldest first.
    std::deque<std::pair<uint32_t, quic::GonderYarisi>> kare_akislari;
    auto yurutucu = co_await asio::this_coro::executor;
    while (auto oge = co_await kanal.async_al()) {
        Gecis gc = gecis_al(gonderim);
        // The new screen list goes out before the frame of this pass.
        if (gc.ekran_degisti && ekran_duyur) co_await ekran_duyur();

        // Frames no longer on the way (answered or given up) need their
        // streams no more: resetting one whose data is all acknowledged is
        // harmless.
        std::erase_if(kare_akislari, [&](auto& ka) {
            if (std::find(gc.yoldakiler.begin(), gc.yoldakiler.end(), ka.first) !=
                gc.yoldakiler.end())
                return false;
            ka.second.sifirla(0);
            if (kancalar.akis_sifirlandi) kancalar.akis_sifirlandi();
            return true;
        });

        KayipKarari karar = kancalar.kayip ? kancalar.kayip(*oge) : KayipKarari{};
        Baytlar dg = kare_datagrami(*oge);
        auto azami = baglanti.azami_datagram();
        // No limit from the connection means no datagram. With a limit of 1200, a copy of 1200
        // bytes goes out and one of 1201 travels by stream alone.
        bool datagram = azami && dg.size() <= *azami && !karar.datagram_dusur;
        if (datagram)
            asio::co_spawn(yurutucu,
                           datagram_gonder(baglanti, std::move(dg), kancalar.datagram_gitti),
                           asio::detached);

        quic::GonderYarisi akis;
        try {
            akis = co_await baglanti.tek_yonlu_ac();
        } catch (const std::system_error& e) {
            throw Hata(e.code().message());
        }
        akis.oncelik_ayarla(kare_onceligi);
        bool akista = !karar.akis_sifirla;
        if (akista) {
            co_await kare_akisi_yaz(akis, *oge);
            std::error_code yok_say;
            co_await akis.bitir(asio::redirect_error(asio::use_awaitable, yok_say));
            // Kept after finishing so that a later pass can reset it once the frame is no longer
            // in flight.
            kare_akislari.emplace_back(oge->baslik.numara, std::move(akis));
        } else {
            // Lost on purpose: not one byte of it leaves.
            akis.sifirla(0);
            if (kancalar.akis_sifirlandi) kancalar.akis_sifirlandi();
        }
        // A true datagram value means the copy was scheduled, not that it has left: its delay may
        // still be running. Frames dropped on purpose are reported here too.
        if (kancalar.gonderildi) kancalar.gonderildi(*oge, akista, datagram);
        if (durdu_mu(gonderim)) break;
    }
}

}  // namespace cekirdek::oturum
