// The connection and stream internals: one ngtcp2_conn and its GnuTLS
// session, owned by one strand. BaglantiIc is written across four files:
// baglanti.cpp (set-up, incoming packets, errors and closing, the public
// operations), baglanti_geri_cagri.cpp (the engine's callbacks),
// baglanti_akis.cpp (opening and accepting streams, send budget, receive
// credit) and baglanti_gonderim.cpp (the send path and its timer); akis.cpp
// holds AkisIc.
#pragma once

#include <atomic>
#include <map>
#include <unordered_map>

#include "ic.h"
#include "quic/akis.h"

namespace quic::ayrinti {

class BaglantiIc;

// The engine's callback table for a server or a client connection, the
// crypto layer's way from its reference back to the engine, and the client's
// certificate check for GnuTLS (baglanti_geri_cagri.cpp).
ngtcp2_callbacks geri_cagirmalar(bool sunucu);
ngtcp2_conn* ref_baglanti(ngtcp2_crypto_conn_ref* r);
int sertifika_dogrula(gnutls_session_t s);

// One stream. Its state lives on the connection's strand; the public
// AkisArayuzu calls move there by posting.
class AkisIc final : public AkisArayuzu, public std::enable_shared_from_this<AkisIc> {
  public:
    AkisIc(const std::shared_ptr<BaglantiIc>& b, std::int64_t kimlik, bool gonderir, bool alir);

    // AkisArayuzu (any thread)
    std::int64_t kimlik() const override { return kimlik_; }
    asio::any_io_executor yurutucu() const override { return genel_; }
    void yaz(std::vector<asio::const_buffer> b, BoyutTamam t, std::uint64_t islem) override;
    void oku(std::vector<asio::mutable_buffer> b, BoyutTamam t, std::uint64_t islem) override;
    void sonuna_kadar_oku(std::size_t sinir, VeriTamam t, std::uint64_t islem) override;
    void bitir(Tamam t) override;
    void onay_bekle(Tamam t, std::uint64_t islem) override;
    void sifirla(std::uint64_t kod) override;
    void durdur(std::uint64_t kod) override;
    void oncelik_ayarla(int oncelik) override;
    std::optional<std::uint64_t> sifirlama_kodu() const override;
    std::optional<std::uint64_t> durdurma_kodu() const override;
    void gonderen_birakildi() override;
    void alan_birakildi() override;
    void iptal_et(std::uint64_t islem) override;

    // Connection side (strand only).
    // Unsent bytes as iovecs, at most `azami` of them.
    std::size_t gonderilecekler(ngtcp2_vec* v, std::size_t azami) const;
    bool gonderilecek_var_mi() const;
    bool fin_gonderilecek_mi() const;
    void gonderildi(std::size_t bayt, bool fin);
    void onaylandi(std::uint64_t ofset, std::uint64_t boy);
    void veri_geldi(const std::uint8_t* v, std::size_t boy, bool fin);
    void karsi_sifirladi(std::uint64_t kod);
    // The engine refused to send: the peer stopped the stream. Its code
    // arrives with kapandi().
    void karsi_durdurdu();
    void kapandi(bool hatasiz, std::optional<std::uint64_t> kod);
    void baglanti_bitti(std::error_code hata);
    void alan_acildi();
    void akis_verisi_acildi();
    void calisma_bitti();

    int oncelik() const { return oncelik_; }
    bool hazirda{false};
    bool engelli{false};
    bool okunacak{false};  // has new data; the reader is served after the batch
    void okumayi_dene_disaridan() { okumayi_dene(); }
    bool alan_bekliyor{false};

  private:
    friend class BaglantiIc;
    // Sent bytes stay here, unchanged, until acknowledged: the engine points
    // into them. Left uninitialised on allocation, as they are filled at once.
    struct Parca {
        std::uint64_t baslangic;
        std::unique_ptr<std::uint8_t[]> veri;
        std::size_t boy;
    };
    struct BekleyenYazma {
        std::vector<asio::const_buffer> b;
        BoyutTamam t;
        std::uint64_t islem;
    };
    struct BekleyenOkuma {
        std::vector<asio::mutable_buffer> b;
        BoyutTamam t;
        std::uint64_t islem;
    };
    struct BekleyenToplama {
        std::size_t sinir;
        std::vector<std::uint8_t> birikim;
        VeriTamam t;
        std::uint64_t islem;
    };

