// The viewer process (`movra-connect baglan <hedef> --sifre-stdin`): one
// async runtime, the viewer window's event loop on the main thread, and the
// connect orchestrator, a long-lived task that resolves the target, runs the
// client session behind the session bridge, pins the host's key, reports to
// the parent process in a line protocol and reconnects after an unexpected
// loss.
//
// Lines on standard output, each flushed at once: "@baglandi {numara} {ad}",
// "@kalici" when the host's permanent password opened the session, and
// "@yol {etiket}", after every successful connection (resolution may print
// "Yerel ağda bulundu: …" or "Sunucu üzerinden bulundu: …" before them).
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "arg.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/oturum_istemci.h"
#include "cekirdek/pano.h"
#include "hedef.h"
#include "kopru.h"

namespace movra_connect {

using namespace std::chrono_literals;

// The password travels on standard input; "--sifre <şifre>" still works but
// shows the password in the process list.
inline constexpr std::string_view baglan_kullanimi =
    "kullanım: movra-connect baglan <numara|ip> --sifre-stdin";

// ---- Reading the command line ----

struct BaglanGirdisi {
    std::string hedef;  // the argument after "baglan", whatever it looks like
    std::string sifre;
};

// The target and the password: "--sifre-stdin" anywhere reads one line from
// `girdi` with white space removed at both ends; otherwise the argument
// after the first "--sifre" (see sifre_arg). Throws cekirdek::Hata with the
// usage text when no target follows "baglan", "--sifre gerekli" when no
// password is given, bos_sifre_metni for an empty line or end of input, or
// the reason when reading fails.
BaglanGirdisi baglan_girdisi(const Argumanlar& argumanlar, std::istream& girdi);

// ---- The reconnect rules (no I/O) ----

struct YenidenBaglanmaSureleri {
    std::chrono::milliseconds yonetici = 1500ms;       // after the host gained admin rights
    std::chrono::milliseconds ilk = 800ms;             // after an unexpected loss
    std::chrono::milliseconds sonraki = 1000ms;        // after each failed attempt
    std::chrono::milliseconds karsi_bekleme = 4000ms;  // peer description, while reconnecting
    uint32_t azami_deneme = 8;
};

// What the orchestrator carries from one attempt to the next.
struct YenidenBaglanma {
    bool suruyor = false;  // a reconnect is running
    uint32_t sayac = 0;    // failed attempts of this reconnect
};

// How one attempt ended.
struct DenemeSonu {
    bool yetki = false;               // the host granted administrator rights
    bool karsi_geldi = false;         // the peer description arrived
    bool izin = false;                // the host announced service mode (reconnect permission)
    std::optional<std::string> hata;  // the session's end error, if any
};

// What to do next: wait and try again (with an optional notice for the
// window), or end with a text.
struct SonrakiAdim {
    std::optional<std::chrono::milliseconds> bekle;  // absent: end
    std::optional<std::string> bildirim;
    std::string son_metin;
};

// After a failed resolution.
SonrakiAdim cozum_hatasindan_sonra(YenidenBaglanma& durum, const std::string& hata,
                                   const YenidenBaglanmaSureleri& sureler = {});
// After the attempt's session has ended.
SonrakiAdim oturumdan_sonra(YenidenBaglanma& durum, const DenemeSonu& son,
                            const YenidenBaglanmaSureleri& sureler = {});

// ---- The connect orchestrator ----

// Everything the orchestrator is given; the shared ends live as long as the
// command.
struct Orkestra {
    kopru::OlayGonderici pencere;
    std::string hedef;
    std::string sifre;
    std::string ad;  // the display name announced in the hello
    std::string duzen_kimligi;
    std::optional<std::string> sunucu;  // the signalling server choice
    std::optional<uint32_t> numara;     // this computer's registered number
    std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik;
    kopru::OrtakAlici<cekirdek::mesaj::Girdi> girdiler;
    kopru::OrtakAlici<kopru::Komut> komutlar;
    kopru::OrtakAlici<cekirdek::oturum::Yukleme> yuklemeler;
    cekirdek::kanal::Gonderen<cekirdek::oturum::Yukleme> yukleme_gonderen;
    cekirdek::kanal::Gonderen<cekirdek::oturum::GoruntuOlayi> goruntu;
    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim;
    std::shared_ptr<std::atomic<uint32_t>> rtt;
    std::shared_ptr<cekirdek::oturum::ResimHavuzu> resim_havuzu;
    // Tile pictures as the session's canvas (BaglanSecenek::ortak_tuval).
    bool ortak_tuval = false;
    std::shared_ptr<const std::atomic<uint64_t>> ekran;
    cekirdek::pano::PanoKurucu pano;
    std::optional<std::filesystem::path> gelen_klasoru;
    std::filesystem::path indirme_klasoru;
    SatirYazici cikti = standart_ciktiya_yaz;
    YenidenBaglanmaSureleri sureler{};
};

// Runs attempts until the session ends for good, then posts Olay Bitti with
// the end text. Never throws: every failure becomes the end text.
asio::awaitable<void> orkestra_calistir(Orkestra o);

// ---- The command ----

// The `baglan` command body. Returns when the window loop has ended
// normally: after sending Kapat it waits up to 3 s for the orchestrator to
// end, then aborts it (its session writes its close) and waits up to 2 s
// more, so the host never waits for an idle time-out; then a runtime
// shutdown of at most 1 s. Throws cekirdek::Hata for start-up failures,
// which the dispatcher prints as "Hata: {}".
void baglan_komutu(const Argumanlar& argumanlar);

}  // namespace movra_connect
