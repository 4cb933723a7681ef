// An environment variable set (even to the empty text) or removed for one
// scope; its earlier value, or its absence, comes back at the end. Not for
// tests whose threads read the environment meanwhile.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace movra_connect::sinama {

class OrtamDegiskeni {
  public:
    // With no value the variable is removed.
    OrtamDegiskeni(std::string ad, std::optional<std::string> deger) : ad_(std::move(ad)) {
        if (const char* eski = ::getenv(ad_.c_str())) eski_ = eski;
        koy(deger);
    }
    ~OrtamDegiskeni() { koy(eski_); }
    OrtamDegiskeni(const OrtamDegiskeni&) = delete;
    OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;

  private:
    void koy(const std::optional<std::string>& deger) const {
        if (deger)
            ::setenv(ad_.c_str(), deger->c_str(), 1);
        else
            ::unsetenv(ad_.c_str());
    }

    std::string ad_;
    std::optional<std::string> eski_;
};

}  // namespace movra_connect::sinama
