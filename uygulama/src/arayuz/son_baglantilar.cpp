/*
 * Keeps the list of recent connections and moves it between memory and its JSON file. girdi_oku
 * reads one entry, son_baglantilar_oku collects the entries, and the load and save functions add
 * the file access around them. Reading throws on bad input, which loading turns into a reason
 * beside an empty list; saving lets exceptions pass to its caller. Whether an entry reconnects
 * through a stored record or a bare target is decided only at the moment of reconnecting.
 */
#include "arayuz/son_baglantilar.h"

#include <algorithm>

#include "arayuz/mod.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "sistem.h"

namespace movra_connect::arayuz {

namespace {

SonBaglanti girdi_oku(json::Okuyucu& o) {
    o.nesne_ac("struct SonBaglanti");
    std::optional<std::string> hedef, ad;
    std::optional<uint64_t> zaman;
    std::optional<uint32_t> numara;
    std::optional<defter::Tur> tur;
    // "numara" may be null, which leaves the optional empty, so a repeat of it cannot be told by
    // has_value() as for the other keys.
    bool numara_goruldu = false;
    std::string anahtar;
    auto bir_kez = [&](bool goruldu, std::string_view ad_) {
        if (goruldu) o.yinelenen_alan(ad_);
    };
    while (o.anahtar(anahtar)) {
        if (anahtar == "hedef") {
            bir_kez(hedef.has_value(), "hedef");
            hedef = o.metin("a string");
        } else if (anahtar == "ad") {
            bir_kez(ad.has_value(), "ad");
            ad = o.metin("a string");
        } else if (anahtar == "numara") {
            bir_kez(numara_goruldu, "numara");
            numara_goruldu = true;
            if (!o.bos_ise_al()) numara = static_cast<uint32_t>(o.tamsayi(UINT32_MAX, "u32"));
        } else if (anahtar == "zaman") {
            bir_kez(zaman.has_value(), "zaman");
            zaman = o.tamsayi(UINT64_MAX, "u64");
        } else if (anahtar == "tur") {
            bir_kez(tur.has_value(), "tur");
            tur = defter::tur_oku(o);
        } else {
            o.atla();
        }
    }
    if (!hedef) o.eksik_alan("hedef");
    if (!ad) o.eksik_alan("ad");
    if (!zaman) o.eksik_alan("zaman");
    // The dereferences need eksik_alan to have thrown for a missing required key.
    return {std::move(*hedef), std::move(*ad), numara, *zaman, tur.value_or(defter::Tur::Quorvel)};
}

}  // namespace

std::string son_baglantilar_yaz(const std::vector<SonBaglanti>& liste) {
    json::Yazici y(2);
    y.dizi_ac();
    for (const auto& g : liste) {
        y.nesne_ac();
        y.metin_alani("hedef", g.hedef);
        y.metin_alani("ad", g.ad);
        y.anahtar("numara");
        if (g.numara)
            y.tamsayi(*g.numara);
        else
            y.bos();
        y.tamsayi_alani("zaman", g.zaman);
        y.metin_alani("tur", defter::tur_adi(g.tur));
        y.nesne_kapat();
    }
    y.dizi_kapat();
    return y.al();
}

std::vector<SonBaglanti> son_baglantilar_oku(std::string_view metin) {
    json::Okuyucu o(metin);
    std::vector<SonBaglanti> liste;
    o.dizi_ac("a sequence");
    while (o.dizi_devam()) liste.push_back(girdi_oku(o));
    o.bitir();
    return liste;
}

void son_listeye_ekle(std::vector<SonBaglanti>& liste, SonBaglanti yeni) {
    std::erase_if(liste, [&](const SonBaglanti& s) {
        // Without the test on the new number, an entry with none would equal every other entry
        // that has none and clear them from the list.
        return s.hedef == yeni.hedef || (yeni.numara && s.numara == yeni.numara);
    });
    // `yeni` may be moved from only now, because the comparison above reads its fields. A list of
    // twelve with no match grows to 13 here and then loses its last entry.
    liste.insert(liste.begin(), std::move(yeni));
    if (liste.size() > son_baglanti_siniri) liste.resize(son_baglanti_siniri);
}

SonDosyasi son_baglantilar_yukle(const std::filesystem::path& klasor) {
    try {
        auto baytlar = sistem::dosya_oku(klasor / son_baglantilar_dosyasi);
        if (!baytlar) return {};
        std::string_view metin(reinterpret_cast<const char*>(baytlar->data()), baytlar->size());
        return {son_baglantilar_oku(metin), std::nullopt};
    } catch (const std::exception& e) {
        return {{}, e.what()};
    }
}

void son_baglantilari_kaydet(const std::filesystem::path& klasor,
                             const std::vector<SonBaglanti>& liste) {
    sistem::atomik_yaz(klasor / son_baglantilar_dosyasi, son_baglantilar_yaz(liste));
}

namespace gorunumler {

void son_baglan(const Arayuz& arayuz, const SonBaglanti& son, std::vector<Eylem>& eylemler) {
    if (arayuz.defter) {
        // An entry holds no record id, so the book is searched by address and kind: a record
        // renamed since is still found, while a deleted one falls to the target below.
        for (const auto& k : arayuz.defter->kayitlar)
            if (k.icerik.adres == son.hedef && k.icerik.tur == son.tur) {
                eylemler.push_back({Eylem::KaydaBaglan{k.id}});
                return;
            }
    }
    eylemler.push_back({Eylem::HedefeBaglan{son.hedef, son.ad}});
}

}  // namespace gorunumler

}  // namespace movra_connect::arayuz
