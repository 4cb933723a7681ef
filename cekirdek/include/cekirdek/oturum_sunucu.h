// The host server: the entry of every incoming session connection. It owns
// the host settings, the screen source and input injector that all sessions
// share, the password attempt limiter and the busy flag, and runs one
// session at a time; a caller that comes while a session runs gets the busy
// reply. A background task renews the temporary password when its lifetime
// has run out. What happens is reported to the user interface as host
// events.
//
// Admission: the busy flag (the one session slot) belongs to a connection
// only once it has logged in (a password matched or an account was
// accepted). Until then a connection holds one of a few places among the
// pending logins (BekleyenGirisler: 8 at once, 2 per source); handshakes run
// side by side, each within el_siniri, and one that finds no place is closed
// at once. The first to log in takes the slot; one that logs in while the
// slot is taken gets the busy refusal. A stranger who stays silent or keeps
// guessing therefore never keeps the owner out.
//
// Threads: every task here runs on the multi-thread async runtime whose
// executor dinle is started on; none waits for another. The short-held
// mutexes follow one order: son_yenileme before gecici_sifre, never the
// other way; the attempt limiter and the passwords are never held across a
// network wait.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cekirdek/aktarici.h"
#include "cekirdek/dosya.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/girdi.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_giris.h"
#include "cekirdek/pano.h"
#include "cekirdek/paylasim.h"
#include "cekirdek/sifre.h"
#include "cekirdek/yakalama.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// How long a relay acceptance waits for the viewer's connection on the
// punched socket.
inline constexpr std::chrono::milliseconds aktarici_siniri = std::chrono::seconds(15);

// A lifetime that never runs out.
inline constexpr auto sonsuz_omur = std::chrono::nanoseconds::max();

// The host settings and callbacks from which the server is built. Moved
// into the server and shared read-only with every connection; values that
// change while the host runs are shared cells whose other ends belong to
// the user interface. Every callback is optional: empty switches its
// feature off.
struct HostAyari {
    std::shared_ptr<const kimlik::Kimlik> kimlik;  // signs proofs; its key goes into the hello
    std::string ad;                                // this computer's name in the hello
    Paylasilan<std::string> gecici_sifre = paylas<std::string>();
    Islem yetki_iste;                                   // relaunch with administrator rights
    std::optional<kanal::Gonderen<HostOlayi>> olaylar;  // events to the user interface
    Paylasilan<std::optional<std::string>> kalici_sifre = paylas<std::optional<std::string>>();
    std::string duzen = "bilinmiyor";                    // keyboard layout, for the hello
    pano::PanoKurucu pano_kurucu;                        // clipboard access per session
    std::optional<std::filesystem::path> gelen_klasoru;  // received files; absent: refused
    std::shared_ptr<dosya::Tetik> kesme_istegi;          // the user cuts the session
    std::shared_ptr<std::atomic<uint32_t>> numara = std::make_shared<std::atomic<uint32_t>>(0);
    HesapKabulIslevi hesap_kabul;                       // account logins
    std::shared_ptr<dosya::AktarimDurumu> aktarim;      // transfer progress
    OnayIstegi onay_iste;                               // approval of every session
    dosya::Erisim dosya_erisimi;                        // file operations for the viewer
    std::optional<std::string> sifre_reddi;             // refuse every password login
    OnayIstegi hesap_onay_iste;                         // approval of accounts that need it
    PaylasimDenetimi paylasim_denetimi;                 // share check of account sessions
    HesapIslemi hesaba_bagla;                           // account link
    std::chrono::nanoseconds sifre_omru = sonsuz_omur;  // temporary password lifetime
    std::chrono::nanoseconds denetim_araligi = std::chrono::seconds(60);
    std::size_t sifre_uzunlugu = sifre::en_kisa_gecici_sifre;
    uint32_t azami_kbit = 8000;  // at least 120
    bool yonetici = false;
    bool hizmet = false;
    bool oturumdan_sonra_yenile = true;
};

// Replaces the temporary password with a new one of `sifre_uzunlugu`
// characters and reports YeniSifre (a closed event channel is ignored).
void sifre_yenile(const HostAyari& ayar);

