#include "platform/kitaplik.h"

#include <dlfcn.h>

#include "cekirdek/hata.h"

namespace platform {

namespace {

std::string son_hata() {
    const char* h = ::dlerror();
    return h ? h : "bilinmeyen neden";
}

}  // namespace

Kitaplik::Kitaplik(std::string dosya, std::string ozellik)
    : dosya_(std::move(dosya)), ozellik_(std::move(ozellik)) {
    // Bound at once and kept to itself: a missing dependency shows here,
    // not as a crash at the first call, and its symbols reach no other
    // library.
    tutamak_ = ::dlopen(dosya_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!tutamak_)
        throw cekirdek::Hata(ozellik_ + " için gereken " + dosya_ +
                             " kitaplığı yüklenemedi: " + son_hata());
}

void* Kitaplik::sembol(const char* ad) const {
    ::dlerror();
    void* s = ::dlsym(tutamak_, ad);
    if (!s)
        throw cekirdek::Hata(ozellik_ + " için gereken " + dosya_ + " kitaplığında " + ad +
                             " işlevi yok");
    return s;
}

}  // namespace platform
