// The input-injection interface through which the host applies the viewer's
// mouse and keyboard events.
#pragma once

#include <optional>
#include <string>

#include "cekirdek/mesaj.h"
#include "cekirdek/yakalama.h"

namespace cekirdek::girdi {

// Applies input events to this computer. The host owns one behind a mutex
// shared by a counted pointer and calls every operation under it, so
// implementations need no locking of their own but must be movable between
// threads.
class GirdiUygulayici {
  public:
    virtual ~GirdiUygulayici() = default;

    // Applies one event, in arrival order. Failures are swallowed: nothing is
    // reported to the caller.
    virtual void uygula(const mesaj::Girdi& girdi) = 0;

    // Sets the display that pointer positions refer to; nothing means the
    // main display.
    virtual void ekran(const std::optional<yakalama::EkranBilgisi>& ekran) = 0;

    // The viewer's secure-attention request.
    virtual void ctrl_alt_del() = 0;
};

// This computer's keyboard-layout identifier as the hello carries it. Peers
// only display it; this platform reports "bilinmiyor" (unknown).
std::string duzen_kimligi();

}  // namespace cekirdek::girdi
