// The user's keychain: generic-password items (a service and an account
// naming one secret text) in the Secret Service, reached over the session
// bus through libsecret.
//
// Every call blocks its caller for at most its time limit and may run on
// any thread; calls of the process take turns. A keychain that does not
// answer in time (a locked collection whose unlock prompt hangs or fails, a
// stuck daemon) counts as a failing keychain: the call is cancelled and
// reported as such, so no command waits for ever.
//
// libsecret is loaded at the first call; a machine without it has a failing
// keychain, reported with the library's name.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace platform::anahtarlik {

// How long a call waits, and what its caller hears while it waits.
struct Bekleme {
    // The whole call, connecting to the service and any unlock prompt
    // included.
    std::chrono::milliseconds sinir = std::chrono::seconds(5);
    // `haber` is called once, on the calling thread, when no answer has come
    // after this long (a prompt may be waiting for the person at the screen).
    std::chrono::milliseconds haber_esigi = std::chrono::milliseconds(500);
    std::function<void()> haber;
};

// What a look-up found. `yok` is a definite answer from a working Secret
// Service; `hata` covers everything else (no session bus, no Secret Service,
// a locked or refused collection, no answer in time) and carries the reason.
struct Okuma {
    enum class Durum { bulundu, yok, hata };
    Durum durum = Durum::hata;
    std::string deger;  // the item's secret, when bulundu
    std::string hata;   // the reason, when hata
};

// Reads the item with this service and account. An item that stays locked
// (its unlock was refused or failed) is a `hata`, never a `yok`: the caller
// must not make a new secret over one it could not read.
Okuma oku(std::string_view servis, std::string_view hesap, const Bekleme& bekleme = {});

// Creates the item, or replaces its secret, in the default collection.
// Throws cekirdek::Hata with the reason (the Secret Service's, or that it
// did not answer in time). After a time-out the service may still store the
// item later; the caller treats the secret as not stored.
void yaz(std::string_view servis, std::string_view hesap, std::string_view deger,
         const Bekleme& bekleme = {});

}  // namespace platform::anahtarlik
