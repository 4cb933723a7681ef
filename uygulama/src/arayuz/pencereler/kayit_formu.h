// The record form's pieces: the kind cards, the field grid with the branch
// chooser, the tag row, and the whole record-form body.
//
// Drawing thread only, inside the modal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arayuz/pencereler/pencereler.h"
#include "arayuz/tema.h"

namespace movra_connect::arayuz::pencereler {

// Three cards, recorded as "tur/0".."tur/2": a click on another kind sets
// it and its port text; a click on the chosen card changes nothing.
void tur_kartlari(Baglam& b, const Palet& p, KayitForm& form);

// The two-column grid "kayit-alanlar": name and branch ("kayit-sube", its
// entries recorded as "kayit-sube/0" for "Şubesiz" and "kayit-sube/<n>" for
// the n-th branch), address and (RDP, SSH) port.
void alan_izgarasi(Baglam& b, const Palet& p, KayitForm& form, const defter::Defter& defter,
                   const std::string& sube_adi);

// The record's tag chips "{}  ×" (a click removes; the last click of the
// frame wins), the book's other tags "+ {}" (a click adds) and the
// "Yeni etiket…" box (Enter adds the trimmed text).
void etiket_satiri(Baglam& b, const Palet& p, std::vector<std::string>& etiketler,
                   std::string& yeni_etiket, const std::vector<defter::Etiket>& defter_etiketleri);

// The colour of a record's tag: the book's first tag with that name,
// ASCII case ignored; grey when none.
defter::Renk etiket_rengi(std::string_view ad,
                          const std::vector<defter::Etiket>& defter_etiketleri);

// The record-form body; "Kaydet" hands the converted record to an
// address-book job and sets the form busy.
void kayit_formu(Baglam& b, const Palet& p, KayitForm& form,
                 const std::optional<defter::Defter>& defter, bool& kapat, Islemler& islemler);

}  // namespace movra_connect::arayuz::pencereler
