// What the macOS permission queries become on X11: there is nothing to ask
// the user for, only whether the X server answers and has the extensions the
// capturer and the input applier need.
#pragma once

#include <string>

namespace platform {

// Whether screen capture can work on `ekran_adi` (empty: $DISPLAY): the server
// answers and has MIT-SHM, DAMAGE and XFIXES. Connects briefly; never throws.
bool yakalama_izni_var_mi(const std::string& ekran_adi = {});

// Whether input can be injected on `ekran_adi` (empty: $DISPLAY): the server
// answers and has XTEST. Connects briefly; never throws.
bool girdi_izni_var_mi(const std::string& ekran_adi = {});

}  // namespace platform
