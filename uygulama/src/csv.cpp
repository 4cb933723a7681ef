#include "csv.h"

#include <cstdint>
#include <span>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"

namespace movra_connect::csv {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

bool satir_sonu_mu(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

Okuyucu::Okuyucu(std::string_view metin, char ayirici) : metin_(metin), ayirici_(ayirici) {
    if (metin_.starts_with(bom)) i_ = bom.size();
}

bool Okuyucu::sonraki(std::vector<std::string>& hucreler) {
    hucreler.clear();
    // Blank lines are no records.
    while (i_ < metin_.size() && satir_sonu_mu(metin_[i_])) ++i_;
    if (i_ >= metin_.size()) return false;
    try {
        for (;;) {
            hucreler.emplace_back();
            hucre_oku(hucreler.back());
            if (i_ < metin_.size() && metin_[i_] == ayirici_) {
                ++i_;
                continue;
            }
            break;  // a line break (left for the next call to skip) or the end
        }
    } catch (...) {
        i_ = metin_.size();
        throw;
    }
    for (std::size_t k = 0; k < hucreler.size(); ++k) {
        const auto& h = hucreler[k];
        std::span<const uint8_t> baytlar(reinterpret_cast<const uint8_t*>(h.data()), h.size());
        if (!cekirdek::mesaj::utf8_gecerli_mi(baytlar)) {
            i_ = metin_.size();
            throw cekirdek::Hata(std::to_string(k + 1) + ". hücre geçerli UTF-8 değil");
        }
    }
    return true;
}

void Okuyucu::hucre_oku(std::string& hucre) {
    if (i_ < metin_.size() && metin_[i_] == '"') {
        ++i_;
        for (;;) {
            auto kapanis = metin_.find('"', i_);
            if (kapanis == std::string_view::npos)
                throw cekirdek::Hata("tırnak kapanmadan dosya bitti");
            hucre.append(metin_.substr(i_, kapanis - i_));
            i_ = kapanis + 1;
            if (i_ < metin_.size() && metin_[i_] == '"') {
                hucre += '"';
                ++i_;
                continue;
            }
            break;
        }
        // Text after the closing quotation mark belongs to the same cell, as
        // it stands.
    }
    // An unquoted cell (or the rest after a quoted part) runs to the
    // delimiter or the line's end; quotation marks in it are plain text.
    std::size_t bas = i_;
    while (i_ < metin_.size() && metin_[i_] != ayirici_ && !satir_sonu_mu(metin_[i_])) ++i_;
    hucre.append(metin_.substr(bas, i_ - bas));
}

}  // namespace movra_connect::csv
