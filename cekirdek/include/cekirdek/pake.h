// Password authentication: symmetric SPAKE2 over the Ed25519 group, the
// confirmation hash, a constant-time comparison, and the host and connecting
// sides of the password exchange on a session's control stream.
//
// The exchange on the wire (each line one framed Kontrol message):
//   connecting side -> host   SifreMesajlari { its one SPAKE2 message }
//   host -> connecting side   SifreMesajlari { one message per password slot }
//   connecting side -> host   SifreOnaylari  { one confirmation per host message }
//   host -> connecting side   SifreOnaylari  { one value }
// The host holds several passwords (slot 0 temporary, slot 1 permanent) and
// learns from the confirmations which one the connecting side typed. Every
// confirmation covers the connection's channel binding, so a key exchanged on
// one QUIC connection cannot confirm another.
#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"

namespace cekirdek::pake {

inline constexpr std::size_t anahtar_boyutu = 32;
inline constexpr std::size_t spake2_mesaj_boyutu = 32;    // one compressed Ed25519 point
inline constexpr std::size_t skaler_kaynagi_boyutu = 64;  // reduced mod the group order
inline constexpr std::size_t tohum_boyutu = 32;

// The most host messages a connecting side accepts: a host has at most a
// handful of password slots, and each one costs a scalar multiplication.
inline constexpr std::size_t azami_host_mesaji = 4;

using Anahtar = std::array<uint8_t, anahtar_boyutu>;
using Onay = mesaj::Anahtar;          // 32 bytes
using KanalBaglama = mesaj::Anahtar;  // 32 bytes of TLS keying material
using Tohum = std::array<uint8_t, tohum_boyutu>;

inline constexpr std::string_view baglanan_rolu = "baglanan";
inline constexpr std::string_view host_rolu = "host";

// The error of both sides on a message of the wrong variant or count.
inline constexpr std::string_view beklenmeyen_mesaj_metni = "beklenmeyen el sıkışma mesajı";
// The connecting side's error when the host's answer matches no slot.
inline constexpr std::string_view sifre_yanlis_metni = "şifre yanlış";
// A refusal without a text of its own.
inline constexpr std::string_view reddedildi_metni = "bağlantı reddedildi";

// The host refused (a verdict, Kontrol variant 5) where the exchange
// expected its password messages. The message is the host's own text, or
// "bağlantı reddedildi" when it gave none; the host sends nothing more.
class Ret : public Hata {
  public:
    using Hata::Hata;
};

// SHA-256 over the confirmation label, the key, the role text and the
// channel binding, with nothing between them.
Onay onay(std::span<const uint8_t> anahtar, std::string_view rol, const KanalBaglama& baglama);

// Whether two 32-byte values are equal, in time independent of where they
// differ.
bool esit(const Onay& a, const Onay& b);

// One side of symmetric SPAKE2 over the Ed25519 group (both sides use the
// same blinding element, so they are interchangeable):
//   S  the fixed element hashed to the group from a constant text;
//   w  the password scalar: HKDF-SHA512 of the password (salt: the identity
//      text), 64 bytes reduced mod the group order ℓ;
//   x  the secret scalar: 64 bytes of randomness reduced mod ℓ;
//   X = x·G + w·S is this side's message;
//   K = x·(Y − w·S) for the peer's message Y, which both sides reach as x·y·G;
//   key = SHA-256(identity text ‖ min(X, Y) ‖ max(X, Y) ‖ K ‖ w).
// The password scalar closes the key hash as in the standard construction,
// where the security proof needs it. A peer message that is not a canonical
// point of the prime-order subgroup (small order, the identity, or with a
// torsion component) finishes with no key.
//
// Not thread-safe; one owner. Secrets are wiped on destruction.
class Spake2 {
  public:
    // Starts an instance whose secret scalar comes from the operating
    // system's entropy source.
    static Spake2 yeni(std::string_view sifre, std::string_view kimlik_metni);

    // Starts an instance whose secret scalar is derived from the seed alone,
    // so the same seed and password give the same message every time.
    static Spake2 tohumdan(std::string_view sifre, std::string_view kimlik_metni,
                           const Tohum& tohum);