// The tick of the password lifetime task: a quarter of the lifetime, at
// least 50 ms and at most 30 s.
std::chrono::nanoseconds omur_periyodu(std::chrono::nanoseconds sifre_omru);

// Owns the password lifetime task: dropping it cancels the task.
class SayacDurdur {
  public:
    SayacDurdur() = default;
    SayacDurdur(asio::strand<asio::any_io_executor> serit,
                std::shared_ptr<asio::cancellation_signal> sinyal)
        : serit_(std::move(serit)), sinyal_(std::move(sinyal)) {}
    SayacDurdur(SayacDurdur&&) noexcept = default;
    SayacDurdur& operator=(SayacDurdur&&) = delete;
    SayacDurdur(const SayacDurdur&) = delete;
    ~SayacDurdur();

  private:
    std::optional<asio::strand<asio::any_io_executor>> serit_;
    std::shared_ptr<asio::cancellation_signal> sinyal_;
};

// What one connection's handshake and session ended with.
struct BaglantiSonucu {
    bool kare_gonderimi = false;  // the session reached frame sending
};

// Runs what follows a login: the host session. Given the connection, the
// control stream, the server and the viewer; returns whether frame sending
// was reached, or throws Hata. The server takes one so the session module
// plugs in from above.
class HostSunucusu;
using OturumCalistirici = std::function<asio::awaitable<BaglantiSonucu>(
    quic::Baglanti, quic::CiftAkis, std::shared_ptr<HostSunucusu>, Dogrulanan)>;

class HostSunucusu : public std::enable_shared_from_this<HostSunucusu> {
    struct Anahtar {};

  public:
    using PaylasilanGirdi = Paylasilan<std::unique_ptr<girdi::GirdiUygulayici>>;
    using PaylasilanYakalayici = Paylasilan<std::unique_ptr<yakalama::Yakalayici>>;

    // A new server around the settings, the screen source and the input
    // injector; not busy, a fresh attempt limiter, the last renewal now.
    // `oturum` runs each logged-in viewer's session.
    static std::shared_ptr<HostSunucusu> yeni(HostAyari ayar,
                                              std::unique_ptr<yakalama::Yakalayici> yakalayici,
                                              std::unique_ptr<girdi::GirdiUygulayici> girdi,
                                              OturumCalistirici oturum);

    HostSunucusu(Anahtar, HostAyari ayar, std::unique_ptr<yakalama::Yakalayici> yakalayici,
                 std::unique_ptr<girdi::GirdiUygulayici> girdi, OturumCalistirici oturum);

    // The accept loop: starts the lifetime task, then hands every incoming
    // connection to its own task and goes on at once. Ends when the
    // endpoint stops accepting (it was closed); that stops the lifetime
    // task, while running connections go on to their end.
    static asio::awaitable<void> dinle(std::shared_ptr<HostSunucusu> sunucu, quic::Uc uc);

    // Admission of every incoming connection whose QUIC handshake is done
    // (the accept loop here, the relay acceptance below): while a session
    // runs, starts the busy reply on `b` (holding a pending-login place, or
    // closing the connection at once when there is none); otherwise starts
    // baglanti. Either runs as a task of its own on `ex`.
    static void kabul_et(const std::shared_ptr<HostSunucusu>& sunucu, quic::Baglanti b,
                         const asio::any_io_executor& ex);

    // kabul_et's work, awaited: returns when the busy reply or the
    // connection has ended. Never throws.
    static asio::awaitable<void> karsila(std::shared_ptr<HostSunucusu> sunucu, quic::Baglanti b);

    // A viewer that reaches this host through the signalling server's relay
    // under `belirtec`: binds at the relay at `aktarici` and punches (host
    // role), accepts one QUIC connection on that socket within `siniri`,
    // admits it like every other connection (karsila), and waits until the
    // connection is closed; the punched socket closes with it. Throws Hata:
    // the relay's or the handshake's text, "aktarıcıdan bağlantı gelmedi"
    // when nobody connects in time, "uç kapandı" when the endpoint closes
    // first. Callers write "aktarıcı: {}" with the text on standard error.
    static asio::awaitable<void> aktaricidan(std::shared_ptr<HostSunucusu> sunucu,
                                             asio::ip::udp::endpoint aktarici, uint64_t belirtec,
                                             sinyal::DelikSureleri sureler = {},
                                             std::chrono::milliseconds siniri = aktarici_siniri);

