// Sessions between a host and a viewer: the pieces both sides and every
// session module share. The control stream joined into one object for the
// handshake, the close codes and reasons, the host's events, the account
// acceptance, the callbacks of the host settings and the signature check.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// ---- The control stream during the handshake ----

// The two halves of the control stream joined into one object that reads
// (AsyncReadStream) and writes (AsyncWriteStream), as the handshake's
// framing and password exchange expect. Borrows both halves: after the
// handshake the owner hands the send half to its shared writer lock and the
// receive half to its control reader. Like the halves, it takes one read and
// one write at a time, from any thread, and every operation honours
// per-operation cancellation.
class BirlesikAkis {
  public:
    using executor_type = asio::any_io_executor;

    BirlesikAkis(quic::GonderYarisi& gonder, quic::AlYarisi& al) : gonder_(&gonder), al_(&al) {}
    explicit BirlesikAkis(quic::CiftAkis& akis) : BirlesikAkis(akis.gonder, akis.al) {}

    executor_type get_executor() const { return al_->get_executor(); }

    template <class MutableBufferSequence, class Token>
    auto async_read_some(const MutableBufferSequence& b, Token&& token) {
        return al_->async_read_some(b, std::forward<Token>(token));
    }

    template <class ConstBufferSequence, class Token>
    auto async_write_some(const ConstBufferSequence& b, Token&& token) {
        return gonder_->async_write_some(b, std::forward<Token>(token));
    }

    quic::GonderYarisi& gonder() const { return *gonder_; }
    quic::AlYarisi& al() const { return *al_; }

  private:
    quic::GonderYarisi* gonder_;
    quic::AlYarisi* al_;
};

// The control stream's send half after the handshake, behind the async
// mutex that every writer of control messages shares (the dispatcher, the
// file endpoint, the clipboard sender, the watchdogs): a frame is written
// whole under it, so frames from different tasks never interleave.
using KontrolYazici = dosya::AsenkronMutex<quic::GonderYarisi>;

// ---- How a session's connection is closed ----

// Close codes and reasons: a session that ends in order closes with code 0
// and "bitti" (either side); the host cuts one with code 1 and a reason
// that starts with "kesildi", which the viewer turns into its user's
// sentence (kapanis_hatasi).
inline constexpr uint64_t kapanis_normal = 0;
inline constexpr uint64_t kapanis_kesildi = 1;
inline constexpr const char* bitti_nedeni = "bitti";
inline constexpr const char* kesildi_nedeni = "kesildi";
inline constexpr const char* paylasim_kaldirildi_nedeni = "kesildi: paylasim kaldirildi";

// ---- Shared records and callbacks ----

// What an account login carries on to the host session's share check: the
// two account texts of the viewer's proof.
struct KisiselOturum {
    std::string hesap;
    std::string hesap_bilgisi;
    bool operator==(const KisiselOturum&) const = default;
};

// The account callback's verdict on an account login.
struct HesapKabul {
    std::string ad;  // replaces the name from the viewer's hello
    std::optional<KisiselOturum> kisisel;
    bool sadece_izleme = false;  // the account may only watch
    bool onay_gerekli = false;   // the local user must approve the session
    bool operator==(const HesapKabul&) const = default;
};

// Host events for the user interface, in this variant order.
struct Baglandi {  // a session started (after the approval, if any)
    std::string ad;
    uint32_t numara = 0;
    bool operator==(const Baglandi&) const = default;
};
struct Bitti {  // a connection handed to the server has finished
    bool operator==(const Bitti&) const = default;
};
struct YeniSifre {  // the temporary password was renewed
    std::string sifre;
    bool operator==(const YeniSifre&) const = default;
};
struct Yukselt {  // the viewer's request for administrator rights was granted
    bool operator==(const Yukselt&) const = default;
};
using HostOlayi = std::variant<Baglandi, Bitti, YeniSifre, Yukselt>;

// Callbacks of the host settings. Each may be called from any thread; an
// empty one switches its feature off.
//
// An operation that reports success (nothing) or an error text.
using Islem = std::function<std::optional<std::string>()>;
// The account-link operation with its three texts.
using HesapIslemi =
    std::function<std::optional<std::string>(std::string, std::string, std::string)>;
// Asks the local user about a session (peer's name and number); the
// one-shot answer is true for approval (a closed channel: no answer).
using OnayIstegi = std::function<kanal::Alici<bool>(std::string ad, uint32_t numara)>;
// Decides an account login after its signature was checked: the two account
// texts and the viewer's public key in, the acceptance or nothing out.
using HesapKabulIslevi = std::function<std::optional<HesapKabul>(
    const std::string& hesap, const std::string& hesap_bilgisi, const kimlik::AcikAnahtar& acik)>;
// Whether an account session may still share the screen (nothing: no
// answer, which counts as yes).
using PaylasimDenetimi = std::function<std::optional<bool>(const KisiselOturum&)>;

// ---- Signatures ----

// Whether `imza` is a valid Ed25519 signature by `acik` over `mesaj`. False
// for a key that is not a valid curve point (or has small order), for a
// signature that is not exactly 64 bytes or not canonical, and for a
// signature that does not verify. Never throws.
bool imza_dogru(const kimlik::AcikAnahtar& acik, std::span<const uint8_t> mesaj,
                std::span<const uint8_t> imza);

}  // namespace cekirdek::oturum
