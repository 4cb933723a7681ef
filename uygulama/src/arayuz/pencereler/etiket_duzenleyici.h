// The tag palette's colour picker and the tag editor's rows: one row per
// tag (name, colour, "Sil") and the row that adds a tag.
//
// Drawing thread only, inside a dialog body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arayuz/tema.h"
#include "defter.h"

namespace movra_connect::arayuz::pencereler {

// Six swatches in `Renk` order, each an 18 × 18 cell with a dot of radius 7
// in the tag colour of the look; the chosen one carries a ring of radius 9.
// A click chooses at once. Cells are recorded as "<id>/<colour index>".
void renk_sec(Baglam& b, std::string_view id, bool koyu, defter::Renk& renk);

// One tag's row: a name box 160 wide, the colour picker and "Sil", whose
// click puts `sira` into `silinecek`.
void etiket_satiri(Baglam& b, const Palet& p, std::string& ad, defter::Renk& renk, std::size_t sira,
                   std::optional<std::size_t>& silinecek);

// The row that adds a tag: the name box "Yeni etiket", the colour picker and
// "Ekle" (enabled for a name that is not blank), which appends the trimmed
// name with the colour and empties the box; the colour stays.
void yeni_etiket_satiri(Baglam& b, const Palet& p, std::vector<defter::Etiket>& etiketler,
                        std::string& yeni_ad, defter::Renk& yeni_renk);

// Takes the tag at `silinecek` out of the list, when inside it.
void etiket_sil(std::vector<defter::Etiket>& etiketler, std::optional<std::size_t> silinecek);

// The tags "Kaydet" hands over: those whose trimmed name is not empty, names
// as typed.
std::vector<defter::Etiket> kaydedilecek_etiketler(const std::vector<defter::Etiket>& etiketler);

}  // namespace movra_connect::arayuz::pencereler
