// The system file picker of the viewer: zenity, started with an argument
// vector (no shell) on a thread of its own so that the window keeps
// drawing while the user picks. One picker at a time.
//
// Owned by the viewer's event loop on the main thread; `uyandir` is called
// on the picker's thread when a result is ready.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace movra_connect::goruntuleyici {

// What the picker gave: the chosen files (empty when the user cancelled),
// or a text saying why no picker could be shown.
struct Secim {
    std::string klasor;  // the remote folder the picker was opened for
    std::variant<std::vector<std::filesystem::path>, std::string> sonuc;
};

// The picker's program and its arguments for several files under `baslik`.
// Names are separated by a line feed in its output.
std::vector<std::string> secici_argumanlari(std::string_view program, std::string_view baslik);

// Splits the picker's output into paths: one per line, empty lines and a
// trailing line feed dropped.
std::vector<std::filesystem::path> secim_coz(std::string_view cikti);

class DosyaSecici {
  public:
    // `program` is looked up on PATH ("zenity" in the product).
    DosyaSecici(std::function<void()> uyandir, std::string program = "zenity");
    // Ends a picker still open (the process this object started) and waits
    // for its thread.
    ~DosyaSecici();
    DosyaSecici(const DosyaSecici&) = delete;
    DosyaSecici& operator=(const DosyaSecici&) = delete;

    // Opens the picker for an upload into `klasor`. False (and nothing
    // happens) while another picker is open.
    bool ac(std::string baslik, std::string klasor);

    // The result of the last picker, once; nothing while it is open.
    std::optional<Secim> al();

  private:
    void calistir(std::string baslik, std::string klasor);

    std::function<void()> uyandir_;
    std::string program_;
    std::thread is_;
    std::atomic<bool> acik_{false};
    std::mutex kilit_;  // guards the members below
    pid_t pid_ = -1;    // the running picker, -1 when none
    bool bitiyor_ = false;
    std::optional<Secim> sonuc_;
};

}  // namespace movra_connect::goruntuleyici
