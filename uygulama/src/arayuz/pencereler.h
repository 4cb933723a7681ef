// The state of the one modal dialog of the window. Only the variants whose
// payload this build can hold are here; drawing the dialogs belongs to the
// dialog module's frame and bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace movra_connect::arayuz::pencereler {

// The CSV import form: the chosen file as displayable text, the file's text
// (UTF-8, invalid sequences replaced, leading byte-order marks removed) and
// the error line.
struct CsvForm {
    std::string dosya;
    std::string metin;
    std::optional<std::string> hata;
    bool mesgul = false;

    // A form for this file; never fails: a read error becomes `hata` with the
    // system's text.
    static CsvForm dosyadan(const std::filesystem::path& yol);
};

struct KaliciSifre {
    std::string yeni;
    std::string tekrar;
    std::optional<std::string> hata;
    bool bekliyor = false;
};
struct CsvIceAktar {
    CsvForm form;
};
struct NumaraYenile {};
struct GorunenAd {
    std::string ad;
};

using Pencere = std::variant<KaliciSifre, CsvIceAktar, NumaraYenile, GorunenAd>;

// Puts an error text into the dialog's error slot and clears its busy flag,
// for the dialogs that have them; drops the text for the others.
void hata(Pencere& pencere, std::string metin);

// A file's bytes as UTF-8 text: invalid sequences become U+FFFD.
std::string utf8_onar(std::string_view baytlar);

}  // namespace movra_connect::arayuz::pencereler
