// The `defter` command: lists the address book on standard output, or with
// `--csv <file>` adds the rows of a CSV file to it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "arg.h"
#include "defter.h"

namespace movra_connect {

// Runs the command on the data folder's store; `argumanlar` starts with
// "defter". Throws cekirdek::Hata with the text that the dispatcher prints
// after "Hata: ": "Adres defteri açılamadı", "dosya gerekli", the file's
// reading error, the CSV reader's text, or the store's write error.
void defter_komutu(const Argumanlar& argumanlar);

namespace defter {

// The command's body on a given store (none: it could not be opened),
// printing to `cikti`.
void komut_calistir(const Argumanlar& argumanlar, std::optional<Istemci> istemci,
                    std::ostream& cikti);

// The listing: every live group as "[{ad}] {n} kayıt", then every live
// record as "  {QV|RDP|SSH} {ad} {adres} {grup} {etiketler}", in view order.
std::string liste_metni(const Defter& defter);

// A tag list as the listing writes it: ["a", "b"], with \" \\ \0 \t \r \n
// and \u{hex} for characters that are not printable and combining marks.
std::string etiket_listesi_metni(const std::vector<std::string>& etiketler);

}  // namespace defter

}  // namespace movra_connect
