// The compact binary encoding and the stream framing that every message of
// the system uses.
//
// A value is encoded by its declared C++ type:
//   uint8_t             one raw byte
//   bool                one byte, 0 or 1
//   uint16/32/64_t      LEB128 varint (shortest form on writing)
//   int16/32_t          zigzag, then varint
//   std::string         byte count, then UTF-8 bytes (checked on reading)
//   std::vector<T>      count, then each item (byte vectors: the raw bytes)
//   std::array<uint8_t, N>  the N bytes, no count
//   std::optional<T>    0, or 1 followed by the value
//   char32_t            one character as a text of 1 to 4 bytes
//   std::variant<...>   variant index as a 32-bit varint, then its fields
//   records             their fields in declaration order
// A record lists its fields for the encoder in a static member
//   static constexpr auto alanlar = std::tuple{&Tip::a, &Tip::b};
// Nothing marks the end of a value: readers decode from the front and leave
// the rest untouched.
#pragma once

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.h"

namespace cekirdek::mesaj {

using Baytlar = std::vector<uint8_t>;
using BaytDilimi = std::span<const uint8_t>;

// The largest frame body a reader accepts, and the largest a writer sends.
inline constexpr std::size_t azami_cerceve = 1'048'576;

// Why a value could not be decoded (or, rarely, encoded).
enum class KodlamaHatasi {
    EksikVeri,
    BozukVarint,
    BozukMantiksal,
    BozukKarakter,
    BozukUtf8,
    BozukSecenek,
    GecersizDeger,
};

// The message text of each kind; every decoding failure is thrown as a Hata
// carrying exactly this text.
const char* hata_metni(KodlamaHatasi tur);
Hata kodlama_hatasi(KodlamaHatasi tur);
[[noreturn]] void firlat(KodlamaHatasi tur);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool utf8_gecerli_mi(BaytDilimi baytlar);

// Appends encoded values to a byte vector it borrows.
class Yazici {
  public:
    explicit Yazici(Baytlar& cikti) : cikti_(cikti) {}

    void bayt(uint8_t b) { cikti_.push_back(b); }
    void baytlar(BaytDilimi b) { cikti_.insert(cikti_.end(), b.begin(), b.end()); }
    void varint(uint64_t deger) {
        while (deger >= 0x80) {
            cikti_.push_back(static_cast<uint8_t>(deger) | 0x80);
            deger >>= 7;
        }
        cikti_.push_back(static_cast<uint8_t>(deger));
    }

  private:
    Baytlar& cikti_;
};

// Reads encoded values from the front of a byte slice it borrows. Every
// method throws the Hata of the matching KodlamaHatasi on bad input and never
// reads past the slice.
class Okuyucu {
  public:
    explicit Okuyucu(BaytDilimi girdi) : girdi_(girdi) {}

    uint8_t bayt() {
        if (girdi_.empty()) firlat(KodlamaHatasi::EksikVeri);
        uint8_t b = girdi_.front();
        girdi_ = girdi_.subspan(1);
        return b;
    }

    // Takes n bytes; fails with EksikVeri when fewer remain.
    BaytDilimi al(uint64_t n) {
        if (n > girdi_.size()) firlat(KodlamaHatasi::EksikVeri);
        BaytDilimi parca = girdi_.first(static_cast<std::size_t>(n));
        girdi_ = girdi_.subspan(static_cast<std::size_t>(n));
        return parca;
    }

    // A varint of at most `azami_bayt` bytes whose last byte is at most
    // `son_azami` (this also forbids a continuation bit there).
    uint64_t varint(int azami_bayt, uint8_t son_azami) {
        uint64_t deger = 0;
        for (int i = 0; i < azami_bayt; ++i) {
            uint8_t b = bayt();
            if (i == azami_bayt - 1 && b > son_azami) firlat(KodlamaHatasi::BozukVarint);
            deger |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return deger;
        }
        firlat(KodlamaHatasi::BozukVarint);
    }

