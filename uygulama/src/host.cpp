/*
 * Starting the host means choosing its identity, port and passwords from a continuation or from
 * options and settings, opening the QUIC endpoint, and then spawning the discovery responder, the
 * session server and, when a server is configured, the registration task. baslat sets the
 * file-name flag before building any path, since the identity and number files both depend on it.
 * The shared cells in the HostBilgisi it returns are the same objects given to the session server
 * and the tasks, so both sides see later changes. The other functions encode and read
 * continuations, choose the signalling server and find the computer number.
 */
#include "host.h"

#include <unistd.h>

#include <asio.hpp>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "ayarlar.h"
#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/sifre.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"
#include "hizmet.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "pano.h"
#include "platform/x11_girdi.h"
#include "platform/x11_yakalayici.h"
#include "sistem.h"

namespace movra_connect::host {

namespace fs = std::filesystem;
using cekirdek::Hata;
using cekirdek::oturum::HostAyari;

namespace {

// Written once by every baslat and read by numara_dosyasi, also from the
// registration task: the one process-wide value the host has, because the
// number file's name must follow the identity the host runs with.
std::atomic<bool> kimlik_eki{false};

constexpr std::string_view bosluklar = " \t\n\r\f\v";

// Returns a view into the caller's text, which must outlive it. For " ev \n" the first and last
// kept positions are 1 and 2, so the length is 2 - 1 + 1 = 2; text of white space alone gives an
// empty view.
std::string_view kirp(std::string_view metin) {
    const auto bas = metin.find_first_not_of(bosluklar);
    if (bas == std::string_view::npos) return {};
    const auto son = metin.find_last_not_of(bosluklar);
    return metin.substr(bas, son - bas + 1);
}

bool utf8_mi(std::string_view metin) {
    return cekirdek::mesaj::utf8_gecerli_mi(
        std::span(reinterpret_cast<const uint8_t*>(metin.data()), metin.size()));
}

// "kimlik.bin" → "kimlik-oturum.bin" while the host uses its own files.
std::string dosya_adi(std::string_view kok, std::string_view uzanti) {
    return std::string(kok) + (kimlik_eki_mi() ? "-oturum" : "") + std::string(uzanti);
}

// A missing file and a failed read both come back as nullopt, so callers can treat these small
// text files as optional.
std::optional<std::string> metin_dosyasi(const fs::path& yol) {
    try {
        auto baytlar = sistem::dosya_oku(yol);
        if (!baytlar) return std::nullopt;
        return std::string(baytlar->begin(), baytlar->end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The alias file's text trimmed; nothing when missing, unreadable, not
// UTF-8 or empty.
std::optional<std::string> takma_ad_oku() {
    auto metin = metin_dosyasi(sistem::veri_klasoru() / "takma-ad.txt");
    if (!metin || !utf8_mi(*metin)) return std::nullopt;
    const auto kirpik = kirp(*metin);
    if (kirpik.empty()) return std::nullopt;
    return std::string(kirpik);
}

// ---- The endpoint ----

quic::Uc bir_kez_bagla(asio::io_context& calisma, uint16_t port) {
    auto ayar = cekirdek::tasima::sunucu_ayari(cekirdek::tasima::oturum_alpn);
    try {
        return quic::Uc::bagla(calisma.get_executor(), {asio::ip::address_v4::any(), port}, ayar);
    } catch (const std::system_error& e) {
        // Turns the socket error into the transport layer's own error, so callers see one kind of
        // failure text. uc_ac catches either kind through std::exception.
        throw cekirdek::tasima::hata(e.code());
    }
}

// A continuation's port is retried while the instance that wrote it may
// still be going away; otherwise a taken port gives way to any free one.
quic::Uc uc_ac(asio::io_context& calisma, uint16_t port, bool devam_var) {
    // The first pass counts as attempt 0, so a continuation gets devam_yeniden_deneme retries
    // after it: a limit of 3 would mean four binds and three sleeps. The sleep blocks the calling
    // thread.
    for (int deneme = 0;; ++deneme) {
        try {
            return bir_kez_bagla(calisma, port);
        } catch (const std::exception&) {
            if (devam_var) {
                if (deneme >= devam_yeniden_deneme) throw;
                std::this_thread::sleep_for(devam_deneme_araligi);
                continue;
            }
            // Port 0 already asked the system for any free port, so there is nothing left to fall
            // back to.
            if (port == 0) throw;
            std::cerr << "port " << port << " kullanımda; rastgele port açılıyor\n" << std::flush;
            return bir_kez_bagla(calisma, 0);
        }
    }
}

// ---- Callbacks ----

// What the elevation callback keeps of the start-up.
struct YetkiBilgisi {
    std::string kimlik;
    // Shared cells rather than copies: the callback writes the passwords as they are when
    // elevation is requested, not as they were at start-up.
    cekirdek::Paylasilan<std::string> gecici;
    cekirdek::Paylasilan<std::optional<std::string>> kalici;
    uint16_t port;
    bool sinama;
    bool sentetik;
    bool arayuz;
};

// Writes the continuation a relaunch would read, then, as this platform
// has no relaunch with administrator rights, removes it and says so.
cekirdek::oturum::Islem yetki_istegi(YetkiBilgisi b) {
    // The callback owns its copy of the start-up data, so it can run long after baslat has
    // returned. Every path here returns a text: either the reason the file could not be written or
    // yetki_yok_metni.
    return [b = std::move(b)]() -> std::optional<std::string> {
        // Both locks are held until the callback returns, so the two passwords written belong to
        // the same moment.
        std::lock_guard g(b.gecici->kilit);
        std::lock_guard k(b.kalici->kilit);
        const fs::path dosya = sistem::veri_klasoru() /
                               ("devam-" + cekirdek::sifre::gecici_sifre_uzunlukta(6) + ".json");
        try {
            const Devam devam{b.kimlik, b.gecici->deger, b.kalici->deger, b.port,
                              b.sinama, b.sentetik,      b.arayuz};
            const std::string json = devam_kodla(devam);
            // The JSON holds the passwords as plain text, so it goes through sistem::koru before
            // reaching the disk; devam_oku undoes this with sistem::coz.
            const auto muhurlu =
                sistem::koru(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
            sistem::atomik_yaz(dosya, muhurlu);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        std::error_code yok_say;
        // The error_code overload reports a failed removal instead of throwing, so the user still
        // gets the message below.
        fs::remove(dosya, yok_say);
        return std::string(yetki_yok_metni);
    };
}

// Runs the file operation directly on the calling thread under the current user; nullopt reports
// that access was granted. An exception from the operation itself passes through to the caller.
cekirdek::dosya::Erisim dosya_erisimi() {
    return std::make_shared<const cekirdek::dosya::ErisimIslevi>(
        [](const std::function<void()>& islem) -> std::optional<std::string> {
            islem();
            return std::nullopt;
        });
}

// The lambda holds its own shared_ptr, so the approval centre stays alive as long as the session
// server can still ask it.
cekirdek::oturum::OnayIstegi onay_istegi(std::shared_ptr<boru::OnayMerkezi> merkez) {
    return [merkez](std::string ad, uint32_t numara) { return merkez->sor(std::move(ad), numara); };
}

// Where received files go; absent when receiving is off.
std::optional<fs::path> gelen_klasoru(const HostSecenek& secenek, const ayarlar::Ayarlar& ayar) {
    if (!secenek.pano || !ayar.dosya) return std::nullopt;
    if (secenek.hizmet) return pano::ortak_gelen_klasoru();
    return sistem::gelen_klasoru_ya_da_uyar(std::cerr);
}

std::unique_ptr<cekirdek::yakalama::Yakalayici> ekran_kaynagi(bool sentetik) {
    if (sentetik)
        return std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, sentetik_genislik,
                                                                    sentetik_yukseklik);
    return std::make_unique<platform::GecikmeliX11Yakalayici>();
}

// Test mode takes GunlukGirdi in place of the X11 object, independently of whether the screen
// source is synthetic.
std::unique_ptr<cekirdek::girdi::GirdiUygulayici> girdi_uygulayici(bool sinama) {
    if (sinama) return std::make_unique<GunlukGirdi>();
    return std::make_unique<platform::X11Girdi>();
}

}  // namespace

// A lifetime beyond what the clock type holds is never too: multiplied out
// it would wrap around to a negative span and renew on every tick.
std::chrono::nanoseconds sifre_omru(uint32_t dakika) {
    // The cast rounds down to whole minutes. A signed 64-bit nanosecond count ends near
    // 153,722,867 minutes, far below the largest uint32_t of 4,294,967,295, so a settings value
    // really can exceed it.
    constexpr auto en_cok =
        std::chrono::duration_cast<std::chrono::minutes>(cekirdek::oturum::sonsuz_omur).count();
    // Zero is the setting for a password that does not expire by time.
    if (dakika == 0 || dakika >= en_cok) return cekirdek::oturum::sonsuz_omur;
    return std::chrono::minutes(dakika);
}

// ---- Continuation ----

std::string devam_kodla(const Devam& devam) {
    // The key names must stay equal to those devam_coz compares against, because a renamed key
    // would be skipped there as unknown and a required one would then count as missing.
    json::Yazici y;
    y.nesne_ac();
    y.metin_alani("kimlik", devam.kimlik);
    y.metin_alani("gecici", devam.gecici);
    y.secimli_metin_alani("kalici", devam.kalici);
    y.tamsayi_alani("port", devam.port);
    y.mantiksal_alani("sinama", devam.sinama);
    y.mantiksal_alani("sentetik", devam.sentetik);
    y.mantiksal_alani("arayuz", devam.arayuz);
    y.nesne_kapat();
    return y.al();
}

// Any parse error, wrong type or missing required field gives nullopt, so a damaged continuation
// looks the same to the caller as none at all.
std::optional<Devam> devam_coz(std::string_view metin) {
    try {
        json::Okuyucu o(metin);
        Devam d;
        // One flag per known key serves two purposes: detecting a repeated key and, after the
        // loop, checking that the required ones appeared.
        bool kimlik = false, gecici = false, kalici = false, port = false, sinama = false,
             sentetik = false, arayuz = false;
        auto bir_kez = [&](bool& goruldu, std::string_view ad) {
            if (goruldu) o.yinelenen_alan(ad);
            goruldu = true;
        };
        o.nesne_ac("struct Devam");
        std::string anahtar;
        while (o.anahtar(anahtar)) {
            if (anahtar == "kimlik") {
                bir_kez(kimlik, anahtar);
                d.kimlik = o.metin("a string");
            } else if (anahtar == "gecici") {
                bir_kez(gecici, anahtar);
                d.gecici = o.metin("a string");
            } else if (anahtar == "kalici") {
                bir_kez(kalici, anahtar);
                // A null value leaves the field empty, the same result as leaving the key out.
                if (!o.bos_ise_al()) d.kalici = o.metin("a string");
            } else if (anahtar == "port") {
                bir_kez(port, anahtar);
                // The limit given to the reader keeps the value within 0 to 65535, so the
                // narrowing cast loses nothing.
                d.port = static_cast<uint16_t>(o.tamsayi(65535, "u16"));
            } else if (anahtar == "sinama") {
                bir_kez(sinama, anahtar);
                d.sinama = o.mantiksal("a boolean");
            } else if (anahtar == "sentetik") {
                bir_kez(sentetik, anahtar);
                d.sentetik = o.mantiksal("a boolean");
            } else if (anahtar == "arayuz") {
                bir_kez(arayuz, anahtar);
                d.arayuz = o.mantiksal("a boolean");
            } else {
                // Unknown keys are skipped with their values, so a continuation with extra fields
                // can still be read.
                o.atla();
            }
        }
        o.bitir();
        // "kalici" and "arayuz" may be absent and then keep the defaults of Devam; the other five
        // must be present.
        if (!kimlik || !gecici || !port || !sinama || !sentetik) return std::nullopt;
        return d;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Devam> devam_oku(const fs::path& yol) {
    std::optional<Devam> devam;
    try {
        auto baytlar = sistem::dosya_oku(yol);
        if (!baytlar) return std::nullopt;
        const auto acik = sistem::coz(*baytlar);
        devam =
            devam_coz(std::string_view(reinterpret_cast<const char*>(acik.data()), acik.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A continuation is meant for one start, so the file is deleted once it has been decoded. One
    // that cannot be decoded stays on disk, and a failed deletion does not stop the decoded data
    // from being used.
    if (devam) {
        std::error_code yok_say;
        fs::remove(yol, yok_say);
    }
    return devam;
}

// ---- Server choice and number ----

std::optional<std::string> sunucu_secimi(const Argumanlar& argumanlar) {
    // Order of precedence: this flag beats everything, even a --sunucu on the same command line;
    // then come the first --sunucu, the environment variable and the built-in server.
    if (bayrak_var_mi(argumanlar, "--sunucu-yok")) return std::nullopt;
    // The bound i + 1 guarantees that a value follows, so a --sunucu at the very end is passed
    // over. With "--sunucu a --sunucu b" the result is "a".
    for (std::size_t i = 0; i + 1 < argumanlar.size(); ++i)
        if (argumanlar[i] == "--sunucu") return argumanlar[i + 1];
    // A value that is not UTF-8 is ignored, and the built-in server is used instead.
    if (const char* ortam = std::getenv("MOVRA_SUNUCU"); ortam != nullptr && utf8_mi(ortam))
        return std::string(ortam);
    return std::string(varsayilan_sunucu);
}

bool kimlik_eki_mi() {
    return kimlik_eki.load();
}

// The name is worked out on each call from the current flag: "numara.txt" normally,
// "numara-oturum.txt" while the flag is set. A call made before baslat sees the flag's initial
// false.
fs::path numara_dosyasi() {
    return sistem::veri_klasoru() / dosya_adi("numara", ".txt");
}

// Trimming first lets a file that ends in a line feed still be read as a number.
std::optional<uint32_t> kayitli_numara() {
    auto metin = metin_dosyasi(numara_dosyasi());
    if (!metin) return std::nullopt;
    return sayi_coz<uint32_t>(kirp(*metin));
}

// Prefers the saved number and otherwise derives one from the public key. A failure to load the
// key gives nullopt instead of an exception.
std::optional<uint32_t> numara_bilgisi() {
    if (auto n = kayitli_numara()) return n;
    try {
        auto kimlik = kimlik_yukle(sistem::veri_klasoru() / "kimlik.bin");
        return cekirdek::kimlik::yerel_numara(kimlik->acik());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Start-up ----

HostBilgisi baslat(asio::io_context& calisma, const HostSecenek& secenek,
                   std::optional<Devam> devam,
                   cekirdek::kanal::Gonderen<cekirdek::oturum::HostOlayi> olaylar,
                   std::shared_ptr<cekirdek::dosya::Tetik> kesme_istegi) {
    // Must come before the paths below, because dosya_adi reads this flag. A host running as the
    // service never takes the suffix, and as kurulu_mu answers false on this platform, the plain
    // names are used here.
    kimlik_eki.store(!secenek.hizmet && hizmet::kurulu_mu());

    // A continuation names its identity file outright, so the new instance keeps the key and
    // fingerprint of the one that wrote it.
    const fs::path kimlik_yolu =
        devam ? fs::path(devam->kimlik) : sistem::veri_klasoru() / dosya_adi("kimlik", ".bin");
    auto kimlik = kimlik_yukle(kimlik_yolu);

    // A continuation's port wins. Otherwise a host with its own suffixed files asks for any free
    // port (0), and every other host asks for the configured one.
    const uint16_t port = devam ? devam->port : (kimlik_eki_mi() ? 0 : secenek.port);
    const bool sinama = devam ? devam->sinama : secenek.sinama;
    const bool sentetik = devam ? devam->sentetik : secenek.sentetik;
    const ayarlar::Ayarlar ayar = ayarlar::oku();

    HostBilgisi bilgi;
    // The saved number wins over the one derived from the key. ilk_numara stays a snapshot of the
    // start, while numara is the shared cell that can change later.
    bilgi.ilk_numara = kayitli_numara().value_or(cekirdek::kimlik::yerel_numara(kimlik->acik()));
    bilgi.numara = std::make_shared<std::atomic<uint32_t>>(bilgi.ilk_numara);
    bilgi.takma_ad = std::make_shared<cekirdek::kesif::TakmaAd>();
    bilgi.takma_ad->deger = takma_ad_oku();
    bilgi.sunucu_durumu = cekirdek::paylas<std::optional<std::pair<bool, std::string>>>();
    // Filled only when a server is configured, so an empty state means that there is no
    // registration at all, and false with a text means that it has not succeeded yet.
    if (secenek.sunucu) bilgi.sunucu_durumu->deger.emplace(false, baglaniliyor_metni);
    // Taking the continuation's password over keeps the one already shown to the user valid across
    // the restart; otherwise a new one is made at the configured length.
    bilgi.gecici_sifre = cekirdek::paylas<std::string>(
        devam ? devam->gecici : cekirdek::sifre::gecici_sifre_uzunlukta(ayar.sifre_uzunlugu));
    // The condition groups as (devam && devam->kalici), so a continuation without a permanent
    // password falls back to the stored one.
    bilgi.kalici_sifre = cekirdek::paylas<std::optional<std::string>>(
        devam && devam->kalici ? devam->kalici : sistem::kalici_sifre_oku());
    bilgi.ad = bilgisayar_adi();
    bilgi.yerel_ip = yerel_ip();
    bilgi.parmak_izi = cekirdek::kimlik::parmak_izi(kimlik->acik());
    bilgi.bagli = cekirdek::paylas<std::optional<std::pair<std::string, uint32_t>>>();
    bilgi.aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
    bilgi.onay_merkezi = boru::OnayMerkezi::yeni(calisma.get_executor());
    bilgi.yerel_ag = std::make_shared<std::atomic<bool>>(ayar.yerel_ag);
    bilgi.port = port;
    bilgi.sinama = sinama;

    // Files must never land in a folder that another local user controls:
    // such a folder switches receiving off (with the reason on standard
    // error), not the host.
    auto gelen = gelen_klasoru(secenek, ayar);

    // The screen source and input object are made before the endpoint, so an exception from either
    // leaves before a port has been taken.
    auto kaynak = ekran_kaynagi(sentetik);
    auto girdi = girdi_uygulayici(sinama);

    // Opened before any task is spawned, because the discovery responder is given the final port
    // number.
    quic::Uc uc = uc_ac(calisma, port, devam.has_value());
    try {
        // After a request for port 0 or a fallback in uc_ac, only the socket knows the real port,
        // so it replaces the requested one.
        bilgi.port = uc.yerel_adres().port();
    } catch (const std::exception&) {
        // The port asked for stands.
    }

    // On a strand: each receive races a timer.
    asio::co_spawn(asio::make_strand(calisma),
                   cekirdek::kesif::yanitla(bilgi.ilk_numara, bilgi.port, bilgi.ad, bilgi.takma_ad,
                                            ayar.yerel_ag),
                   asio::detached);

    // The password, number and transfer cells put in here are the same shared objects as in bilgi,
    // so a change made by the session server is visible to whoever holds the returned HostBilgisi.
    HostAyari h;
    h.kimlik = kimlik;
    h.ad = bilgi.ad;
    h.duzen = "bilinmiyor";
    h.gelen_klasoru = std::move(gelen);
    h.sifre_omru = sifre_omru(ayar.sifre_omru_dk);
    h.denetim_araligi = std::chrono::seconds(60);
    h.gecici_sifre = bilgi.gecici_sifre;
    h.kalici_sifre = bilgi.kalici_sifre;
    h.numara = bilgi.numara;
    // The elevation callback is set only outside the service and when the settings allow asking;
    // otherwise the field keeps its default.
    if (!secenek.hizmet && ayar.yetki_istenebilir)
        h.yetki_iste = yetki_istegi({kimlik_yolu.string(), bilgi.gecici_sifre, bilgi.kalici_sifre,
                                     port, sinama, sentetik, secenek.arayuz});
    h.olaylar = std::move(olaylar);
    if (secenek.pano && ayar.pano) h.pano_kurucu = pano::kurucu();
    h.kesme_istegi = std::move(kesme_istegi);
    h.aktarim = bilgi.aktarim;
    // The approval centre exists in bilgi either way, but the session server gets a way to ask it
    // only when the setting is on.
    if (ayar.onay) h.onay_iste = onay_istegi(bilgi.onay_merkezi);
    h.dosya_erisimi = dosya_erisimi();
    h.sifre_uzunlugu = ayar.sifre_uzunlugu;
    h.azami_kbit = azami_kbit;
    h.yonetici = false;
    h.hizmet = secenek.hizmet;
    h.oturumdan_sonra_yenile = ayar.oturumdan_sonra_yenile;

    // The settings, the screen source and the input object are moved away here and must not be
    // used below; bilgi keeps its own references to the shared cells.
    auto sunucu =
        cekirdek::oturum::HostSunucusu::yeni(std::move(h), std::move(kaynak), std::move(girdi),
                                             cekirdek::oturum::host_oturumu_calistirici());
    // The coroutine is detached and takes the server pointer and the endpoint with it, so both
    // outlive this function. It makes progress only while the caller runs the io_context.
    asio::co_spawn(calisma, cekirdek::oturum::HostSunucusu::dinle(sunucu, std::move(uc)),
                   asio::detached);
    if (secenek.sunucu) {
        KayitAyari kayit;
        // A function is passed instead of a finished path, so the registration task gets the name
        // that fits the identity flag at the time it asks.
        kayit.numara_dosyasi = [] { return numara_dosyasi(); };
        // On a strand: the registration races its waits against time limits
        // through Asio's per-operation cancellation, which is not
        // thread-safe on the runtime's several workers.
        asio::co_spawn(asio::make_strand(calisma),
                       sunucu_kaydi(*secenek.sunucu, sunucu, bilgi.sunucu_durumu, std::move(kayit)),
                       asio::detached);
    }
    // Returned without waiting for the spawned tasks, so registration may still be pending and its
    // result arrives later through sunucu_durumu.
    return bilgi;
}

}  // namespace movra_connect::host
