// What the host reports, carried into the window's message channel: the
// approval relay (requests of the approval centre and their withdrawal) and
// the host-event relay.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>

#include "arayuz/mod.h"
#include "cekirdek/kanal.h"
#include "onay.h"
#include "yayin.h"

namespace movra_connect::arayuz {

// Relays approval requests until `dur` is requested: a withdrawal (number
// of all ones) as `Mesaj::OnayGeri`, any other request as
// `Mesaj::OnayIstegi`. A relay that fell behind the broadcast's eight
// places has lost the oldest requests (their askers are refused by
// time-out); it goes on with the ones still queued instead of ending, so
// later requests still reach the window. Blocks: run it on its own thread.
void onay_aktar(std::stop_token dur, YayinAlici<boru::OnayMesaji> alici, MesajGonderici gonderici);

// Relays host events as `Mesaj::Host` until the channel closes, and keeps
// `suruyor` set from a session's start to its end (read by the window as it
// closes, when messages are no longer taken). The elevated-relaunch event
// is not relayed: `yukselt` is called after 0.8 s (in the program: end the
// process with status 0).
asio::awaitable<void> host_olaylarini_aktar(
    cekirdek::kanal::Alici<cekirdek::oturum::HostOlayi> alici, MesajGonderici gonderici,
    std::shared_ptr<std::atomic<bool>> suruyor, void (*yukselt)());

}  // namespace movra_connect::arayuz
