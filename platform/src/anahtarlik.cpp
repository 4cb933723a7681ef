#include "platform/anahtarlik.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "cekirdek/hata.h"

namespace platform::anahtarlik {

namespace {

// Items are matched by their two attributes alone, whatever schema name
// another program stored them under.
const SecretSchema* sema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "tr.movra.Zoredez.GenelSifre";
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

struct HataSil {
    void operator()(GError* e) const { g_error_free(e); }
};
using HataPtr = std::unique_ptr<GError, HataSil>;

// The secret is wiped before it is freed.
struct SifreSil {
    void operator()(gchar* s) const { secret_password_free(s); }
};
using SifrePtr = std::unique_ptr<gchar, SifreSil>;

// The session bus the keychain lives on: the address the session gave, or
// the per-user socket systemd makes. Without either, GIO would start a bus
// of its own for the X display (dbus-launch), whose keychain never answers
// and blocks the caller; no bus means no keychain instead.
bool oturum_yolu_var_mi() {
    const char* adres = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (adres && *adres) return true;
    const char* klasor = std::getenv("XDG_RUNTIME_DIR");
    if (!klasor || *klasor != '/') return false;
    struct stat st {};
    const std::string yuva = std::string(klasor) + "/bus";
    return ::stat(yuva.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

constexpr const char* yol_yok_metni = "oturum veri yolu (D-Bus) bulunamadı";

}  // namespace

Okuma oku(std::string_view servis, std::string_view hesap) {
    if (!oturum_yolu_var_mi()) return {.durum = Okuma::Durum::hata, .hata = yol_yok_metni};
    const std::string s(servis), h(hesap);
    GError* ham = nullptr;
    SifrePtr deger(secret_password_lookup_sync(sema(), nullptr, &ham, "service", s.c_str(),
                                               "account", h.c_str(), nullptr));
    HataPtr hata(ham);
    if (hata) return {.durum = Okuma::Durum::hata, .hata = hata->message};
    if (!deger) return {.durum = Okuma::Durum::yok};
    return {.durum = Okuma::Durum::bulundu, .deger = deger.get()};
}

void yaz(std::string_view servis, std::string_view hesap, std::string_view deger) {
    if (!oturum_yolu_var_mi()) throw cekirdek::Hata(yol_yok_metni);
    const std::string s(servis), h(hesap), d(deger);
    const std::string etiket = s + " (" + h + ")";
    GError* ham = nullptr;
    const gboolean tamam = secret_password_store_sync(
        sema(), SECRET_COLLECTION_DEFAULT, etiket.c_str(), d.c_str(), nullptr, &ham, "service",
        s.c_str(), "account", h.c_str(), nullptr);
    HataPtr hata(ham);
    if (hata) throw cekirdek::Hata(hata->message);
    if (!tamam) throw cekirdek::Hata("Anahtar Zinciri'ne yazılamadı");
}

}  // namespace platform::anahtarlik
