// Reads values for a fuzz target's builder from the front of its input;
// past the end every value is zero, so any input builds something.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

class Girdi {
  public:
    explicit Girdi(std::span<const uint8_t> b) : b_(b) {}
    uint8_t bayt() { return b_.empty() ? 0 : al1(); }
    uint16_t u16() { return static_cast<uint16_t>(bayt() | bayt() << 8); }
    uint32_t aralik(uint32_t en_az, uint32_t en_cok) {
        const uint32_t v = u16();
        return en_az + v % (en_cok - en_az + 1);
    }
    std::span<const uint8_t> parca(std::size_t n) {
        n = std::min(n, b_.size());
        auto p = b_.first(n);
        b_ = b_.subspan(n);
        return p;
    }
    bool bitti_mi() const { return b_.empty(); }

  private:
    uint8_t al1() {
        const uint8_t v = b_[0];
        b_ = b_.subspan(1);
        return v;
    }
    std::span<const uint8_t> b_;
};

}  // namespace fuzz
