// The Xlib connection every X11 part of the platform layer stands on: one
// process-wide set-up, a connection that survives the server going away, and
// a scoped trap for protocol errors.
#pragma once

#include <atomic>
#include <memory>
#include <string>

// Xlib's own names for its connection and window types, declared without
// Xlib.h so that its macros (None, Bool, Status...) stay out of includers.
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace platform::x11 {

// Prepares Xlib for this process, once: XInitThreads, then error handlers that
// never end the process (protocol errors go to the active HataTuzagi, a lost
// connection marks its Baglanti as broken). Call before any other Xlib call;
// Baglanti's constructor calls it. Safe from any thread.
void hazirla();

// One connection to an X server. Not copyable; usable from one thread at a
// time (Xlib is thread-safe after hazirla, but callers keep one owner).
class Baglanti {
  public:
    // Connects to `ekran_adi` (":3"), or to $DISPLAY when empty. Throws Hata
    // "X ekranına bağlanılamadı: {ad}" when the server does not answer.
    explicit Baglanti(const std::string& ekran_adi = {});
    ~Baglanti();
    Baglanti(const Baglanti&) = delete;
    Baglanti& operator=(const Baglanti&) = delete;

    // The raw connection, borrowed; valid as long as this object.
    Display* ham() const { return ekran_; }
    Window kok() const;
    int ekran_no() const;

    // True once the server went away; every later request is a no-op.
    bool koptu_mu() const { return koptu_->load(); }
    // Throws Hata "X sunucusuyla bağlantı koptu" once the server went away.
    void denetle() const;

    // Whether the server has the named extension (e.g. "MIT-SHM").
    bool eklenti_var_mi(const char* ad) const;

  private:
    Display* ekran_ = nullptr;
    // Heap-allocated so the exit handler's pointer stays valid.
    std::unique_ptr<std::atomic<bool>> koptu_ = std::make_unique<std::atomic<bool>>(false);
};

// Catches the protocol errors of the requests made on this thread while it
// lives, instead of Xlib's default of ending the process. Nested traps
// catch their own errors. Not copyable; lives on one thread.
class HataTuzagi {
  public:
    explicit HataTuzagi(Display* ekran);
    ~HataTuzagi();
    HataTuzagi(const HataTuzagi&) = delete;
    HataTuzagi& operator=(const HataTuzagi&) = delete;

    // Waits until the server has handled every request sent so far and
    // returns the first error code caught (0 when none).
    int bitir();

    // Called by the process-wide error handler with an error's connection and
    // code; true when a trap on this thread took it. Not for other callers.
    static bool kaydet(Display* ekran, int kod);

  private:
    Display* ekran_;
    int kod_ = 0;
    HataTuzagi* onceki_;
};

}  // namespace platform::x11
