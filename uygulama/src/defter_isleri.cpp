/*
 * Builds the address book's jobs as closures that own their arguments and do nothing until they
 * are run on a store. A job that changes something either edits `depo` and writes it, or calls a
 * store method that writes by itself; then it reads the file back, so the returned view shows what
 * was really stored. is_calistir turns a failure into text, and defter_isi adds the thread and the
 * lock around it.
 */
#include "defter_isleri.h"

#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"

namespace movra_connect::defter {

namespace {

// Whether a record's address is the target as the user typed it.
bool adres_eslesir_mi(std::string_view adres, std::string_view hedef,
                      const std::optional<uint32_t>& hedef_numara) {
    // The text comparison comes first and covers host names; the number comparison covers one
    // computer number typed in two ways. `hedef_numara` must be tested before comparing, since two
    // addresses that are not numbers both give none, and none equals none.
    if (ascii_esit_mi(bosluk_kirp(adres), bosluk_kirp(hedef))) return true;
    return hedef_numara && cekirdek::kimlik::numara_coz(adres) == hedef_numara;
}

// For the jobs that edit `depo` directly. kayit_kaydet and toplu_ekle write by themselves, so the
// jobs using them call only yeniden_yukle.
Defter yaz_ve_yukle(Istemci& istemci) {
    istemci.yaz();
    return yeniden_yukle(istemci);
}

}  // namespace

// Only cekirdek::Hata becomes an answer. Any other exception passes through, and on the thread of
// defter_isi it would end the process, so a job must report its failures as Hata.
IsSonucu is_calistir(Istemci& istemci, const Is& is) {
    try {
        return is(istemci);
    } catch (const cekirdek::Hata& h) {
        return std::string(h.what());
    }
}

Defter yeniden_yukle(Istemci& istemci) {
    istemci.depo = istemci.oku();
    return istemci.ac();
}

Is yukleme_isi() {
    return [](Istemci& istemci) { return yeniden_yukle(istemci); };
}

// An id that is not found changes nothing, but the store is still written and reloaded, so the
// caller gets a current view either way.
Is kayit_silme_isi(std::string id) {
    return [id = std::move(id)](Istemci& istemci) {
        for (auto& k : istemci.depo.kayitlar)
            if (k.id == id) {
                k.silindi = true;
                k.degisti = istemci.saat();
                k.icerik.sifre.reset();  // a deleted record keeps no secret
                break;
            }
        return yaz_ve_yukle(istemci);
    };
}

Is sube_silme_isi(std::string id) {
    return [id = std::move(id)](Istemci& istemci) {
        // The time is taken once, so the group and the records it releases carry the same change
        // time. Records already deleted are released and stamped as well.
        const uint64_t an = istemci.saat();
        for (auto& g : istemci.depo.gruplar)
            if (g.id == id) {
                g.silindi = true;
                g.degisti = an;
                break;
            }
        // Its records stay, outside any group.
        for (auto& k : istemci.depo.kayitlar)
            if (k.grup == id) {
                k.grup.reset();
                k.degisti = an;
            }
        return yaz_ve_yukle(istemci);
    };
}

Is sifre_kaydetme_isi(std::string hedef, std::string ad, std::string sifre) {
    return [hedef = std::move(hedef), ad = std::move(ad),
            sifre = std::move(sifre)](Istemci& istemci) {
        // Searching the view instead of `depo` leaves deleted records out. The view is a copy, so
        // `k` stays valid while kayit_kaydet changes the store.
        const Defter gorunum = istemci.ac();
        const auto numara = cekirdek::kimlik::numara_coz(hedef);
        for (const auto& k : gorunum.kayitlar) {
            if (k.icerik.tur != Tur::Quorvel || !adres_eslesir_mi(k.icerik.adres, hedef, numara))
                continue;
            // kayit_kaydet takes a whole content, so the record's own is copied and only the
            // password replaced; passing `k.grup` keeps it in its group. The return after the
            // first match leaves other records with the same address as they are.
            KayitIcerik icerik = k.icerik;
            icerik.sifre = sifre;
            istemci.kayit_kaydet(k.id, k.grup, icerik);
            return yeniden_yukle(istemci);
        }
        KayitIcerik icerik;
        icerik.tur = Tur::Quorvel;
        const std::string_view kirpik_ad = bosluk_kirp(ad);
        icerik.ad = kirpik_ad.empty() ? hedef : std::string(kirpik_ad);
        icerik.adres = bosluk_kirp(hedef);
        icerik.sifre = sifre;
        istemci.kayit_kaydet(std::nullopt, std::nullopt, icerik);
        return yeniden_yukle(istemci);
    };
}

Is kayit_kaydetme_isi(std::optional<std::string> id, std::optional<std::string> grup,
                      KayitIcerik icerik) {
    return
        [id = std::move(id), grup = std::move(grup), icerik = std::move(icerik)](Istemci& istemci) {
            istemci.kayit_kaydet(id, grup, icerik);
            return yeniden_yukle(istemci);
        };
}

Is csv_isi(std::vector<CsvSatiri> satirlar) {
    // The job runs once; its rows move into the store.
    return [satirlar = std::move(satirlar)](Istemci& istemci) mutable {
        istemci.toplu_ekle(std::move(satirlar));
        return yeniden_yukle(istemci);
    };
}

Is sube_isi(std::string ad, std::optional<std::string> id) {
    return [ad = std::move(ad), id = std::move(id)](Istemci& istemci) {
        const std::string_view kirpik = bosluk_kirp(ad);
        if (kirpik.empty()) throw cekirdek::Hata(std::string(bos_sube_metni));
        const uint64_t an = istemci.saat();
        DepoGrup* mevcut = nullptr;
        // Without an id, or with one that is unknown or deleted, `mevcut` stays null and a group
        // is added under a fresh id. The pointer goes into the vector, which grows only in the
        // branch where it is null.
        if (id)
            for (auto& g : istemci.depo.gruplar)
                if (g.id == *id && !g.silindi) {
                    mevcut = &g;
                    break;
                }
        if (mevcut) {
            mevcut->ad = kirpik;
            mevcut->degisti = an;
        } else {
            istemci.depo.gruplar.push_back({yeni_id(), std::string(kirpik), an, false});
        }
        return yaz_ve_yukle(istemci);
    };
}

Is etiket_listesi_isi(std::vector<Etiket> etiketler) {
    return [etiketler = std::move(etiketler)](Istemci& istemci) {
        // The list is replaced whole and has one change time, as tags carry none of their own. The
        // tag names inside the records are not touched.
        istemci.depo.etiketler = etiketler;
        istemci.depo.etiket_degisti = istemci.saat();
        return yaz_ve_yukle(istemci);
    };
}

bool defter_isi(const std::shared_ptr<OrtakIstemci>& istemci, Is is, Teslim teslim) {
    if (!istemci) return false;
    // The captured pointer keeps the store and its mutex alive until the thread ends, even if the
    // window has let go of them. The lock is still held while `teslim` runs, so the sink must not
    // take the same mutex or it would wait for itself.
    std::thread([istemci, is = std::move(is), teslim = std::move(teslim)] {
        std::lock_guard kilit(istemci->kilit);
        teslim(is_calistir(istemci->istemci, is));
    }).detach();
    return true;
}

}  // namespace movra_connect::defter
