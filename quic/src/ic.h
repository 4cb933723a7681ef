// Internal declarations of the QUIC layer, shared by its sources.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quic/ayarlar.h"
#include "quic/baglanti.h"
#include "quic/uc.h"

namespace quic::ayrinti {

// Every connection ID this layer issues has this length, so short-header
// packets can be routed by their first bytes.
inline constexpr std::size_t cid_boyu = 16;
inline constexpr std::size_t sifirlama_sirri_boyu = 32;
// The largest UDP payload handled in one piece (a GRO batch or GSO send).
inline constexpr std::size_t azami_udp_yuku = 65'535;

ngtcp2_tstamp simdi();
void rastgele_doldur(std::uint8_t* hedef, std::size_t boy);

struct TlsSunucuKimligi {
    gnutls_certificate_credentials_t kimlik{nullptr};
    gnutls_priority_t oncelik{nullptr};
    ~TlsSunucuKimligi();
};

struct TlsIstemciKimligi {
    gnutls_certificate_credentials_t kimlik{nullptr};
    gnutls_priority_t oncelik{nullptr};
    ~TlsIstemciKimligi();
};

// Builds a TLS 1.3-only priority cache for QUIC. Throws std::system_error.
gnutls_priority_t quic_onceligi();

class BaglantiIc;

// One received UDP payload of one packet, borrowed from a receive block.
struct GelenParca {
    const std::uint8_t* veri;
    std::size_t boy;
    asio::ip::udp::endpoint uzak;
};

// A block of receive buffers; shared until every connection has processed
// the packets it carries, then handed back to the endpoint's pool. Left
// uninitialised: the kernel writes what arrives, so only the pages that
// carried packets ever become resident (each slot has room for a coalesced
// 64 KB burst, while most datagrams fill a fraction of one page).
struct AlimBlogu {
    std::unique_ptr<std::uint8_t[]> veri;
};
using AlimBloguPtr = std::shared_ptr<AlimBlogu>;

// The endpoint. Its receive loop runs on its own strand; the CID table and
// the accept queue are guarded by a mutex because connections update them
// from their strands.
class UcIc final : public UcArayuzu, public std::enable_shared_from_this<UcIc> {
  public:
    UcIc(const asio::any_io_executor& ex, asio::ip::udp::socket soket,
         std::shared_ptr<const SunucuAyari> sunucu);
    ~UcIc() override;

    void baslat();

    // UcArayuzu
    asio::any_io_executor yurutucu() const override { return ex_; }
    asio::ip::udp::endpoint yerel_adres() const override { return yerel_; }
    void istemci_ayari_ayarla(std::shared_ptr<const IstemciAyari> a) override;
    bool istemci_ayari_var_mi() const override;
    bool sunucu_mu() const override { return sunucu_ != nullptr; }
    void baglan(asio::ip::udp::endpoint hedef, std::string sunucu_adi,
                std::shared_ptr<const IstemciAyari> ayar, BaglantiTamam t,
                std::uint64_t islem) override;
    void kabul(BaglantiTamam t, std::uint64_t islem) override;
    void kapat() override;
    void birakildi() override;
    void iptal_et(std::uint64_t islem) override;

    // For connections, from their strands.
    // Sends `boy` bytes as packets of `parca` bytes (the last may be
    // shorter) in one system call where the kernel allows. Returns 0, or
    // EAGAIN/ENOBUFS when the socket buffer is full (nothing was sent).
    int gonder(const ngtcp2_addr& hedef, const std::uint8_t* veri, std::size_t boy,
               std::size_t parca);
    void cid_ekle(const ngtcp2_cid& cid, const std::shared_ptr<BaglantiIc>& b);
    void cid_sil(const ngtcp2_cid& cid);
    void baglanti_bitti(const std::shared_ptr<BaglantiIc>& b);
    // A server connection finished its handshake.
    void kabul_edildi(const std::shared_ptr<BaglantiIc>& b);
    // A server connection's handshake ended (done or failed): it no
    // longer counts among its source's pending handshakes. Idempotent.
    void el_sikismasi_bitti(const BaglantiIc* b);
    std::size_t el_sikisan() const override;
    bool sifirlama_jetonu(std::uint8_t* jeton, const ngtcp2_cid& cid) const;
    // The runtime is being destroyed: drop every connection and waiting
    // operation, so nothing keeps another alive in a cycle.
    void calisma_bitti();
    const ngtcp2_addr& yerel_ngtcp2() const { return yerel_ngtcp2_; }
    bool ipv6_mi() const { return yerel_.protocol() == asio::ip::udp::v6(); }

  private:
    asio::awaitable<void> alim_dongusu();
    void dagit(const AlimBloguPtr& blok, std::vector<GelenParca>& parcalar);
    std::shared_ptr<BaglantiIc> bul(const std::uint8_t* cid, std::size_t boy);
    std::shared_ptr<BaglantiIc> yeni_sunucu_baglantisi(const GelenParca& p,
                                                       const ngtcp2_pkt_hd& hd);
    void surum_muzakeresi(const GelenParca& p, const ngtcp2_version_cid& vc);
    void durumsuz_sifirla(const GelenParca& p, const ngtcp2_version_cid& vc);
    void yeniden_dene(const GelenParca& p, const ngtcp2_pkt_hd& hd);
    // Whether the connections have fallen far enough below their peak to
    // hand freed memory back; resets the peak when so. Under m_.
    bool bellek_iade_zamani();
    AlimBloguPtr blok_al();
    void kapanabilirse_kapat();  // under m_

    asio::any_io_executor ex_;
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::udp::socket soket_;
    int fd_;
    asio::ip::udp::endpoint yerel_;
    ngtcp2_addr yerel_ngtcp2_{};
    std::shared_ptr<const SunucuAyari> sunucu_;
    std::array<std::uint8_t, sifirlama_sirri_boyu> sifirlama_sirri_{};
    std::array<std::uint8_t, 32> jeton_sirri_{};  // seals Retry tokens
    std::atomic<bool> gso_var_{true};

    mutable std::mutex m_;
    std::shared_ptr<const IstemciAyari> istemci_;
    std::unordered_map<std::string, std::shared_ptr<BaglantiIc>> cidler_;
    std::unordered_map<BaglantiIc*, std::shared_ptr<BaglantiIc>> baglantilar_;
    std::deque<std::shared_ptr<BaglantiIc>> kabul_kuyrugu_;
    // Server connections still in their QUIC handshake, with their source,
    // and how many each source has.
    std::unordered_map<const BaglantiIc*, std::string> el_sikisanlar_;
    std::unordered_map<std::string, std::size_t> kaynak_el_sikisan_;
    // The most connections since memory was last handed back.
    std::size_t baglanti_zirvesi_{0};
    std::map<std::uint64_t, BaglantiTamam> kabul_bekleyenler_;
    bool kapali_{false};
    bool sahipsiz_{false};
    bool soket_kapali_{false};
    std::vector<std::unique_ptr<AlimBlogu>> bos_bloklar_;
    std::size_t yoldaki_bloklar_{0};
    asio::steady_timer blok_bekle_;
};

}  // namespace quic::ayrinti
