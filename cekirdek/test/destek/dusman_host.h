// A hostile host for tests and benchmarks of the viewer: the real host
// server does the real handshake over QUIC on loopback, then, in place of
// the host session, a small scripted host accepts the viewer and does what
// the test tells it (lying lengths, stalled streams, floods, files nobody
// asked for, hostile file names), while it records every control message
// the viewer writes.
// The viewer is the real client session. Also the heap in use, to see
// whether the viewer's memory stays bounded.
#pragma once

#include <zstd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bellek_olcumu.h"
#include "cekirdek/dosya.h"
#include "cekirdek/dosya_ucu.h"
#include "cekirdek/girdi.h"
#include "cekirdek/hata.h"
#include "cekirdek/karo.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/oturum_istemci.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"

namespace dusman_host {

using namespace std::chrono_literals;
using namespace cekirdek;

inline constexpr const char* sifre = "dusman-sifresi";
// Only a guard against a hang: whatever must happen gets this long.
inline constexpr auto sinir = 90s;

using sinama::yerlesik_bayt;
using sinama::yigin_bayti;

// The highest heap in use and resident memory seen by a thread that samples
// every 20 ms while it lives.
class YiginIzleyici {
  public:
    YiginIzleyici() : en_cok_(yigin_bayti()), en_cok_rss_(yerlesik_bayt()) {
        t_ = std::thread([this] {
            while (!dur_.load()) {
                yukselt(en_cok_, yigin_bayti());
                yukselt(en_cok_rss_, yerlesik_bayt());
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~YiginIzleyici() {
        dur_.store(true);
        t_.join();
    }
    std::size_t en_cok() const { return en_cok_.load(); }
    std::size_t en_cok_rss() const { return en_cok_rss_.load(); }

  private:
    static void yukselt(std::atomic<std::size_t>& a, std::size_t n) {
        std::size_t e = a.load();
        while (n > e && !a.compare_exchange_weak(e, n)) {
        }
    }
    std::atomic<bool> dur_{false};
    std::atomic<std::size_t> en_cok_;
    std::atomic<std::size_t> en_cok_rss_;
    std::thread t_;
};

class SessizGirdi final : public girdi::GirdiUygulayici {
  public:
    void uygula(const mesaj::Girdi&) override {}
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

// What the viewer wrote to the host on the control stream.
struct Gelenler {
    std::mutex kilit;
    std::vector<mesaj::Kontrol> mesajlar;

    template <class T>
    std::vector<T> hepsi() {
        std::lock_guard k(kilit);
        std::vector<T> v;
        for (const auto& m : mesajlar)
            if (const auto* t = std::get_if<T>(&m)) v.push_back(*t);
        return v;
    }
};

// The scripted host's side of one session, handed to its script.
struct Host {
    quic::Baglanti b;
    std::shared_ptr<oturum::KontrolYazici> yazici;  // the control stream's send half
    std::shared_ptr<Gelenler> gelenler;

    // (Arguments by value: GCC 12 may destroy a temporary bound to a
    // coroutine's reference parameter at the first suspension.)
    asio::awaitable<void> yaz(mesaj::Kontrol m) {
        auto kilit = co_await yazici->kilitle();
        co_await mesaj::yaz(*kilit, m);
    }
    // Opens a unidirectional stream and writes `bytes` on it (the stream is
    // left open unless `bitir`).
    asio::awaitable<quic::GonderYarisi> akis_ac(std::vector<uint8_t> baytlar, bool bitir) {
        quic::GonderYarisi akis = co_await b.tek_yonlu_ac();
        co_await asio::async_write(akis, asio::buffer(baytlar), asio::use_awaitable);
        if (bitir) {
            std::error_code yoksay;
            co_await akis.bitir(asio::redirect_error(asio::use_awaitable, yoksay));
        }
        co_return akis;
    }
    // Waits until `kosul` holds, checking every 20 ms, or the viewer has
    // gone; whether it holds.
    template <class F>
    asio::awaitable<bool> bekle(F kosul) {
        asio::steady_timer t(co_await asio::this_coro::executor);
        while (!kosul()) {
            if (b.kapanis()) co_return false;
            t.expires_after(std::chrono::milliseconds(20));
            co_await t.async_wait(asio::use_awaitable);
        }
        co_return true;
    }
    // One whole frame on a stream of its own, finished. False when the
    // viewer gave the stream up (or the connection is gone).
    asio::awaitable<bool> kare_gonder(oturum::KareOgesi oge) {
        try {
            quic::GonderYarisi akis = co_await b.tek_yonlu_ac();
            co_await oturum::kare_akisi_yaz(akis, oge);
            std::error_code yoksay;
            co_await akis.bitir(asio::redirect_error(asio::use_awaitable, yoksay));
            co_return true;
        } catch (const std::exception&) {
            co_return false;
        }
    }
};

using Senaryo = std::function<asio::awaitable<void>(Host&)>;

inline void be32_ekle(std::vector<uint8_t>& v, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(n >> s));
}

// The start of a stream of kind `tur`: the kind byte and the framed header.
template <class Baslik>
std::vector<uint8_t> akis_basi(uint8_t tur, const Baslik& baslik) {
    const std::vector<uint8_t> bb = mesaj::kodla(baslik);
    std::vector<uint8_t> v{tur};
    be32_ekle(v, static_cast<uint32_t>(bb.size()));
    v.insert(v.end(), bb.begin(), bb.end());
    return v;
}

// The start of a frame stream that announces `yuk` payload bytes: kind
// byte, framed header, payload length.
inline std::vector<uint8_t> kare_basi(const mesaj::KareBasligi& baslik, bool karo, uint32_t yuk) {
    std::vector<uint8_t> v =
        akis_basi(karo ? oturum::karo_akis_turu : oturum::h264_akis_turu, baslik);
    be32_ekle(v, yuk);
    return v;
}

// A tile update of a w x h screen in one colour.
inline std::vector<uint8_t> tek_renk(uint32_t w, uint32_t h, uint32_t renk) {
    auto y = karo::GuncellemeYazici::yeni(w, h, {});
    for (uint32_t r = 0; r < karo::karo_sayisi(h); ++r)
        for (uint32_t c = 0; c < karo::karo_sayisi(w); ++c)
            y.duz(static_cast<uint16_t>(c), static_cast<uint16_t>(r), renk);
    return mesaj::kodla(y.bitir());
}

// A tile frame; its capture time rises with its number, so it is never
// older than the last one.
inline oturum::KareOgesi karo_karesi(uint32_t numara, std::vector<uint8_t> yuk) {
    mesaj::KareBasligi b;
    b.numara = numara;
    b.zaman = numara;
    return oturum::KareOgesi{b, std::move(yuk), true};
}

// A tile update of a w x h screen whose tile list names every tile twice as
// lossless, with a genuine zstd stream (run-length blocks, a few kilobytes)
// of that many zero bytes.
inline karo::KaroGuncelleme iki_kat_kayipsiz(uint32_t w, uint32_t h) {
    karo::KaroGuncelleme g;
    g.genislik = w;
    g.yukseklik = h;
    std::size_t bayt = 0;
    for (int kez = 0; kez < 2; ++kez)
        for (uint16_t r = 0; r < karo::karo_sayisi(h); ++r)
            for (uint16_t c = 0; c < karo::karo_sayisi(w); ++c) {
                g.karolar.push_back(karo::Karo{c, r, karo::tur::Kayipsiz{}});
                bayt += 3u * std::min(64u, w - 64u * c) * std::min(64u, h - 64u * r);
            }
    const std::vector<uint8_t> sifirlar(bayt, 0);
    g.kayipsiz.resize(ZSTD_compressBound(bayt));
    g.kayipsiz.resize(
        ZSTD_compress(g.kayipsiz.data(), g.kayipsiz.size(), sifirlar.data(), bayt, 1));
    return g;
}

// A file-data stream for the accepted file `id`: its header, `veri` (the
// file from byte `konum` on, or part of it), then the SHA-256 of `tum` (the
// whole file) unless `ozetsiz`.
inline std::vector<uint8_t> dosya_akisi(uint64_t id, uint64_t konum, std::string_view veri,
                                        std::string_view tum, bool ozetsiz = false) {
    std::vector<uint8_t> v = akis_basi(oturum::dosya_akis_turu, dosya::DosyaVeri{id, konum});
    v.insert(v.end(), veri.begin(), veri.end());
    if (ozetsiz) return v;
    dosya::Sha256 ozet;
    ozet.ekle(std::span(reinterpret_cast<const uint8_t*>(tum.data()), tum.size()));
    const dosya::Ozet o = ozet.bitir();
    v.insert(v.end(), o.begin(), o.end());
    return v;
}

// A host server with the scripted host behind it, and the real viewer.
class Oturum {
  public:
    Oturum() {
        for (int k = 0; k < 3; ++k) iplikler_.emplace_back([this] { io_.run(); });
    }
    ~Oturum() {
        goruntu_.reset();
        if (sonuc_.valid()) sonuc_.wait_for(sinir);
        if (host_uc_.gecerli_mi()) host_uc_.kapat();
        host_uc_ = {};
        sunucu_.reset();
        is_.reset();
        for (auto& t : iplikler_) t.join();
    }
    Oturum(const Oturum&) = delete;
    Oturum& operator=(const Oturum&) = delete;

    // Starts the host: after the handshake it accepts the viewer with the
    // given permissions, starts reading what the viewer writes, then runs
    // `senaryo` and keeps the connection until the viewer closes it.
    void host_baslat(Senaryo senaryo, bool dosya = false, bool pano_izni = false) {
        oturum::HostAyari ayar;
        ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "dusman";
        ayar.numara->store(987'654'321);
        {
            std::lock_guard k(ayar.gecici_sifre->kilit);
            ayar.gecici_sifre->deger = sifre;
        }
        auto gelenler = gelenler_;
        auto bitti = bitti_;
        oturum::OturumCalistirici calistirici =
            [senaryo, gelenler, dosya, pano_izni, bitti](
                quic::Baglanti b, quic::CiftAkis cift, std::shared_ptr<oturum::HostSunucusu>,
                oturum::Dogrulanan) -> asio::awaitable<oturum::BaglantiSonucu> {
            Host h{b, std::make_shared<oturum::KontrolYazici>(std::move(cift.gonder)), gelenler};
            const mesaj::Kontrol kabul = mesaj::Sonuc{true, std::nullopt, true, dosya, pano_izni};
            co_await h.yaz(kabul);
            asio::co_spawn(co_await asio::this_coro::executor, oku(std::move(cift.al), gelenler),
                           asio::detached);
            try {
                co_await senaryo(h);
            } catch (const std::exception&) {
                // A viewer that gives a stream up makes the writes fail.
            }
            bitti->store(true);
            co_await b.kapanis_bekle();
            co_return oturum::BaglantiSonucu{true};
        };
        sunucu_ = oturum::HostSunucusu::yeni(
            std::move(ayar), std::make_unique<yakalama::SentetikKaynak>(1, 64, 64),
            std::make_unique<SessizGirdi>(), std::move(calistirici));
        host_uc_ = quic::Uc::bagla(io_.get_executor(), {asio::ip::address_v4::loopback(), 0},
                                   tasima::sunucu_ayari(tasima::oturum_alpn));
        asio::co_spawn(io_, oturum::HostSunucusu::dinle(sunucu_, host_uc_), asio::detached);
    }

    // Starts the real client session towards the host.
    void istemci_baslat(oturum::BaglanSecenek secenek = {}) {
        auto [kg, ka] = kanal::yeni<oturum::KarsiTaraf>(1);
        auto [gg, ga] = kanal::yeni<oturum::GoruntuOlayi>(2);
        auto [ig, ia] = kanal::yeni<mesaj::Girdi>(256);
        auto [cg, ca] = kanal::yeni<mesaj::Kontrol>(8);
        secenek.giden_kontrol = std::move(ca);
        giden_.emplace(std::move(cg));
        karsi_.emplace(std::move(ka));
        goruntu_.emplace(std::move(ga));
        girdi_.emplace(std::move(ig));
        auto is = oturum::baglan_calistir(sifre, "izleyici", "bilinmiyor", std::move(kg),
                                          std::move(gg), std::move(ia), std::move(secenek),
                                          host_uc_.yerel_adres(), kimlik::Kimlik::yeni());
        sonuc_ = asio::co_spawn(io_, std::move(is), asio::use_future);
    }

    // Whether the session still runs.
    bool suruyor_mu() { return sonuc_.wait_for(0s) != std::future_status::ready; }

    // The session's end text, or "oturum sürüyor".
    std::string son() {
        if (suruyor_mu()) return "oturum sürüyor";
        try {
            sonuc_.get();
        } catch (const std::exception& h) {
            return h.what();
        }
        return "oturum hatasız bitti";
    }

    // Takes pictures until one satisfies `kosul` (true) or the time is up.
    template <class F>
    bool goruntu_bekle(F kosul, std::chrono::steady_clock::duration s = sinir) {
        const auto son = std::chrono::steady_clock::now() + s;
        while (std::chrono::steady_clock::now() < son) {
            auto g = goruntu_->dene_al();
            if (!g) {
                if (goruntu_->kapandi_mi()) return false;
                std::this_thread::sleep_for(5ms);
                continue;
            }
            if (kosul(*g)) return true;
        }
        return false;
    }

    // Drops the pictures that wait, so the viewer can hand over new ones.
    void goruntuleri_at() {
        while (goruntu_->dene_al()) {
        }
    }

    // Waits until `kosul` holds, at most `s`.
    template <class F>
    static bool bekle(F kosul, std::chrono::steady_clock::duration s = sinir) {
        const auto son = std::chrono::steady_clock::now() + s;
        while (!kosul()) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    kanal::Gonderen<mesaj::Kontrol>& giden() { return *giden_; }
    std::shared_ptr<Gelenler> gelenler() const { return gelenler_; }
    bool senaryo_bitti() const { return bitti_->load(); }

  private:
    static asio::awaitable<void> oku(quic::AlYarisi al, std::shared_ptr<Gelenler> gelenler) {
        try {
            while (true) {
                mesaj::Kontrol m = co_await mesaj::oku<mesaj::Kontrol>(al);
                std::lock_guard k(gelenler->kilit);
                gelenler->mesajlar.push_back(std::move(m));
            }
        } catch (const std::exception&) {
        }
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<oturum::HostSunucusu> sunucu_;
    quic::Uc host_uc_;
    std::shared_ptr<Gelenler> gelenler_ = std::make_shared<Gelenler>();
    std::shared_ptr<std::atomic<bool>> bitti_ = std::make_shared<std::atomic<bool>>(false);

    std::optional<kanal::Alici<oturum::KarsiTaraf>> karsi_;
    std::optional<kanal::Alici<oturum::GoruntuOlayi>> goruntu_;
    std::optional<kanal::Gonderen<mesaj::Girdi>> girdi_;
    std::optional<kanal::Gonderen<mesaj::Kontrol>> giden_;
    std::future<void> sonuc_;
};

}  // namespace dusman_host