    // Runs one connection to its end. It first takes a pending-login place
    // for the connection's source; without one the connection is closed at
    // once (code 0, "mesgul") and nothing else happens. Then the handshake
    // (bounded by el_siniri); a login takes the session slot (the busy
    // flag) or, when another session holds it, gets the busy refusal; the
    // refusal or the session follows, then "oturum bitti: {}" on standard
    // error for an error. A connection that owned the slot then renews the
    // password after a session that reached frame sending (when
    // oturumdan_sonra_yenile is set), sends Bitti and releases the flag. One
    // that never owned it sends Bitti only when it was not turned away as
    // busy and no session holds the slot, so a stranger's end never reads
    // as the running session's end.
    static asio::awaitable<void> baglanti(std::shared_ptr<HostSunucusu> sunucu, quic::Baglanti b);

    // The password lifetime task: every omur_periyodu, while no connection
    // owns the server, renews the password once more than `sifre_omru`
    // has passed since the last renewal. Runs until cancelled.
    static asio::awaitable<void> omur_sayaci(std::shared_ptr<HostSunucusu> sunucu);

    // The handshake's view of the settings, with the current number.
    HostElAyari el_ayari() const;

    const std::shared_ptr<const HostAyari> ayar;
    // The attempt limiter, shared by every connection so that failures add
    // up across them. Nothing resets it but its own unlock: not a login,
    // and not a session start. Otherwise a caller could wipe its failed
    // guesses between tries by starting a session some other way (an
    // account login, say) that the local user then refuses.
    const Paylasilan<sifre::DenemeSiniri> deneme;
    const PaylasilanYakalayici yakalayici;
    const PaylasilanGirdi girdi;
    // True while a logged-in connection owns the session slot.
    std::atomic<bool> mesgul{false};
    const Paylasilan<std::chrono::steady_clock::time_point> son_yenileme;
    // The connections still logging in (and the busy replies).
    BekleyenGirisler girisler;

    // What runs each logged-in viewer's session.
    const OturumCalistirici& oturum() const { return oturum_; }

    // Takes the session slot for a connection that has logged in: true
    // when it was free. One atomic exchange, so of two logins that finish
    // together exactly one owns the slot.
    bool yuvayi_al();
    // Bitti for a connection that never owned the slot, sent only while
    // no session holds it. Checked and sent under the lock yuvayi_al takes,
    // so it can never follow a new session's own events.
    void bos_ise_bitti();

  private:
    OturumCalistirici oturum_;
    std::mutex yuva_kilidi_;
};

// One connection's standing at the host while host_baglanti runs it.
struct GirisDurumu {
    BekleyenGirisler::Yer yer;  // its pending-login place, given back at login
    bool sahip = false;         // it logged in and owns the session slot
    bool mesgul = false;        // it logged in while another session ran
};

// One connection up to its end, without the server's bookkeeping: accepts
// the control stream and runs the handshake, both within el_siniri (else
// the connection is closed and Hata("el sıkışma zamanında bitmedi")
// thrown); delivers a refusal (ret_teslim_et) and returns. A login gives
// back `durum.yer` and takes the session slot (durum.sahip), lifts the
// connection's pre-login transport limits and runs the server's session
// for the viewer, returning its result; when the slot is taken, the busy
// text is delivered as the refusal instead (durum.mesgul). Protocol and
// transport faults are thrown as Hata.
asio::awaitable<BaglantiSonucu> host_baglanti(std::shared_ptr<HostSunucusu> sunucu,
                                              quic::Baglanti b, GirisDurumu& durum);

// The busy reply: reads the viewer's hello (whatever it is, at most
// el_siniri), answers with the refusal "Bu bilgisayara şu an başka biri
// bağlı", finishes the stream, waits 500 ms and closes with code 0
// "mesgul". Throws Hata when accepting, reading or writing fails (the
// connection is dropped without a close) or when the exchange takes longer
// than el_siniri (then closed with "mesgul"); callers drop the error.
asio::awaitable<void> mesgul_yaniti(quic::Baglanti b);

}  // namespace cekirdek::oturum
