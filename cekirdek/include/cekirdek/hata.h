// The core library's one error type: a single Turkish message, no chain.
#pragma once

#include <stdexcept>
#include <string>

namespace cekirdek {

// Every failure in the core is thrown as a Hata. Exceptions travel through
// coroutines unchanged, so async and blocking code report errors alike.
// System, network and codec failures keep their own text.
class Hata : public std::runtime_error {
public:
    explicit Hata(const std::string& mesaj) : std::runtime_error(mesaj) {}
    explicit Hata(const char* mesaj) : std::runtime_error(mesaj) {}

    std::string mesaj() const { return what(); }
};

}  // namespace cekirdek
