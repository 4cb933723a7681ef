// What each command of the dispatcher accepts: its usage text, the flags it
// knows, and the check that runs before the command does. "--help" or "-h"
// prints the command's usage and starts nothing; a flag the command does not
// know is an error, so that a mistyped or unknown option never starts a host
// or a session with settings the user did not ask for.
#pragma once

#include <optional>
#include <string_view>

#include "arg.h"

namespace movra_connect::kullanim {

// The usage of the command named by the first argument, when the list asks
// for help: "--help" or "-h" anywhere after the command word, except as the
// value of a flag that takes one (and, for commands whose second argument
// is a target or a path taken as it is, except in that place unless it is
// the help flag itself). Nothing otherwise, and nothing for a first argument
// that is no command word.
std::optional<std::string_view> yardim(const Argumanlar& argumanlar);

// Throws cekirdek::Hata("bilinmeyen seçenek: {flag} (yardım: movra-connect
// {command} --help)") for the first argument that looks like a flag (begins
// with "-", longer than "-") but is none of the command's, for the commands
// whose flags are a closed set (host, sina, baglan, kodlayici-sina). The
// address-book command ignores other arguments, as its listing always did.
void bilinmeyen_bayrak_denetle(const Argumanlar& argumanlar);

}  // namespace movra_connect::kullanim
