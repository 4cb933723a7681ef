// Clipboard synchronisation of one session, alike on both sides: a loop on a
// thread of its own polls the local clipboard, sends what the local user
// copied, writes what the peer sent, and never sends back what it wrote.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "cekirdek/dosya_ucu.h"
#include "cekirdek/kanal.h"
#include "cekirdek/pano.h"

namespace cekirdek::oturum {

// How often the loop polls the clipboard.
inline constexpr auto pano_dongu_suresi = std::chrono::milliseconds(400);
// Limits of what leaves this side: PNG size, and text length in characters.
inline constexpr std::size_t azami_pano_resmi = 921'600;
inline constexpr std::size_t azami_pano_karakteri = 262'144;

// Whether content may go to the peer: a non-empty text of at most 262,144
// characters whose clipboard message also fits one control frame (a text of
// four-byte characters would otherwise end the session on the peer's frame
// limit), or a PNG of 1 to 921,600 bytes.
bool gonderilebilir_mi(const pano::PanoIcerik& icerik);

// Queues a clipboard event for the other end of `kanal` (either way between
// the session and its clipboard thread) in place of a queued one of the same
// kind: only the newest of each kind is ever written, so the queue holds at
// most one text, one image and one file list, each at most one control
// frame, however fast the peer or the user copies. False when the receiver
// has gone.
bool pano_kuyrukla(const PanoKanali& kanal, pano::PanoOlayi olay);

// One clipboard loop's state and its cycle, separate from the thread so that
// it can be driven step by step. Owned by the clipboard thread.
class PanoDongusu {
  public:
    PanoDongusu(std::unique_ptr<pano::PanoErisim> pano, kanal::Gonderen<pano::PanoOlayi> giden,
                kanal::Alici<pano::PanoOlayi> gelen);

    // One cycle: write what the peer sent, then look for a local change.
    // False when the sender task has gone and the loop must end.
    bool tur();

  private:
    void gelenleri_yaz();
    void gelen_yaz(pano::PanoOlayi olay);
    bool gonder(pano::PanoOlayi olay);

    std::unique_ptr<pano::PanoErisim> pano_;
    kanal::Gonderen<pano::PanoOlayi> giden_;
    kanal::Alici<pano::PanoOlayi> gelen_;
    pano::DosyaIzleyici izleyici_;
    std::optional<pano::Ozet> son_ozet_;
    bool taban_alindi_ = false;  // the first cycle has looked at the clipboard
};

// Starts the clipboard loop on a detached thread of its own and returns at
// once. The factory is called on that thread; nothing from it ends the thread
// at once. The thread ends within one cycle after `dur` is set, and as soon
// as a send finds the sender task gone; the session dropping `gelen`'s
// sending end does not end it.
void pano_baslat(pano::PanoKurucu kurucu, kanal::Gonderen<pano::PanoOlayi> giden,
                 kanal::Alici<pano::PanoOlayi> gelen, std::shared_ptr<std::atomic<bool>> dur,
                 std::chrono::nanoseconds dongu = pano_dongu_suresi);

// The clipboard's async sender task: sends text and images as `Pano` control
// messages (each written whole under the control stream's lock) and hands
// copied file lists to the file endpoint as groups of their own tasks (only
// when the session allows file transfer). Ends when the channel is closed
// and drained, or at the first failed write; what is still queued is dropped.
asio::awaitable<void> pano_gonder(kanal::Alici<pano::PanoOlayi> alici,
                                  std::shared_ptr<KontrolYazici> yazici,
                                  std::shared_ptr<DosyaUcu> uc, bool dosya_izinli);

}  // namespace cekirdek::oturum
