// The user's keychain: generic-password items (a service and an account
// naming one secret text) in the Secret Service, reached over the session
// bus through libsecret.
//
// Every call is blocking (a D-Bus round trip) and may run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::anahtarlik {

// What a look-up found. `yok` is a definite answer from a working Secret
// Service; `hata` covers everything else (no session bus, no Secret Service,
// a locked or refused collection) and carries the reason.
struct Okuma {
    enum class Durum { bulundu, yok, hata };
    Durum durum = Durum::hata;
    std::string deger;  // the item's secret, when bulundu
    std::string hata;   // the reason, when hata
};

// Reads the item with this service and account.
Okuma oku(std::string_view servis, std::string_view hesap);

// Creates the item, or replaces its secret, in the default collection.
// Throws cekirdek::Hata with the Secret Service's reason.
void yaz(std::string_view servis, std::string_view hesap, std::string_view deger);

}  // namespace platform::anahtarlik
