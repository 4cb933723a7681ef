// The session's file endpoint: offers and answers on the control stream,
// one unidirectional QUIC stream per accepted file, the large-group consent,
// and the shared transfer progress. Built alike by the host session and the
// client session.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cekirdek/dosya.h"
#include "cekirdek/dosya_alici.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/kanal.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum.h"
#include "cekirdek/pano.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// The sending end of the clipboard thread's channel.
using PanoKanali = kanal::Gonderen<pano::PanoOlayi>;

// The kind byte that starts a file-data stream.
inline constexpr uint8_t dosya_akis_turu = 2;
// File streams yield to the session's other streams (default priority 0).
inline constexpr int dosya_onceligi = -5;
// At most this many files are sent at once per side.
inline constexpr std::size_t azami_eszamanli_gonderim = 2;
// A copied file list above this many bytes waits for the viewer user's word.
inline constexpr uint64_t buyuk_grup_siniri = 209'715'200;
// Threads for the endpoint's file work (walks, reads, writes, hashing), so
// that none of it runs on the async runtime's workers.
inline constexpr std::size_t dosya_is_parcacigi = 4;

// The per-session file endpoint. Shared through std::shared_ptr by the
// session and the tasks it starts (senders, stream receivers, uploads); its
// status task holds only a weak reference. Every member may be called from
// any thread of the runtime, but `akis_isle` and the senders run a pipeline
// whose stages cancel each other: call `akis_isle` from a strand (the
// session's), never from a plain multi-threaded executor. The endpoint's
// own tasks (status, senders) run on a strand of its own. Control-message
// writes never report failure to callers: the session notices a broken
// control stream by itself.
class DosyaUcu : public std::enable_shared_from_this<DosyaUcu> {
  public:
    // Builds the endpoint and starts its status task on the endpoint's
    // strand. `klasor` is the receiving base folder (absent: this side
    // refuses offers); `pano` where completed clipboard groups go.
    static std::shared_ptr<DosyaUcu> durumla(quic::Baglanti baglanti,
                                             std::shared_ptr<KontrolYazici> yazici,
                                             std::optional<std::filesystem::path> klasor,
                                             std::optional<PanoKanali> pano,
                                             std::shared_ptr<dosya::AktarimDurumu> durum);
    ~DosyaUcu();
    DosyaUcu(const DosyaUcu&) = delete;
    DosyaUcu& operator=(const DosyaUcu&) = delete;

    // A copy of the current file-access provider (empty: none).
    dosya::Erisim erisim() const;

    // Installs the download folder into the receiver (if any) and the
    // provider into both the receiver and the endpoint.
    asio::awaitable<void> dosya_yoneticisi(std::optional<std::filesystem::path> klasor,
                                           dosya::Erisim erisim);

    // Records that this side is about to ask the peer's file manager for
    // `yollar` (DosyaIste): only a group answering such a request is taken
    // into the download folder. Call before the request is written. Does
    // nothing without a receiver.
    asio::awaitable<void> istendi(std::vector<std::string> yollar);

    // Handles the file messages (Teklif, TeklifKabul, TeklifRed,
    // DosyaSonucu, GrupDuyurusu, GrupOnayi) and returns nothing; returns any
    // other message unchanged for the session. Never fails.
    asio::awaitable<std::optional<mesaj::Kontrol>> kontrol_isle(mesaj::Kontrol m);

    // Offers the pending group when its id is `grup`; else does nothing.
    // Stops at the first failed write. Never fails.
    asio::awaitable<void> bekleyeni_gonder(uint64_t grup);

    // Offers local paths chosen through the remote file panel as one group
    // (walked on a worker through the provider). Sets the notice "Seçilenler
    // okunamadı" when nothing can be offered. Never announced, never fails.
    asio::awaitable<void> yoneticiden_gonder(std::vector<std::filesystem::path> yollar, bool amacli,
                                             std::optional<std::string> hedef);

