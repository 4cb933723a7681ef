// The session bridge: the small tasks and threads that carry everything
// between the viewer window (main thread) and the client session (async
// tasks on the command's runtime).
//
// Four bridges belong to one connection attempt (input, upload, command,
// control); the connect command starts them before each attempt and aborts
// them once that attempt's session has ended. The shared receivers they read
// sit behind async mutexes, so the bridges of successive attempts take them
// in turn and items queued between attempts reach the next session in order.
// The display bridge, the tick task and the two timer threads live as long
// as the command.
//
// Sending to the window goes through an `OlayGonderici`, which fails only
// once the window loop has ended.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/dosya_ucu.h"
#include "cekirdek/kanal.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_istemci.h"
#include "goruntuleyici/goruntuleyici.h"

namespace movra_connect::kopru {

using namespace std::chrono_literals;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::Kontrol;
using cekirdek::oturum::Yukleme;
using goruntuleyici::Komut;
using goruntuleyici::Olay;

inline constexpr std::size_t girdi_kapasitesi = 256;
inline constexpr std::size_t giden_kontrol_kapasitesi = 8;
inline constexpr std::size_t goruntu_kapasitesi = 2;
inline constexpr auto tik_araligi = 500ms;
inline constexpr auto gecikme_araligi = 500ms;
inline constexpr auto gosterme_gecikmesi = 1500ms;

// Posts one event into the window loop from any thread. False once the loop
// has ended (the event is dropped).
using OlayGonderici = std::function<bool(Olay)>;

// A receiving end that the bridges of successive attempts take in turn.
template <class T>
using OrtakAlici = std::shared_ptr<cekirdek::dosya::AsenkronMutex<cekirdek::kanal::Alici<T>>>;

template <class T>
OrtakAlici<T> ortak_alici(cekirdek::kanal::Alici<T> alici) {
    return std::make_shared<cekirdek::dosya::AsenkronMutex<cekirdek::kanal::Alici<T>>>(
        std::move(alici));
}

// ---- The two mappings (no I/O) ----

// The control message a command sends to the host; nothing for the two
// commands that act locally (AktarimOnayla, Yukle).
std::optional<Kontrol> komut_kontrolu(const Komut& komut);

// What a control message from the host does on the viewer's side.
struct KontrolEtkisi {
    std::optional<Olay> olay;     // the window event, if the window needs one
    std::optional<bool> yetki;    // new value of the attempt's elevation mark
    std::optional<bool> yeniden;  // new value of the reconnect permission
};
KontrolEtkisi kontrol_etkisi(Kontrol kontrol);

// ---- Attempt bridges (async tasks; cancel them to abort) ----

// Moves input events from the shared channel into the session's, waiting for
// room there. Ends when either side closes.
asio::awaitable<void> girdi_koprusu(OrtakAlici<Girdi> ortak,
                                    cekirdek::kanal::Gonderen<Girdi> oturum);

// Moves upload requests from the shared channel into the session's.
asio::awaitable<void> yukleme_koprusu(OrtakAlici<Yukleme> ortak,
                                      cekirdek::kanal::Gonderen<Yukleme> oturum);

// Turns commands into control messages for the session (waiting for one of
// its 8 slots), wakes the transfer go-ahead, or queues uploads on the shared
// upload channel. Ends when the shared channel or the session's closes.
asio::awaitable<void> komut_koprusu(OrtakAlici<Komut> ortak,
                                    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                                    cekirdek::kanal::Gonderen<Yukleme> yuklemeler,
                                    cekirdek::kanal::Gonderen<Kontrol> giden);

// Turns the host's control messages into window events and the two flags.
// Ends when the session's channel closes; failed window sends are ignored.
asio::awaitable<void> kontrol_koprusu(OlayGonderici pencere, cekirdek::kanal::Alici<Kontrol> gelen,
                                      std::shared_ptr<std::atomic<bool>> yetki,
                                      std::shared_ptr<std::atomic<bool>> yeniden);

// ---- Command-long bridges ----

// Hands each picture to the window; ends when the channel closes (every
// sender gone) or the window has ended.
asio::awaitable<void> goruntu_koprusu(OlayGonderici pencere,
                                      cekirdek::kanal::Alici<cekirdek::oturum::GoruntuOlayi> kanal);

// Sends Tik every 0.5 s until the window has ended.
asio::awaitable<void> tik_gorevi(OlayGonderici pencere);

// Plain threads, detached: Goster once after 1.5 s; Gecikme with the shared
// round-trip value every 0.5 s until a send fails.
void gosterme_zamanlayicisi(OlayGonderici pencere);
void gecikme_zamanlayicisi(OlayGonderici pencere, std::shared_ptr<std::atomic<uint32_t>> rtt);

// ---- A task that can be aborted and awaited ----

// Owns one coroutine spawned on a strand of its own: `iptal` aborts it
// wherever it waits (thread-safe, a no-op once it has ended); `bekle` waits
// for its end and gives its exception, if any (a cancelled task gives the
// cancellation's); once it has ended, every later `bekle` gives the same at
// once. Dropping the handle aborts the task (without waiting for it).
class Gorev {
  public:
    Gorev() = default;
    Gorev(asio::any_io_executor yurutucu, asio::awaitable<void> is);
    ~Gorev();
    Gorev(Gorev&&) noexcept = default;
    Gorev& operator=(Gorev&& diger) noexcept;
    Gorev(const Gorev&) = delete;
    Gorev& operator=(const Gorev&) = delete;

    void iptal();
    // Not from two waiters at once.
    asio::awaitable<std::exception_ptr> bekle();

  private:
    struct Durum;
    std::shared_ptr<Durum> d_;
    std::optional<cekirdek::kanal::Alici<std::exception_ptr>> son_;
    std::optional<std::exception_ptr> sonuc_;  // once the end was read
};

}  // namespace movra_connect::kopru
