// The CSV import dialog's file row and the file picker behind it.
//
// Drawing thread only; the picker blocks that thread while it is open, as
// a modal file dialog does.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arayuz/pencereler/pencereler.h"
#include "arayuz/tema.h"

namespace movra_connect::arayuz::pencereler {

// The system's file-open dialog, replaceable for tests.
class DosyaSecici {
  public:
    virtual ~DosyaSecici() = default;
    // Blocks until the user chooses a file (its path) or cancels (none).
    // Throws cekirdek::Hata with the text to show when no dialog can be run.
    virtual std::optional<std::filesystem::path> sec() = 0;
};

// zenity's file selection, started with an argument vector (no shell), one
// filter "CSV" for *.csv and *.txt.
class ZenitySecici : public DosyaSecici {
  public:
    // `program`: the executable to run, found on PATH.
    explicit ZenitySecici(std::string program = "zenity") : program_(std::move(program)) {}
    std::optional<std::filesystem::path> sec() override;
    // The argument vector it runs.
    std::vector<std::string> argumanlar() const;

  private:
    std::string program_;
};

// "Dosya seç…" and the chosen file's name: a chosen file replaces the whole
// form with `CsvForm::dosyadan` of it; cancelling changes nothing; a picker
// that cannot run puts its text into the form's error line.
void dosya_satiri(Baglam& b, const Palet& p, CsvForm& form, DosyaSecici& secici);

// A preview line: "QV · ad · adres" and "· şube" when the row has one.
std::string onizleme_satiri(const defter::CsvSatiri& satir);

}  // namespace movra_connect::arayuz::pencereler
