// The approval centre between the host and the person at the screen, and the
// client end of the pipe to a background instance of the program (which this
// platform does not have).
#pragma once

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "ayarlar.h"
#include "cekirdek/kanal.h"
#include "cekirdek/oturum.h"
#include "yayin.h"

namespace movra_connect::boru {

// (request id, viewer's display name, viewer's computer number); a number of
// all ones is a withdrawal of that id.
using OnayMesaji = std::tuple<std::uint64_t, std::string, std::uint32_t>;
inline constexpr std::uint32_t geri_cekme_numarasi = 0xFFFFFFFFu;

// Carries approval requests from the host to the user interfaces and their
// answers back. Shared by counted reference; every method is safe from any
// thread.
class OnayMerkezi : public std::enable_shared_from_this<OnayMerkezi> {
  public:
    static constexpr std::size_t yayin_kapasitesi = 8;
    static constexpr std::chrono::milliseconds bekci_araligi{300};

    // The watchdogs run as tasks on `yurutucu`.
    static std::shared_ptr<OnayMerkezi> yeni(asio::any_io_executor yurutucu);

    // Registers a request and returns where its answer arrives: true
    // approved, false refused, a closed channel without a value unanswered.
    // With no listening user interface the channel is closed at once.
    cekirdek::kanal::Alici<bool> sor(std::string ad, std::uint32_t numara);

    // A new receiver of requests and withdrawals; the first call creates the
    // broadcast. Requests raised before it are not broadcast.
    YayinAlici<OnayMesaji> yayin();

    // A user interface that shows requests; nothing ever unregisters.
    void dinleyici_ekle() { dinleyiciler_.fetch_add(1); }

    // Answers an open request; an id that is no longer open has no effect.
    // Returns whether the answer reached an open request.
    bool yanitla(std::uint64_t id, bool onay);

  private:
    explicit OnayMerkezi(asio::any_io_executor yurutucu) : yurutucu_(std::move(yurutucu)) {}
    void bekci_baslat(std::uint64_t id);
    void yayinla(const OnayMesaji& mesaj);
    // One watchdog check: true while the request is still open and awaited.
    bool bekci_denetle(std::uint64_t id);

    asio::any_io_executor yurutucu_;
    std::mutex acik_kilit_;
    std::map<std::uint64_t, cekirdek::kanal::Gonderen<bool>> acik_;
    std::atomic<std::uint64_t> son_id_{0};
    std::atomic<std::uint64_t> dinleyiciler_{0};
    std::mutex yayinci_kilit_;
    std::optional<Yayinci<OnayMesaji>> yayinci_;
};

// Messages to a background instance, in their fixed order.
struct YeniGeciciSifre {};
struct KaliciSifre {
    std::optional<std::string> sifre;  // absent: remove the permanent password
};
struct OturumuKes {};
struct DurumBildir {};
struct Ayrilmis4 {};
struct Ayrilmis5 {};
using Istemciden = std::variant<YeniGeciciSifre, KaliciSifre, OturumuKes, DurumBildir, Ayrilmis4,
                                Ayrilmis5, movra_connect::ayarlar::Ayarlar>;

// The result of the last request: absent while waiting; an error text or
// nothing (success) otherwise.
struct IstekSonucu {
    std::optional<std::string> hata;
};

// The window's handle on a background instance.
class Uzak {
  public:
    Uzak(cekirdek::kanal::Gonderen<Istemciden> gonderen,
         std::optional<cekirdek::kanal::Gonderen<OnayMesaji>> onaylar);

    // Clears the last result and queues the message; a message for an
    // instance that has gone is dropped without an error, never blocking.
    void gonder(Istemciden mesaj);

    std::optional<IstekSonucu> son_sonuc() const;
    void sonuc_yaz(IstekSonucu sonuc);
    bool bayrak() const { return bayrak_->load(); }
    std::optional<movra_connect::ayarlar::Ayarlar> ayarlar() const;

  private:
    cekirdek::kanal::Gonderen<Istemciden> gonderen_;
    std::shared_ptr<std::mutex> sonuc_kilit_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<IstekSonucu>> sonuc_ =
        std::make_shared<std::optional<IstekSonucu>>(IstekSonucu{});
    std::shared_ptr<std::atomic<bool>> bayrak_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::mutex> ayar_kilit_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<movra_connect::ayarlar::Ayarlar>> ayarlar_ =
        std::make_shared<std::optional<movra_connect::ayarlar::Ayarlar>>();
    std::optional<cekirdek::kanal::Gonderen<OnayMesaji>> onaylar_;
};

// The client end of the service pipe. No background instance exists on this
// platform: always nothing, and both senders are dropped here.
std::optional<Uzak> istemci(cekirdek::kanal::Gonderen<cekirdek::oturum::HostOlayi> olaylar,
                            std::optional<cekirdek::kanal::Gonderen<OnayMesaji>> onaylar);

}  // namespace movra_connect::boru
