// The program's name, version and build number.
#pragma once

#include <cstdint>
#include <string>

namespace movra_connect {

inline constexpr const char* program_adi = "movra-connect";
inline constexpr const char* surum = "0.1.0";
inline constexpr uint64_t derleme_numarasi = 1795691885;

// "movra-connect 0.1.0 (1795691885)", the answer to --version.
std::string surum_metni();

}  // namespace movra_connect