    void yazmayi_dene();
    void okumayi_dene();
    void onayi_dene();
    void gonderim_bitti(std::error_code hata);
    void tamponu_birak();
    // Drops the received bytes nobody read, crediting them back.
    void tamponu_at();
    std::error_code okuma_durumu() const;
    std::size_t tampondan_kopyala(std::span<std::uint8_t> hedef);
    template <class F>
    void strandda(F f);

    std::weak_ptr<BaglantiIc> b_;
    asio::strand<asio::any_io_executor> strand_;
    asio::any_io_executor genel_;
    const std::int64_t kimlik_;
    int oncelik_{0};

    // Send side.
    bool gonderir_;
    std::deque<Parca> parcalar_;
    std::uint64_t yazilan_{0};     // bytes accepted from the application
    std::uint64_t gonderilen_{0};  // bytes handed to ngtcp2 once
    std::uint64_t onaylanan_{0};   // acknowledged prefix
    std::uint64_t tampon_{0};      // bytes held and counted in the connection's window
    bool fin_istendi_{false};
    bool fin_gonderildi_{false};
    bool fin_ayri_{false};  // FIN went in a frame without data
    bool fin_onaylandi_{false};
    bool kapandi_{false};
    std::error_code gonderim_hatasi_;
    std::optional<BekleyenYazma> yazma_;
    std::optional<std::pair<Tamam, std::uint64_t>> onay_;

    // Receive side.
    bool alir_;
    std::deque<std::vector<std::uint8_t>> gelen_;
    std::size_t on_ofset_{0};
    bool fin_alindi_{false};
    std::error_code okuma_hatasi_;
    std::optional<BekleyenOkuma> okuma_;
    std::optional<BekleyenToplama> toplama_;

    static constexpr std::int64_t kod_yok = -1;
    std::atomic<std::int64_t> sifirlama_kodu_{kod_yok};
    std::atomic<std::int64_t> durdurma_kodu_{kod_yok};
};

class BaglantiIc final : public BaglantiArayuzu, public std::enable_shared_from_this<BaglantiIc> {
  public:
    struct Kurulum {
        std::shared_ptr<UcIc> uc;
        asio::any_io_executor ex;
        bool sunucu;
        std::shared_ptr<const SunucuAyari> sunucu_ayari;
        std::shared_ptr<const IstemciAyari> istemci_ayari;
        asio::ip::udp::endpoint uzak;
        std::string sunucu_adi;
        // Server after a Retry: the client's first destination ID, and the
        // token that proved its address.
        std::optional<ngtcp2_cid> ozgun_dcid = {};
        std::vector<std::uint8_t> jeton = {};
    };

    explicit BaglantiIc(Kurulum k);
    ~BaglantiIc() override;

    // Creates the ngtcp2 connection and TLS session. For a server, `hd` is
    // the client's first Initial. Returns a system or quic error.
    std::error_code kur(const ngtcp2_pkt_hd* hd);

    asio::strand<asio::any_io_executor>& strand() { return strand_; }
    const asio::any_io_executor& genel() const { return genel_; }

    // Strand only.
    void paketleri_isle(const std::vector<GelenParca>& parcalar);
    void yazmayi_planla();
    void yaz();
    // Client: `t` completes when the handshake is done (or failed).
    void el_sikisma_bekle(UcArayuzu::BaglantiTamam t, std::uint64_t islem);
    void bekleyen_el_sikismasini_iptal(std::uint64_t islem);
    void reddet();         // server: refuse with CONNECTION_REFUSED
    void calisma_bitti();  // the runtime is being destroyed
    ngtcp2_conn* conn() { return conn_; }
    void hazira_al(AkisIc& a);
    void hazirdan_cikar(AkisIc& a);
    bool tampona_yer_var(std::uint64_t bayt, std::uint64_t akis_tamponu) const;
    std::uint64_t yer(std::uint64_t akis_tamponu) const;
    void tampon_degisti(std::int64_t fark);
    void alan_bekle(const std::shared_ptr<AkisIc>& a);
    void okundu(std::int64_t kimlik, std::size_t bayt);
    void okunacak(const std::shared_ptr<AkisIc>& a);
    void akis_sil(std::int64_t kimlik);
    // Gives back the connection-wide credit of `bayt` received bytes that
    // the application dropped unread (stream-level credit no longer matters
    // for such a stream).
    void kredi_iade(std::size_t bayt);
    const TasimaAyari& tasima() const { return *tasima_; }

