#include "cekirdek/oturum_gonderim.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <utility>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_kare.h"

namespace cekirdek::oturum {

namespace {

using Baytlar = std::vector<uint8_t>;

// A frame's payload is read in pieces of this size; its buffer grows by one
// piece at a time (geometrically underneath), never ahead of the data.
constexpr std::size_t kare_okuma_parcasi = 64 * 1024;

std::array<uint8_t, 4> be32(uint32_t n) {
    return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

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
    asio::steady_timer t(co_await asio::this_coro::executor, datagram_gecikmesi);
    co_await t.async_wait(asio::use_awaitable);
    if (!baglanti.datagram_gonder(veri) && gitti) gitti();
}

// What the sender takes from the send state at the start of a pass.
struct Gecis {
    std::vector<uint32_t> yoldakiler;
    bool ekran_degisti = false;
};

Gecis gecis_al(const PaylasilanGonderim& gonderim) {
    Gecis gc;
    std::lock_guard k(gonderim->kilit);
    Gonderim& g = gonderim->deger;
    g.iptaller.clear();
    gc.yoldakiler.reserve(g.yolda.size());
    for (const auto& y : g.yolda) gc.yoldakiler.push_back(y.numara);
    gc.ekran_degisti = std::exchange(g.ekran_degisti, false);
    return gc;
}

bool durdu_mu(const PaylasilanGonderim& gonderim) {
    std::lock_guard k(gonderim->kilit);
    return gonderim->deger.dur;
}

}  // namespace

Baytlar kare_datagrami(const KareOgesi& oge) {
    Baytlar dg = datagram_karesi(oge.baslik, oge.veri);
    if (oge.karo) dg.insert(dg.begin(), {karo_datagram_isareti, karo_datagram_isareti});
    return dg;
}

std::optional<KareOgesi> kare_datagrami_coz(std::span<const uint8_t> veri) {
    bool karo =
        veri.size() >= 2 && veri[0] == karo_datagram_isareti && veri[1] == karo_datagram_isareti;
    if (karo) veri = veri.subspan(2);
    auto cozulen = datagram_coz(veri);
    if (!cozulen) return std::nullopt;
    return KareOgesi{cozulen->first, std::move(cozulen->second), karo};
}

asio::awaitable<void> kare_akisi_yaz(quic::GonderYarisi& akis, const KareOgesi& oge) {
    Baytlar baslik = mesaj::kodla(oge.baslik);
    Baytlar on;
    on.reserve(1 + 4 + baslik.size() + 4);
    on.push_back(oge.karo ? karo_akis_turu : h264_akis_turu);
    auto bl = be32(static_cast<uint32_t>(baslik.size()));
    on.insert(on.end(), bl.begin(), bl.end());
    on.insert(on.end(), baslik.begin(), baslik.end());
    auto yl = be32(static_cast<uint32_t>(oge.veri.size()));
    on.insert(on.end(), yl.begin(), yl.end());
    std::array<asio::const_buffer, 2> parcalar{asio::buffer(on), asio::buffer(oge.veri)};
    try {
        co_await asio::async_write(akis, parcalar, asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

asio::awaitable<KareOgesi> kare_akisi_oku(quic::AlYarisi& akis, bool karo) {
    Baytlar baslik_b = co_await mesaj::cerceve_gerekli(akis);
    auto baslik = mesaj::coz<mesaj::KareBasligi>(baslik_b);
    std::array<uint8_t, 4> uzunluk{};
    Baytlar yuk;
    try {
        co_await asio::async_read(akis, asio::buffer(uzunluk), asio::use_awaitable);
        uint32_t n = (uint32_t(uzunluk[0]) << 24) | (uint32_t(uzunluk[1]) << 16) |
                     (uint32_t(uzunluk[2]) << 8) | uint32_t(uzunluk[3]);
        if (n > azami_kare_yuku) throw Hata("kare çok büyük");
        // The announced length is only a claim: the buffer grows with what
        // arrives, so a stream that announces 8 MiB and sends nothing costs
        // nothing.
        while (yuk.size() < n) {
            const std::size_t dolu = yuk.size();
            const std::size_t parca = std::min<std::size_t>(n - dolu, kare_okuma_parcasi);
            yuk.resize(dolu + parca);
            co_await asio::async_read(akis, asio::buffer(yuk.data() + dolu, parca),
                                      asio::use_awaitable);
        }
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
    co_return KareOgesi{baslik, std::move(yuk), karo};
}

void kare_alindi(Gonderim& g, uint32_t numara, std::chrono::nanoseconds rtt,
                 DonguSaati::time_point simdi) {
    g.rtt = rtt;
    if (auto y = yoldaki(g, numara); y != g.yolda.end()) {
        auto gecikme = std::max<std::chrono::nanoseconds>(simdi - y->gonderildi,
                                                          std::chrono::nanoseconds::zero());
        uint64_t bayt = y->bayt;
        g.yolda.erase(y);
        g.hiz.kare_gonderildi(bayt, gecikme, g.rtt);
    }
    if (karo_numarasi_mi(numara) && g.karo_izinli) g.karo_olaylari.push_back({numara, true});
}

void kare_kayip(Gonderim& g, uint32_t numara) {
    if (auto y = yoldaki(g, numara); y != g.yolda.end()) {
        g.yolda.erase(y);
        g.iptaller.push_back(numara);
        g.hiz.kare_gonderildi(0, zaman_asimi(g.rtt), g.rtt);
    }
    if (karo_numarasi_mi(numara) && g.karo_izinli) g.karo_olaylari.push_back({numara, false});
}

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
            kare_akislari.emplace_back(oge->baslik.numara, std::move(akis));
        } else {
            // Lost on purpose: not one byte of it leaves.
            akis.sifirla(0);
            if (kancalar.akis_sifirlandi) kancalar.akis_sifirlandi();
        }
        if (kancalar.gonderildi) kancalar.gonderildi(*oge, akista, datagram);
        if (durdu_mu(gonderim)) break;
    }
}

}  // namespace cekirdek::oturum
