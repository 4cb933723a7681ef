/*
 * Connects the dialogs' service interface to the window: most calls pass straight on to the window
 * state, while the permanent password also involves the host handle. That handle may be absent, so
 * the methods using it test it first. The in-memory password is shared and is touched only under
 * its lock.
 */
#include "arayuz/pencereler/islemler.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "arayuz/mod.h"
#include "arayuz/pencereler/csv_formu.h"
#include "sistem.h"

namespace movra_connect::arayuz::pencereler {

namespace {

class PencereIslemleri : public Islemler {
  public:
    explicit PencereIslemleri(Arayuz& a) : a_(a) {}

    void oturum_ac(std::string hedef, std::optional<std::string> ad, std::string sifre,
                   bool kaydet) override {
        a_.oturum_ac(std::move(hedef), std::move(ad), sifre, kaydet);
    }
    bool defter_isi(defter::Is is) override { return a_.defter_isi_baslat(std::move(is)); }
    bool veri_anahtari_var() const override { return sistem::mac_anahtar().has_value(); }
    void numarayi_yenile() override { a_.numarayi_yenile(); }
    void hizmet_kur_kaldir(bool kur) override { a_.hizmet_kur_kaldir(kur); }
    void onay_yanitla(uint64_t id, bool izin) override {
        if (a_.host) a_.host->onay_merkezi->yanitla(id, izin);
    }
    // No value means there is no host, which differs from false, a host without a password.
    std::optional<bool> kalici_sifre_tanimli() const override {
        if (!a_.host) return std::nullopt;
        std::lock_guard k(a_.host->kalici_sifre->kilit);
        return a_.host->kalici_sifre->deger.has_value();
    }
    // The stored copy is written first. If that throws, the value in memory stays as it was, and
    // the two do not drift apart.
    void kalici_sifre_kaydet(const std::optional<std::string>& sifre) override {
        sistem::kalici_sifre_kaydet(sifre);
        // The in-process host checks logins against this very value.
        if (!a_.host) return;
        std::lock_guard k(a_.host->kalici_sifre->kilit);
        a_.host->kalici_sifre->deger = sifre;
    }
    bool boru_var() const override { return a_.host && a_.host->uzak; }
    void boruya_kalici_sifre(std::optional<std::string> sifre) override {
        if (!boru_var()) return;
        auto uzak = *a_.host->uzak;
        uzak.gonder(boru::KaliciSifre{std::move(sifre)});
    }
    // The outer optional is empty without a pipe or before a result. Otherwise it holds the
    // result's error field, itself empty when there is no error.
    std::optional<std::optional<std::string>> boru_yaniti() override {
        if (!boru_var()) return std::nullopt;
        auto sonuc = a_.host->uzak->son_sonuc();
        if (!sonuc) return std::nullopt;
        return sonuc->hata;
    }
    pencereler::DosyaSecici& dosya_secici() override { return secici_; }

  private:
    Arayuz& a_;
    pencereler::ZenitySecici secici_;
};

}  // namespace

std::unique_ptr<Islemler> arayuz_islemleri(Arayuz& a) {
    return std::make_unique<PencereIslemleri>(a);
}

}  // namespace movra_connect::arayuz::pencereler
