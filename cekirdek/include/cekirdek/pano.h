// What clipboard synchronisation moves, and the state that keeps it from
// echoing content back to where it came from.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "cekirdek/kayitlar.h"  // PanoIcerik, Metin, Resim

namespace cekirdek::pano {

using Ozet = std::array<uint8_t, 32>;

// SHA-256 over a marker byte ('m' for text, 'r' for an image) and the
// content's bytes, nothing else.
Ozet ozet(const PanoIcerik& icerik);

// Files on (or for) the clipboard.
struct Dosyalar {
    std::vector<std::filesystem::path> yollar;
    bool operator==(const Dosyalar&) const = default;
};

// A clipboard event between a session and its clipboard loop; never encoded.
using PanoOlayi = std::variant<Metin, Resim, Dosyalar>;

// The real path of each input path, in input order. A path that cannot be
// resolved (gone, no access) is rebuilt from its components instead: repeated
// separators collapse, a trailing one goes, "." goes except at the start of a
// relative path, ".." stays. Never fails.
std::vector<std::filesystem::path> gercek_yollar(const std::vector<std::filesystem::path>& yollar);

// Tells file lists the local user copied from lists written for the peer.
// Owned and used by the clipboard thread only.
class DosyaIzleyici {
  public:
    // Records a list the loop has just written on behalf of the peer.
    void geldi(const std::vector<std::filesystem::path>& yollar);

    // Whether a list just read from the clipboard is a new local copy to
    // offer the peer. The first list a watcher sees is only a baseline.
    bool degisti(const std::vector<std::filesystem::path>& yollar);

    const std::optional<std::vector<std::filesystem::path>>& son_liste() const {
        return son_liste_;
    }

  private:
    std::optional<std::vector<std::filesystem::path>> son_liste_;
    std::unordered_set<std::string> gelenler_;
};

// The system clipboard. Made on the clipboard thread and used only there;
// no operation reports an error (a failed read is an absent value, a failed
// write is dropped).
class PanoErisim {
  public:
    virtual ~PanoErisim() = default;
    // The text or image the clipboard offers now, or nothing.
    virtual std::optional<PanoIcerik> oku() = 0;
    // Puts text, or the image decoded from PNG bytes, on the clipboard.
    virtual void yaz(const PanoIcerik& icerik) = 0;
    // The files on the clipboard now; empty when there are none.
    virtual std::vector<std::filesystem::path> dosyalar() = 0;
    // Puts a list of files on the clipboard.
    virtual void dosyalari_yaz(const std::vector<std::filesystem::path>& yollar) = 0;
};

// How a session obtains its clipboard: called once, on the clipboard thread;
// nothing means there is no usable clipboard.
using PanoKurucu = std::shared_ptr<std::function<std::unique_ptr<PanoErisim>()>>;

}  // namespace cekirdek::pano
