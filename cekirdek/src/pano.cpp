/*
 * Hashes clipboard content and decides whether a copied file list is news or only repeats files
 * already recorded as received. Each list is resolved and sorted before it is compared, so the
 * spelling and order of paths do not count as a change. Both DosyaIzleyici methods replace the
 * remembered list, and geldi also fills the set of received paths that degisti consults.
 */
#include "cekirdek/pano.h"

#include <stdlib.h>

#include <algorithm>

#include "cekirdek/dosya.h"

namespace cekirdek::pano {

namespace fs = std::filesystem;

Ozet ozet(const PanoIcerik& icerik) {
    dosya::Sha256 h;
    if (const auto* m = std::get_if<Metin>(&icerik)) {
        // The tag byte is hashed first, so a text and an image with identical bytes still get
        // different digests.
        const uint8_t isaret = 'm';
        h.ekle(std::span(&isaret, 1));
        h.ekle(std::span(reinterpret_cast<const uint8_t*>(m->metin.data()), m->metin.size()));
    } else {
        const auto& r = std::get<Resim>(icerik);
        const uint8_t isaret = 'r';
        h.ekle(std::span(&isaret, 1));
        h.ekle(r.png);
    }
    return h.bitir();
}

namespace {

// Rebuilds a path that cannot be resolved from its components.
fs::path yeniden_kur(const fs::path& yol) {
    // Works on the text alone, so ".." stays: "/a//./b/" becomes "/a/b" and "./x/./y" becomes
    // "./x/y".
    const std::string& s = yol.native();
    bool mutlak = !s.empty() && s.front() == '/';
    std::vector<std::string> parcalar;
    std::size_t i = 0;
    bool ilk = true;
    while (i <= s.size()) {
        std::size_t son = s.find('/', i);
        if (son == std::string::npos) son = s.size();
        std::string parca = s.substr(i, son - i);
        if (!parca.empty()) {
            // "." survives only as the first component of a relative path.
            if (parca != "." || (ilk && !mutlak)) parcalar.push_back(parca);
            ilk = false;
        }
        i = son + 1;
    }
    std::string sonuc = mutlak ? "/" : "";
    for (std::size_t k = 0; k < parcalar.size(); ++k) {
        if (k > 0) sonuc += '/';
        sonuc += parcalar[k];
    }
    return fs::path(sonuc);
}

fs::path gercek_yol(const fs::path& yol) {
    char* cozulen = ::realpath(yol.c_str(), nullptr);
    // realpath fails for a path that does not exist, among other cases; the rebuilt text still
    // gives a comparable form.
    if (cozulen == nullptr) return yeniden_kur(yol);
    fs::path sonuc(cozulen);
    ::free(cozulen);
    return sonuc;
}

std::vector<fs::path> sirali_gercek(const std::vector<fs::path>& yollar) {
    std::vector<fs::path> r = gercek_yollar(yollar);
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace

std::vector<fs::path> gercek_yollar(const std::vector<fs::path>& yollar) {
    std::vector<fs::path> sonuc;
    sonuc.reserve(yollar.size());
    for (const auto& y : yollar) sonuc.push_back(gercek_yol(y));
    return sonuc;
}

void DosyaIzleyici::geldi(const std::vector<fs::path>& yollar) {
    std::vector<fs::path> r = sirali_gercek(yollar);
    for (const auto& y : r) gelenler_.insert(y.native());
    son_liste_ = std::move(r);
}

bool DosyaIzleyici::degisti(const std::vector<fs::path>& yollar) {
    std::vector<fs::path> r = sirali_gercek(yollar);
    bool onceki_var = son_liste_.has_value();
    bool farkli = !onceki_var || *son_liste_ != r;
    // One path outside the received set is enough: with /a received, the list /a, /b counts as new
    // but /a alone does not.
    bool yeni_var = gelenler_.empty() || std::any_of(r.begin(), r.end(), [&](const fs::path& y) {
                        return !gelenler_.contains(y.native());
                    });
    // The first list seen only sets the baseline. An empty list is never reported but is still
    // stored, so copying the earlier files again afterwards counts as a change.
    bool cevap = onceki_var && farkli && !yollar.empty() && yeni_var;
    son_liste_ = std::move(r);
    return cevap;
}

}  // namespace cekirdek::pano
