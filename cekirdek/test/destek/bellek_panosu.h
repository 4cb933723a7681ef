// A host clipboard in memory, shared with the test: what the session reads
// from it, and everything it wrote, text and file lists alike.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cekirdek/pano.h"

namespace pano_sinama {

namespace fs = std::filesystem;
namespace pano = cekirdek::pano;

// SahtePano locks kilit in each call and works on this shared state, so a test must hold kilit too
// when it touches a field while a session runs. A write replaces the current content and is also
// appended to a history.
struct BellekPanosu {
    std::mutex kilit;
    std::optional<pano::PanoIcerik> icerik;
    std::vector<fs::path> dosyalar;
    int okuma = 0;
    std::vector<pano::PanoIcerik> yazilanlar;
    std::vector<std::vector<fs::path>> yazilan_listeler;
};

class SahtePano final : public pano::PanoErisim {
  public:
    explicit SahtePano(std::shared_ptr<BellekPanosu> p) : p_(std::move(p)) {}
    std::optional<pano::PanoIcerik> oku() override {
        std::lock_guard l(p_->kilit);
        // Counts reads of icerik, even when it is empty; dosyalar() leaves the count alone.
        ++p_->okuma;
        return p_->icerik;
    }
    void yaz(const pano::PanoIcerik& i) override {
        std::lock_guard l(p_->kilit);
        p_->icerik = i;
        // Content and file list displace each other, so after a write at most one is set.
        p_->dosyalar.clear();
        p_->yazilanlar.push_back(i);
    }
    std::vector<fs::path> dosyalar() override {
        std::lock_guard l(p_->kilit);
        return p_->dosyalar;
    }
    void dosyalari_yaz(const std::vector<fs::path>& y) override {
        std::lock_guard l(p_->kilit);
        p_->dosyalar = y;
        // Happens for an empty y too, which leaves the clipboard with nothing.
        p_->icerik.reset();
        p_->yazilan_listeler.push_back(y);
    }

  private:
    std::shared_ptr<BellekPanosu> p_;
};

}  // namespace pano_sinama
