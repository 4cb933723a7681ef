// User text as ICU sees it: the bridge between UTF-8 strings and ICU's
// strings, and the trimming by Unicode white space that names and targets
// get. For the modules that count, cut, trim or change the case of text by
// characters rather than bytes. Plain functions without state; safe from
// any thread.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace movra_connect::metin {

// The UTF-8 text as an ICU string; an ill-formed sequence becomes U+FFFD.
icu::UnicodeString unicode(std::string_view utf8);

// The ICU string back as UTF-8.
std::string utf8(const icu::UnicodeString& u);

// Unicode white space around the text removed (inner white space stays).
icu::UnicodeString kirp(const icu::UnicodeString& u);

}  // namespace movra_connect::metin
