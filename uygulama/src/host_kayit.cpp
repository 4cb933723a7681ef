#include "host_kayit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <iostream>
#include <random>
#include <system_error>

#include "cekirdek/hata.h"
#include "cekirdek/kanal.h"
#include "sistem.h"

namespace movra_connect::host {

namespace {

using asio::ip::udp;
using cekirdek::oturum::HostSunucusu;

// One viewer that asked for this host: the relay token and the relay.
struct Istek {
    uint64_t belirtec = 0;
    udp::endpoint aktarici;
};

// Replaces the status; returns whether it had been reachable.
bool durum_yaz(const SunucuDurumu& durum, bool ulasilabilir, std::string metin) {
    std::lock_guard kilit(durum->kilit);
    const bool onceki = durum->deger && durum->deger->first;
    durum->deger = std::pair{ulasilabilir, std::move(metin)};
    return onceki;
}

std::string baglanti_yok(const std::string& hata) {
    std::string metin(baglanti_yok_kalibi);
    metin.replace(metin.find("{}"), 2, hata);
    return metin;
}

// Uniform in [0.8, 1.2), from a generator this loop owns.
std::function<double()> gercek_carpan() {
    auto uretec = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [uretec] {
        std::uniform_real_distribution<double> dagilim(en_kucuk_carpan, en_buyuk_carpan);
        // The distribution may round up to its upper end; the range is
        // half-open.
        return std::min(dagilim(*uretec), std::nextafter(en_buyuk_carpan, 0.0));
    };
}

asio::awaitable<void> gercek_uyku(std::chrono::milliseconds sure) {
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor, sure);
    co_await zamanlayici.async_wait(asio::use_awaitable);
}

// One relay acceptance on its own: its failure goes to standard error and
// concerns nobody else.
asio::awaitable<void> aktarici_gorevi(std::shared_ptr<HostSunucusu> sunucu, Istek istek,
                                      cekirdek::sinyal::DelikSureleri delik,
                                      std::chrono::milliseconds siniri) {
    try {
        auto is = HostSunucusu::aktaricidan(std::move(sunucu), istek.aktarici, istek.belirtec,
                                            delik, siniri);
        co_await std::move(is);
    } catch (const std::exception& h) {
        std::cerr << "aktarıcı: " << h.what() << std::endl;
    }
}

// The request dispatcher of one attempt: starts one relay acceptance per
// request until the channel closes. `bitti` is set when the attempt ends,
// so requests still queued then are dropped rather than started.
asio::awaitable<void> dagitici(cekirdek::kanal::Alici<Istek> alici,
                               std::shared_ptr<HostSunucusu> sunucu,
                               std::shared_ptr<const std::atomic<bool>> bitti,
                               cekirdek::sinyal::DelikSureleri delik,
                               std::chrono::milliseconds siniri) {
    const auto ex = co_await asio::this_coro::executor;
    while (std::optional<Istek> istek = co_await alici.async_al()) {
        if (bitti->load()) break;
        // On a strand of its own: the relay wait and the session race time
        // limits through Asio's per-operation cancellation.
        asio::co_spawn(asio::make_strand(ex), aktarici_gorevi(sunucu, *istek, delik, siniri),
                       asio::detached);
    }
}

// Ends the attempt's dispatcher on every way out of the attempt.
struct DagiticiSonu {
    std::shared_ptr<std::atomic<bool>> bitti;
    std::optional<cekirdek::kanal::Gonderen<Istek>> gonderen;
    ~DagiticiSonu() {
        bitti->store(true);
        gonderen.reset();  // the last sender: the dispatcher's wait ends
    }
};

}  // namespace

std::chrono::milliseconds GeriCekilme::sonraki(bool onaylanmisti, double carpan) {
    if (onaylanmisti) gecikme_ = ilk_bekleme;
    const auto bekleme = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(static_cast<double>(gecikme_.count()) * carpan));
    gecikme_ = std::min(gecikme_ * 2, en_uzun_bekleme);
    return bekleme;
}

bool numara_yaz(const std::filesystem::path& dosya, uint32_t numara) {
    try {
        sistem::atomik_yaz(dosya, std::to_string(numara), sistem::gizli_dosya_kipi);
        return true;
    } catch (const cekirdek::Hata&) {
        return false;
    }
}

asio::awaitable<void> kayit_denemesi(const std::string& sunucu_adresi,
                                     const std::shared_ptr<HostSunucusu>& sunucu,
                                     const SunucuDurumu& durum, const KayitAyari& ayar,
                                     bool& onaylandi) {
    const auto ex = co_await asio::this_coro::executor;
    auto coz = cekirdek::sinyal::sunucu_coz(sunucu_adresi);
    const udp::endpoint adres = co_await std::move(coz);

    auto [gonderen, alici] = cekirdek::kanal::yeni<Istek>();
    DagiticiSonu son{std::make_shared<std::atomic<bool>>(false), std::move(gonderen)};
    asio::co_spawn(ex,
                   dagitici(std::move(alici), sunucu, son.bitti, ayar.delik, ayar.aktarici_bekleme),
                   asio::detached);

    const cekirdek::oturum::HostAyari& host = *sunucu->ayar;
    cekirdek::sinyal::KayitBilgisi bilgi{host.kimlik, host.ad, std::string(kayit_surumu)};
    auto kayitli = [&](const cekirdek::sinyal::Kayitli& k) {
        host.numara->store(k.numara);
        if (ayar.numara_dosyasi) numara_yaz(ayar.numara_dosyasi(), k.numara);
        durum_yaz(durum, true, std::string(ulasilabilir_metni));
        onaylandi = true;
    };
    auto gelen = [&son](uint64_t belirtec, udp::endpoint aktarici) {
        // A dispatcher that has gone drops the request.
        son.gonderen->dene_gonder(Istek{belirtec, aktarici});
    };
    auto kayit =
        cekirdek::sinyal::host_kaydi(adres, std::move(bilgi), kayitli, gelen, ayar.sureler);
    co_await std::move(kayit);
    throw cekirdek::Hata("kayıt beklenmedik biçimde bitti");
}

asio::awaitable<void> sunucu_kaydi(std::string sunucu_adresi, std::shared_ptr<HostSunucusu> sunucu,
                                   SunucuDurumu durum, KayitAyari ayar) {
    if (!ayar.uyu) ayar.uyu = gercek_uyku;
    if (!ayar.carpan) ayar.carpan = gercek_carpan();
    GeriCekilme geri;
    for (;;) {
        bool onaylandi = false;
        std::string hata;
        try {
            auto deneme = kayit_denemesi(sunucu_adresi, sunucu, durum, ayar, onaylandi);
            co_await std::move(deneme);
        } catch (const std::exception& h) {
            hata = h.what();
        }
        const bool ulasilabilirdi = durum_yaz(durum, false, baglanti_yok(hata));
        auto uyku = ayar.uyu(geri.sonraki(ulasilabilirdi, ayar.carpan()));
        co_await std::move(uyku);
    }
}

}  // namespace movra_connect::host