    // Starts an instance with the given 64 bytes as the secret scalar's
    // source. Throws Hata only for a zero scalar (probability 2^-252).
    Spake2(std::string_view sifre, std::string_view kimlik_metni,
           std::span<const uint8_t, skaler_kaynagi_boyutu> rastgele);
    ~Spake2();
    Spake2(Spake2&&) = default;
    Spake2& operator=(Spake2&&) = default;
    Spake2(const Spake2&) = delete;
    Spake2& operator=(const Spake2&) = delete;

    // This side's outgoing message (32 bytes).
    const std::array<uint8_t, spake2_mesaj_boyutu>& mesaj() const { return mesaj_; }

    // A peer message that passed the element checks; only `dogrula` makes
    // one, so a message checked once can finish several instances.
    class GecerliOge {
      public:
        // Nothing when the bytes are not a canonical point of the
        // prime-order subgroup other than the identity.
        static std::optional<GecerliOge> dogrula(std::span<const uint8_t> mesaj);
        const std::array<uint8_t, spake2_mesaj_boyutu>& baytlar() const { return baytlar_; }

      private:
        GecerliOge() = default;
        std::array<uint8_t, spake2_mesaj_boyutu> baytlar_{};
    };

    // The exchanged key for the peer's message, or nothing when that message
    // is not a valid element. May be called for several peer messages: the
    // connecting side answers every host slot with one scalar.
    std::optional<Anahtar> bitir(std::span<const uint8_t> karsi_mesaj) const;
    std::optional<Anahtar> bitir(const GecerliOge& karsi) const;

  private:
    std::string kimlik_metni_;
    std::array<uint8_t, 32> x_{};   // secret scalar
    std::array<uint8_t, 32> w_{};   // password scalar
    std::array<uint8_t, 32> ws_{};  // w·S
    std::array<uint8_t, spake2_mesaj_boyutu> mesaj_{};
};

// A successful exchange: the matching slot's key and whether that slot is
// slot 1 (the permanent password).
struct Eslesme {
    Anahtar anahtar{};
    bool kalici = false;
    bool operator==(const Eslesme&) const = default;
};

// The host's decisions, free of I/O; host_taraf drives them over a stream.
class HostDurumu {
  public:
    // One SPAKE2 instance per slot, in order; an unset slot gets a random
    // password nobody can know (16 random bytes as 32 hexadecimal digits).
    explicit HostDurumu(std::span<const std::optional<std::string>> yuvalar);

    // The outgoing messages, in slot order.
    std::vector<mesaj::Baytlar> mesajlar() const;

    // Finishes every slot with the connecting side's one message; a slot
    // whose finish fails has no key.
    void bitir(std::span<const uint8_t> baglanan_mesaji);

    // The first slot whose key the matching confirmation proves, checking
    // min(confirmations, slots) of them in order.
    std::optional<Eslesme> eslestir(std::span<const Onay> onaylar,
                                    const KanalBaglama& baglama) const;

    // The host's answer: its own confirmation of the match, or 32 random
    // bytes, which look the same to the peer.
    static Onay yanit(const std::optional<Eslesme>& eslesme, const KanalBaglama& baglama);

  private:
    std::vector<Spake2> ornekler_;
    std::vector<std::optional<Anahtar>> anahtarlar_;
};

// The connecting side's decisions, free of I/O; baglanan_taraf drives them.
class BaglananDurumu {
  public:
    // One instance from a fresh 32-byte seed of the entropy source.
    explicit BaglananDurumu(std::string_view sifre);

    // The one message that answers every host slot.
    mesaj::Baytlar mesaj() const;

    // Finishes with each host message and returns one confirmation per
    // message, in order: onay(key, "baglanan", binding), or 32 zero bytes for
    // a slot without a key.
    std::vector<Onay> onaylar(std::span<const mesaj::Baytlar> host_mesajlari,
                              const KanalBaglama& baglama);

    // The first slot whose key the host's answer confirms. An empty answer
    // matches nothing.
    std::optional<Eslesme> eslestir(std::span<const Onay> yanit, const KanalBaglama& baglama) const;

