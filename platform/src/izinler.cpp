/*
 * Tells whether screen capture and input injection can work on a display, by opening a short-lived
 * connection and asking the server for the extensions each one needs.
 */
#include "platform/izinler.h"

#include <initializer_list>

#include "cekirdek/hata.h"
#include "platform/x11.h"

namespace platform {

namespace {

bool eklentiler_var_mi(const std::string& ekran_adi, std::initializer_list<const char*> adlar) {
    try {
        const x11::Baglanti baglanti(ekran_adi);
        for (const char* ad : adlar) {
            if (!baglanti.eklenti_var_mi(ad)) return false;
        }
        // A connection lost while asking makes the answers above worthless, so it counts as a no.
        return !baglanti.koptu_mu();
    } catch (const cekirdek::Hata&) {
        return false;  // no server: the question's answer is no
    }
}

}  // namespace

bool yakalama_izni_var_mi(const std::string& ekran_adi) {
    return eklentiler_var_mi(ekran_adi, {"MIT-SHM", "DAMAGE", "XFIXES"});
}

bool girdi_izni_var_mi(const std::string& ekran_adi) {
    return eklentiler_var_mi(ekran_adi, {"XTEST"});
}

}  // namespace platform
