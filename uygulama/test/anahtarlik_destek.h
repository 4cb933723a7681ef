// Shell lines that give a test's session bus a fresh, unlocked keyring:
// the daemon makes its login keyring with the password on its standard
// input, and the lines return only once it owns the Secret Service's name.
// A program asking earlier makes the bus start a second daemon, whose new
// keyring is locked and can only be opened through a prompt (which a test
// has no display for).
#pragma once

#include <string>
#include <string_view>

namespace movra_connect::sinama {

inline std::string anahtarlik_betigi(std::string_view parola) {
    return "printf '%s' '" + std::string(parola) +
           "' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 90\n"
           "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
           "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
           "string:org.freedesktop.secrets | grep -q true; do "
           "i=$((i+1)); [ $i -gt 600 ] && exit 91; sleep 0.2; done\n";
}

}  // namespace movra_connect::sinama