  private:
    Spake2 ornek_;
    std::vector<std::optional<Anahtar>> anahtarlar_;
};

namespace ic {

template <class T, class Akis>
asio::awaitable<T> bekle(Akis& akis) {
    mesaj::Kontrol gelen = co_await mesaj::oku<mesaj::Kontrol>(akis);
    T* deger = std::get_if<T>(&gelen);
    if (deger == nullptr) throw Hata(std::string(beklenmeyen_mesaj_metni));
    co_return std::move(*deger);
}

}  // namespace ic

// The host side of the exchange on the control stream `akis` (both halves
// joined; borrowed for the call). `yuvalar` are the password slots in order,
// absent for an unset slot. Returns the match, or nothing when no slot
// matched; the caller counts that as a failed attempt. Throws Hata with
// "beklenmeyen el sıkışma mesajı" for a wrong variant or count, or with the
// stream's own text when reading or writing fails.
template <class Akis>
asio::awaitable<std::optional<Eslesme>> host_taraf(Akis& akis,
                                                   std::vector<std::optional<std::string>> yuvalar,
                                                   KanalBaglama baglama) {
    auto gelen = co_await ic::bekle<mesaj::SifreMesajlari>(akis);
    if (gelen.mesajlar.size() != 1) throw Hata(std::string(beklenmeyen_mesaj_metni));

    HostDurumu durum(yuvalar);
    // GCC 12 mishandles braced temporaries inside co_await expressions, so
    // every outgoing message is built in a named local first.
    const mesaj::Kontrol host_mesajlari = mesaj::SifreMesajlari{durum.mesajlar()};
    co_await mesaj::yaz(akis, host_mesajlari);
    durum.bitir(gelen.mesajlar.front());

    auto onaylar = co_await ic::bekle<mesaj::SifreOnaylari>(akis);
    std::optional<Eslesme> eslesme = durum.eslestir(onaylar.onaylar, baglama);
    mesaj::SifreOnaylari yanit;
    yanit.onaylar.push_back(HostDurumu::yanit(eslesme, baglama));
    const mesaj::Kontrol yanit_mesaji = std::move(yanit);
    co_await mesaj::yaz(akis, yanit_mesaji);
    co_return eslesme;
}

// The connecting side of the exchange on the control stream `akis` with the
// password the user typed. Returns the matching slot's key and whether it is
// the permanent password. Throws Ret with the host's text when the host
// answers the first message with a refusal; Hata with "şifre yanlış" when
// the host confirms no slot, "beklenmeyen el sıkışma mesajı" for a wrong
// variant or count, or the stream's own text when reading or writing fails.
template <class Akis>
asio::awaitable<Eslesme> baglanan_taraf(Akis& akis, std::string sifre, KanalBaglama baglama) {
    BaglananDurumu durum(sifre);
    mesaj::SifreMesajlari ilk;
    ilk.mesajlar.push_back(durum.mesaj());
    const mesaj::Kontrol ilk_mesaj = std::move(ilk);
    co_await mesaj::yaz(akis, ilk_mesaj);

    mesaj::Kontrol host_yaniti = co_await mesaj::oku<mesaj::Kontrol>(akis);
    if (auto* ret = std::get_if<mesaj::Sonuc>(&host_yaniti))
        throw Ret(ret->metin.value_or(std::string(reddedildi_metni)));
    auto* host_mesajlari_p = std::get_if<mesaj::SifreMesajlari>(&host_yaniti);
    if (host_mesajlari_p == nullptr) throw Hata(std::string(beklenmeyen_mesaj_metni));
    auto& host_mesajlari = *host_mesajlari_p;
    if (host_mesajlari.mesajlar.empty() || host_mesajlari.mesajlar.size() > azami_host_mesaji)
        throw Hata(std::string(beklenmeyen_mesaj_metni));
    mesaj::SifreOnaylari onaylar;
    onaylar.onaylar = durum.onaylar(host_mesajlari.mesajlar, baglama);
    const mesaj::Kontrol onay_mesaji = std::move(onaylar);
    co_await mesaj::yaz(akis, onay_mesaji);

    auto yanit = co_await ic::bekle<mesaj::SifreOnaylari>(akis);
    std::optional<Eslesme> eslesme = durum.eslestir(yanit.onaylar, baglama);
    if (!eslesme) throw Hata(std::string(sifre_yanlis_metni));
    co_return *eslesme;
}

}  // namespace cekirdek::pake