    // Offers a copied file list as one clipboard group; a group above
    // buyuk_grup_siniri is announced and waits for consent. Throws Hata when
    // writing the announcement fails.
    asio::awaitable<void> grup_gonder(std::vector<std::filesystem::path> yollar);

    // Receives one file-data stream whose kind byte was read and answers the
    // peer with DosyaSonucu. Drops the stream unanswered when this side has
    // no receiver or the header cannot be read. Never fails.
    asio::awaitable<void> akis_isle(quic::AlYarisi akis);

    // The answer to a listing request: the listing through the provider on
    // a worker, cut to fit one frame (with a note), or the error text.
    asio::awaitable<mesaj::Liste> liste_yaniti(std::string yol);

    const std::shared_ptr<dosya::AktarimDurumu>& durum() const { return durum_; }
    // Offered files not yet refused or reported on (for the user interface).
    std::size_t sunulan_sayisi() const;
    // Files being sent right now: senders between opening their stream and
    // the peer's acknowledgement of its end (at most
    // azami_eszamanli_gonderim).
    std::size_t gonderimdeki() const { return yolda_.load(); }

  private:
    struct Bekleyen {
        uint64_t grup = 0;
        std::vector<dosya::YerelTeklif> teklifler;
    };

    DosyaUcu(quic::Baglanti baglanti, std::shared_ptr<KontrolYazici> yazici,
             std::optional<std::filesystem::path> klasor, std::optional<PanoKanali> pano,
             std::shared_ptr<dosya::AktarimDurumu> durum);

    static asio::awaitable<void> durum_gorevi(std::weak_ptr<DosyaUcu> zayif,
                                              std::shared_ptr<dosya::AktarimDurumu> durum,
                                              uint64_t sahip);
    asio::awaitable<void> gonderici(std::filesystem::path yerel, uint64_t id, uint64_t konum,
                                    uint64_t boyut);
    asio::awaitable<void> teklif_isle(dosya::DosyaTeklifi t);
    // Writes one control message under `yazici_`; throws Hata on failure.
    asio::awaitable<void> yaz(const mesaj::Kontrol& m);
    // The same, with the failure ignored.
    asio::awaitable<void> sessiz_yaz(const mesaj::Kontrol& m);
    void pano_dosyalari(std::vector<std::filesystem::path> yollar);
    uint64_t sahip() const { return sahip_; }

    // Random rather than the address: an endpoint made later at the same
    // address must not inherit this one's withdrawn wait.
    const uint64_t sahip_;
    // The endpoint's own tasks run here, each file sender with its pipeline.
    asio::strand<asio::any_io_executor> serit_;
    quic::Baglanti baglanti_;
    std::shared_ptr<KontrolYazici> yazici_;
    std::shared_ptr<dosya::AktarimDurumu> durum_;
    std::optional<PanoKanali> pano_;
    std::shared_ptr<dosya::AsenkronMutex<dosya::DosyaAlici>> alici_;

    mutable std::mutex sunulanlar_kilidi_;
    std::unordered_map<uint64_t, std::pair<std::filesystem::path, uint64_t>> sunulanlar_;
    std::mutex bekleyen_kilidi_;
    std::optional<Bekleyen> bekleyen_;
    mutable std::mutex erisim_kilidi_;
    dosya::Erisim erisim_;

    dosya::AsenkronSemafor gonderim_siniri_{azami_eszamanli_gonderim};
    std::atomic<std::size_t> yolda_{0};
    // Last member: destroyed first, so its threads end before the rest goes.
    asio::thread_pool havuz_{dosya_is_parcacigi};
};

// One upload chosen in the viewer's remote file panel: local paths and the
// remote folder they go into.
struct Yukleme {
    std::vector<std::filesystem::path> yollar;
    std::string klasor;
};

// The client session's upload task: offers each upload from `kanal` as one
// group (not requested, with the remote folder as target), one group after
// the other, until the channel closes. Never fails.
asio::awaitable<void> yukleme_gorevi(std::shared_ptr<DosyaUcu> uc, kanal::Alici<Yukleme> kanal);

}  // namespace cekirdek::oturum
