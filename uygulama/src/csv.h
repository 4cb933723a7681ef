// A small CSV reader for files people export from spreadsheets: one chosen
// delimiter, cells optionally enclosed in double quotation marks (two in a
// row stand for one), records ending at LF, CR or CRLF, blank lines skipped,
// any number of cells per record, no escape or comment character. A UTF-8
// byte-order mark at the very start is skipped once.
//
// Cells come back unquoted but untrimmed. One reader belongs to one thread
// and borrows the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace movra_connect::csv {

class Okuyucu {
  public:
    Okuyucu(std::string_view metin, char ayirici);

    // Reads the next record into `hucreler` (replacing its content); false
    // at the end of the text. Throws cekirdek::Hata for a record that cannot
    // be read: a quoted cell still open at the end of the text ("tırnak
    // kapanmadan dosya bitti"), or a cell that is not UTF-8 ("{n}. hücre
    // geçerli UTF-8 değil"). After a fault the reader is at the end.
    bool sonraki(std::vector<std::string>& hucreler);

  private:
    void hucre_oku(std::string& hucre);

    std::string_view metin_;
    char ayirici_;
    std::size_t i_ = 0;
};

}  // namespace movra_connect::csv
