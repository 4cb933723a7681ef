/*
 * Joins the header's constants into one text.
 */
#include "surum.h"

namespace movra_connect {

// Starts from std::string because two char pointers cannot be added.
std::string surum_metni() {
    return std::string(program_adi) + " " + surum + " (" + std::to_string(derleme_numarasi) + ")";
}

}  // namespace movra_connect