    // BaglantiArayuzu (any thread)
    asio::any_io_executor yurutucu() const override { return genel_; }
    void cift_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                       std::uint64_t islem) override;
    void tek_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, GonderTamam t,
                      std::uint64_t islem) override;
    void cift_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                          std::uint64_t islem) override;
    void tek_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, AlTamam t,
                         std::uint64_t islem) override;
    std::error_code datagram_gonder(std::span<const std::uint8_t> veri) override;
    void datagram_al(VeriTamam t, std::uint64_t islem) override;
    std::optional<std::size_t> azami_datagram() const override;
    std::chrono::nanoseconds rtt() const override;
    asio::ip::udp::endpoint uzak_adres() const override;
    std::string alpn() const override;
    void kapat(std::uint64_t kod, std::string neden) override;
    void dogrulandi() override;
    void kapanis_bekle(KapanisTamam t, std::uint64_t islem) override;
    std::optional<Kapanis> kapanis() const override;
    std::error_code anahtar_disa_aktar(std::string_view etiket,
                                       std::span<const std::uint8_t> baglam,
                                       std::span<std::uint8_t> cikti) const override;
    void birakildi() override;
    void iptal_et(std::uint64_t islem) override;

    // ngtcp2 callbacks (strand only).
    int cb_el_sikisma_tamam();
    int cb_akis_verisi(std::uint32_t bayraklar, std::int64_t kimlik, const std::uint8_t* veri,
                       std::size_t boy);
    int cb_onay(std::int64_t kimlik, std::uint64_t ofset, std::uint64_t boy);
    int cb_akis_acildi(std::int64_t kimlik);
    int cb_akis_kapandi(std::uint32_t bayraklar, std::int64_t kimlik, std::uint64_t kod);
    int cb_akis_sifirlandi(std::int64_t kimlik, std::uint64_t kod);
    int cb_akis_hakki(bool cift);
    int cb_akis_verisi_acildi(std::int64_t kimlik);
    int cb_datagram(const std::uint8_t* veri, std::size_t boy);
    int cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t boy);
    int cb_cid_sil(const ngtcp2_cid* cid);
    int cb_durumsuz_sifirlama();
    bool sertifika_kabul_mu(gnutls_session_t s);

    ngtcp2_crypto_conn_ref ref{};

  private:
    struct AcmaIstegi {
        bool cift;
        std::shared_ptr<BaglantiSahibi> sahip;
        CiftTamam cift_t;
        GonderTamam tek_t;
        std::uint64_t islem;
    };
    struct KabulIstegi {
        std::shared_ptr<BaglantiSahibi> sahip;
        CiftTamam cift_t;
        AlTamam tek_t;
        std::uint64_t islem;
    };

    // One call's batch of packets (baglanti_gonderim.cpp).
    struct Parti;

    template <class F>
    void strandda(F f);
    std::error_code tls_kur();
    void zamanla();
    void zamanlayici_doldu();
    void hata_isle(int rv);
    void sonlandir(Kapanis k);
    void kapanis_paketi_yaz(const ngtcp2_ccerr& ccerr);
    int gonder(const std::uint8_t* veri, std::size_t boy, std::size_t parca);
    void bekleyeni_gonder();
    // The send path's steps. The fillers write one packet at the batch's
    // end: its size, 0 when nothing may be sent now, NGTCP2_ERR_WRITE_MORE
    // to be called again, or the engine's fatal error. siradaki_datagram
    // takes the next queued datagram unless one still waits for room, and
    // says whether there is one.
    bool siradaki_datagram();
    ngtcp2_ssize datagramdan_doldur(Parti& p);
    ngtcp2_ssize akistan_doldur(Parti& p);
    void sirayi_dondur(AkisIc& a);
    // Counts the packet just written into the batch, sending the batch when
    // it cannot grow; false when the socket refused it.
    bool partiye_kat(Parti& p, std::size_t boy);
    bool partiyi_gonder(const Parti& p);
    void anlik_goruntu();
    void acmalari_dene();
    void kabulleri_dene();
    void datagramlari_dene();
    AkisIc* siradaki_akis();
    std::shared_ptr<AkisIc> yeni_akis(std::int64_t kimlik);

    Kurulum k_;
    std::shared_ptr<const TasimaAyari> tasima_;
    asio::any_io_executor genel_;
    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer zamanlayici_;
    asio::steady_timer tekrar_;
    ngtcp2_tstamp planli_{UINT64_MAX};
    ngtcp2_conn* conn_{nullptr};
    gnutls_session_t tls_{nullptr};
    mutable std::mutex tls_m_;
    ngtcp2_path_storage yol_{};
    std::string alpn_;

    bool el_sikisma_tamam_{false};
    // The pre-login limits are in force (server, until dogrulandi).
    bool giris_oncesi_{false};
    // The connection-wide receive window is finite, so consumed bytes must
    // be credited back.
    bool pencere_sonlu_{false};
    std::uint64_t verilen_kredi_{0};  // connection credit given back so far
    bool alpn_hatasi_{false};
    bool durumsuz_sifirlandi_{false};
    bool yazma_planli_{false};
    bool bitti_{false};
    bool yazarken_{false};
    std::optional<std::pair<UcArayuzu::BaglantiTamam, std::uint64_t>> el_sikisma_;
    std::optional<std::vector<std::uint8_t>> dg_simdiki_;
    std::vector<std::uint8_t> kapanis_paketi_;
    int kapanis_tekrari_{0};
    std::vector<std::uint8_t> gidecek_;  // a batch the socket refused for now
    std::size_t gidecek_parca_{0};
    std::vector<ngtcp2_cid> cidler_;

    std::unordered_map<std::int64_t, std::shared_ptr<AkisIc>> akislar_;
    std::map<int, std::deque<AkisIc*>, std::greater<int>> hazir_;
    std::uint64_t tampon_{0};
    std::deque<std::weak_ptr<AkisIc>> alan_bekleyenler_;
    std::vector<std::shared_ptr<AkisIc>> okunacaklar_;

    std::deque<std::shared_ptr<AkisIc>> gelen_cift_;
    std::deque<std::shared_ptr<AkisIc>> gelen_tek_;
    std::deque<AcmaIstegi> acma_istekleri_;
    std::deque<KabulIstegi> cift_kabul_;
    std::deque<KabulIstegi> tek_kabul_;

    std::deque<std::vector<std::uint8_t>> gelen_dg_;
    std::size_t gelen_dg_bayt_{0};
    std::deque<std::pair<VeriTamam, std::uint64_t>> dg_bekleyenler_;
    std::deque<std::vector<std::uint8_t>> giden_dg_;  // guarded by dg_m_
    std::size_t giden_dg_bayt_{0};                    // guarded by dg_m_
    std::mutex dg_m_;
    int dg_deneme_{0};

    std::vector<std::pair<KapanisTamam, std::uint64_t>> kapanis_bekleyenler_;
    mutable std::mutex durum_m_;
    std::optional<Kapanis> kapanis_;  // guarded by durum_m_
    asio::ip::udp::endpoint uzak_;    // guarded by durum_m_
    std::atomic<std::int64_t> rtt_ns_{0};
    std::atomic<std::int64_t> azami_dg_{-1};
    std::atomic<bool> el_sikisma_bitti_{false};

    std::vector<std::uint8_t> tx_;
};

// Runs `f` on the connection's strand, keeping the connection alive until then.
template <class F>
void BaglantiIc::strandda(F f) {
    asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
}

}  // namespace quic::ayrinti