    uint16_t u16() { return static_cast<uint16_t>(varint(3, 0x03)); }
    uint32_t u32() { return static_cast<uint32_t>(varint(5, 0x0F)); }
    uint64_t u64() { return varint(10, 0x01); }

    std::size_t kalan_boyut() const { return girdi_.size(); }
    BaytDilimi kalan() const { return girdi_; }

  private:
    BaytDilimi girdi_;
};

namespace ic {

template <class T>
struct vektor_mu : std::false_type {};
template <class T, class A>
struct vektor_mu<std::vector<T, A>> : std::true_type {};

template <class T>
struct dizi_mi : std::false_type {};
template <std::size_t N>
struct dizi_mi<std::array<uint8_t, N>> : std::true_type {};

template <class T>
struct secenek_mi : std::false_type {};
template <class T>
struct secenek_mi<std::optional<T>> : std::true_type {};

template <class T>
struct varyant_mi : std::false_type {};
template <class... T>
struct varyant_mi<std::variant<T...>> : std::true_type {};

template <class T>
concept Kayit = requires {
    T::alanlar;
};

// Unsigned type of the same width, for zigzag.
template <class T>
using isaretsiz = std::make_unsigned_t<T>;

void karakter_yaz(Yazici& y, char32_t c);
char32_t karakter_oku(Okuyucu& o);
void metin_oku(Okuyucu& o, std::string& hedef);

}  // namespace ic

template <class T>
void yaz_deger(Yazici& y, const T& d);
template <class T>
T oku_deger(Okuyucu& o);

namespace ic {

template <class V, std::size_t... I>
V varyant_oku(Okuyucu& o, uint32_t indeks, std::index_sequence<I...>) {
    using Okuyan = V (*)(Okuyucu&);
    static constexpr Okuyan okuyanlar[] = {[](Okuyucu& ok) -> V {
        return V(std::in_place_index<I>, oku_deger<std::variant_alternative_t<I, V>>(ok));
    }...};
    return okuyanlar[indeks](o);
}

}  // namespace ic

// Encodes one value of a declared wire type onto the writer.
template <class T>
void yaz_deger(Yazici& y, const T& d) {
    if constexpr (std::is_same_v<T, bool>) {
        y.bayt(d ? 1 : 0);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        y.bayt(d);
    } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                         std::is_same_v<T, uint64_t>) {
        y.varint(d);
    } else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>) {
        using U = ic::isaretsiz<T>;
        constexpr int bit = sizeof(T) * 8;
        y.varint(static_cast<U>((static_cast<U>(d) << 1) ^ static_cast<U>(d >> (bit - 1))));
    } else if constexpr (std::is_same_v<T, char32_t>) {
        ic::karakter_yaz(y, d);
    } else if constexpr (std::is_same_v<T, std::string>) {
        y.varint(d.size());
        y.baytlar(BaytDilimi(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
    } else if constexpr (ic::vektor_mu<T>::value) {
        y.varint(d.size());
        if constexpr (std::is_same_v<typename T::value_type, uint8_t>) {
            y.baytlar(d);
        } else {
            for (const auto& oge : d) yaz_deger(y, oge);
        }
    } else if constexpr (ic::dizi_mi<T>::value) {
        y.baytlar(d);
    } else if constexpr (ic::secenek_mi<T>::value) {
        if (d) {
            y.bayt(1);
            yaz_deger(y, *d);
        } else {
            y.bayt(0);
        }
    } else if constexpr (ic::varyant_mi<T>::value) {
        y.varint(d.index());
        std::visit([&y](const auto& v) { yaz_deger(y, v); }, d);
    } else if constexpr (ic::Kayit<T>) {
        std::apply([&](auto... alan) { (yaz_deger(y, d.*alan), ...); }, T::alanlar);
    } else {
        static_assert(!sizeof(T), "bu tür kodlanamaz");
    }
}

// Decodes one value of a declared wire type from the front of the reader.
template <class T>
T oku_deger(Okuyucu& o) {
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t b = o.bayt();
        if (b > 1) firlat(KodlamaHatasi::BozukMantiksal);
        return b == 1;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return o.bayt();
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return o.u16();
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return o.u32();
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return o.u64();
    } else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>) {
        using U = ic::isaretsiz<T>;
        U u = std::is_same_v<T, int16_t> ? static_cast<U>(o.u16()) : static_cast<U>(o.u32());
        return static_cast<T>(static_cast<U>(u >> 1) ^ static_cast<U>(U(0) - (u & 1)));
    } else if constexpr (std::is_same_v<T, char32_t>) {
        return ic::karakter_oku(o);
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::string s;
        ic::metin_oku(o, s);
        return s;
    } else if constexpr (ic::vektor_mu<T>::value) {
        using Oge = typename T::value_type;
        uint64_t adet = o.u64();
        if constexpr (std::is_same_v<Oge, uint8_t>) {
            BaytDilimi b = o.al(adet);
            return T(b.begin(), b.end());
        } else {
            // Every item takes at least one byte, so a count above the bytes
            // left can never be satisfied; refuse it before reserving anything.
            if (adet > o.kalan_boyut()) firlat(KodlamaHatasi::EksikVeri);
            T sonuc;
            constexpr std::size_t azami_ayirma = (1u << 20) / sizeof(Oge);
            sonuc.reserve(static_cast<std::size_t>(std::min<uint64_t>(adet, azami_ayirma)));
            for (uint64_t i = 0; i < adet; ++i) sonuc.push_back(oku_deger<Oge>(o));
            return sonuc;
        }
    } else if constexpr (ic::dizi_mi<T>::value) {
        T sonuc;
        BaytDilimi b = o.al(sonuc.size());
        std::copy(b.begin(), b.end(), sonuc.begin());
        return sonuc;
    } else if constexpr (ic::secenek_mi<T>::value) {
        uint8_t etiket = o.bayt();
        if (etiket == 0) return T{};
        if (etiket != 1) firlat(KodlamaHatasi::BozukSecenek);
        return T(oku_deger<typename T::value_type>(o));
    } else if constexpr (ic::varyant_mi<T>::value) {
        uint32_t indeks = o.u32();
        if (indeks >= std::variant_size_v<T>) firlat(KodlamaHatasi::GecersizDeger);
        return ic::varyant_oku<T>(o, indeks, std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (ic::Kayit<T>) {
        T sonuc{};
        // Fields are read strictly in declaration order.
        std::apply(
            [&](auto... alan) {
                ((sonuc.*alan = oku_deger<std::remove_cvref_t<decltype(sonuc.*alan)>>(o)), ...);
            },
            T::alanlar);
        return sonuc;
    } else {
        static_assert(!sizeof(T), "bu tür çözülemez");
    }
}

// Encodes a value into a new byte vector.
template <class T>
Baytlar kodla(const T& deger) {
    Baytlar cikti;
    Yazici y(cikti);
    yaz_deger(y, deger);
    return cikti;
}

// Appends the encoding of a value to an existing byte vector.
template <class T>
void kodla_ekle(Baytlar& cikti, const T& deger) {
    Yazici y(cikti);
    yaz_deger(y, deger);
}

// Decodes a value from the front of the bytes; what follows it is ignored.
template <class T>
T coz(BaytDilimi girdi) {
    Okuyucu o(girdi);
    return oku_deger<T>(o);
}

// Decodes a value and returns it with the bytes that follow it.
template <class T>
std::pair<T, BaytDilimi> coz_kalanla(BaytDilimi girdi) {
    Okuyucu o(girdi);
    T deger = oku_deger<T>(o);
    return {std::move(deger), o.kalan()};
}

// ---------------------------------------------------------------------------
// Framing: a 4-byte big-endian length N (at most azami_cerceve), then N bytes.
// The stream operations work on any Asio AsyncReadStream / AsyncWriteStream
// (a TCP socket, a QUIC stream half). System and transport failures are
// rethrown as Hata with their own text.

namespace ic {

inline std::array<uint8_t, 4> uzunluk_baytlari(uint32_t n) {
    return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

Hata cerceve_buyuk_hatasi(uint64_t uzunluk);

// A frame's body is read in pieces of this many bytes.
inline constexpr std::size_t cerceve_okuma_parcasi = 64 * 1024;

}  // namespace ic

// Reads the body of one frame; nothing when the stream ends cleanly before
// the frame's first byte (the peer has no more frames to give). Fails with
// "çerçeve çok büyük ({} bayt)" when the announced length is above the limit
// (nothing more is read; the stream is unusable afterwards), or with the
// stream's own error text, also for a stream that ends inside a frame.
template <class Akis>
asio::awaitable<std::optional<Baytlar>> cerceve_oku(Akis& akis) {
    std::array<uint8_t, 4> uzunluk_b{};
    auto [hata, okunan] = co_await asio::async_read(
        akis, asio::buffer(uzunluk_b), asio::experimental::as_tuple(asio::use_awaitable));
    if (hata == asio::error::eof && okunan == 0) co_return std::nullopt;
    if (hata) throw Hata(hata.message());
    uint32_t n = (uint32_t(uzunluk_b[0]) << 24) | (uint32_t(uzunluk_b[1]) << 16) |
                 (uint32_t(uzunluk_b[2]) << 8) | uint32_t(uzunluk_b[3]);
    if (n > azami_cerceve) throw ic::cerceve_buyuk_hatasi(n);
    // The length is the peer's claim: the body grows with the bytes that
    // arrive, so a frame announced and never sent holds no megabyte.
    Baytlar govde;
    try {
        while (govde.size() < n) {
            const std::size_t dolu = govde.size();
            const std::size_t parca = std::min<std::size_t>(n - dolu, ic::cerceve_okuma_parcasi);
            govde.resize(dolu + parca);
            co_await asio::async_read(akis, asio::buffer(govde.data() + dolu, parca),
                                      asio::use_awaitable);
        }
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
    co_return govde;
}

// The error of a reader that needed a frame where the stream ended.
inline Hata akis_sonu_hatasi() {
    return Hata(asio::error::make_error_code(asio::error::eof).message());
}

// Reads one frame; a clean end of the stream is akis_sonu_hatasi().
template <class Akis>
asio::awaitable<Baytlar> cerceve_gerekli(Akis& akis) {
    std::optional<Baytlar> govde = co_await cerceve_oku(akis);
    if (!govde) throw akis_sonu_hatasi();
    co_return std::move(*govde);
}

// Writes an already encoded body as one frame. A body above the frame limit
// is refused before anything is written, so the stream stays usable. The
// bytes are borrowed: they must live until the operation completes, so await
// it in the same expression (or use `yaz`, which owns its body).
template <class Akis>
asio::awaitable<void> cerceve_yaz(Akis& akis, BaytDilimi govde) {
    if (govde.size() > azami_cerceve) throw ic::cerceve_buyuk_hatasi(govde.size());
    auto uzunluk_b = ic::uzunluk_baytlari(static_cast<uint32_t>(govde.size()));
    try {
        co_await asio::async_write(akis, asio::buffer(uzunluk_b), asio::use_awaitable);
        if (!govde.empty())
            co_await asio::async_write(akis, asio::buffer(govde.data(), govde.size()),
                                       asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

// Reads one frame and decodes a T from its front; trailing bytes are ignored.
template <class T, class Akis>
asio::awaitable<T> oku(Akis& akis) {
    Baytlar govde = co_await cerceve_gerekli(akis);
    co_return coz<T>(govde);
}

namespace ic {

// Owns the body for as long as the write runs.
template <class Akis>
asio::awaitable<void> sahipli_yaz(Akis& akis, Baytlar govde) {
    co_await cerceve_yaz(akis, govde);
}

}  // namespace ic

// Encodes a value and writes it as one frame; a body above azami_cerceve is
// refused before anything is written. The value is encoded at the call, so
// it may be a temporary even when the returned operation is started later;
// only the stream must outlive the operation.
template <class Akis, class T>
asio::awaitable<void> yaz(Akis& akis, const T& deger) {
    return ic::sahipli_yaz(akis, kodla(deger));
}

}  // namespace cekirdek::mesaj
