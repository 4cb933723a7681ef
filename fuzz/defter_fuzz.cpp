// The address book's readers on arbitrary bytes: the strict store reader
// either refuses with its text or gives a store that writes back to a fixed
// point; the CSV import either refuses or gives rows with a name and an
// address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cekirdek/hata.h"
#include "defter.h"
#include "defter_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    using namespace movra_connect::defter;
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    try {
        const Depo depo = depo_oku(metin);
        const std::string yazilan = depo_yaz(depo);
        const Depo tekrar = depo_oku(yazilan);
        if (!(tekrar == depo) || depo_yaz(tekrar) != yazilan) std::abort();
    } catch (const cekirdek::Hata&) {
    }
    try {
        for (const auto& [grup, icerik] : csv_oku(metin))
            if (icerik.ad.empty() || icerik.adres.empty()) std::abort();
    } catch (const cekirdek::Hata&) {
    }
    return 0;
}
