// A shared library that the program loads when a feature first needs it
// rather than at start: a run mode that never touches the feature (a host,
// a viewer, a command-line tool) pays neither its mapping and relocation at
// start-up nor its pages in memory. A library that cannot be loaded, or
// lacks a function, gives a cekirdek::Hata naming the feature and the
// library at the point of use, never a crash. A loaded library stays
// loaded to the process's end (some register exit handlers or threads).
#pragma once

#include <string>

namespace platform {

class Kitaplik {
  public:
    // Loads the library `dosya` (its soname) for `ozellik`, the feature as
    // the user knows it ("güncelleme denetimi"); throws "{ozellik} için
    // gereken {dosya} kitaplığı yüklenemedi: {neden}" when it cannot.
    Kitaplik(std::string dosya, std::string ozellik);
    Kitaplik(const Kitaplik&) = delete;
    Kitaplik& operator=(const Kitaplik&) = delete;

    // The function `ad` as a pointer of type `F` (the library header's
    // own declaration, e.g. `islev<decltype(curl_easy_init)>`); throws
    // "{dosya} kitaplığında {ad} işlevi yok" when the library lacks it.
    template <class F>
    F* islev(const char* ad) const {
        return reinterpret_cast<F*>(sembol(ad));
    }

    const std::string& dosya() const { return dosya_; }

  private:
    void* sembol(const char* ad) const;

    std::string dosya_;
    std::string ozellik_;
    void* tutamak_;
};

}  // namespace platform
