#include "cekirdek/oturum_istemci.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>

#include "cekirdek/bekleme.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_goruntu.h"
#include "cekirdek/oturum_kare_yolu.h"
#include "cekirdek/oturum_pano.h"
#include "cekirdek/tasima.h"

namespace cekirdek::oturum {

namespace {

using namespace std::chrono_literals;

// How long the end of the control stream (with Ayril) gets to be
// acknowledged, and the host to close in answer, before the connection is
// closed from this side: closing at once would throw away what is still
// queued. A host answers within milliseconds; the bound only matters when
// it is gone or badly loaded.
constexpr auto ayrilis_siniri = 2s;

// One task of the session, stopped when its owner is dropped (or earlier,
// by durdur). It runs on a strand of its own so the stop can be delivered
// between its steps.
class Gorev {
  public:
    Gorev() = default;
    Gorev(const asio::any_io_executor& ex, asio::awaitable<void> is)
        : serit_(asio::make_strand(ex)), sinyal_(std::make_shared<asio::cancellation_signal>()) {
        asio::co_spawn(
            *serit_, std::move(is),
            asio::bind_cancellation_slot(sinyal_->slot(), [s = sinyal_](std::exception_ptr) {}));
    }
    Gorev(Gorev&&) noexcept = default;
    Gorev& operator=(Gorev&& o) noexcept {
        durdur();
        serit_ = std::move(o.serit_);
        sinyal_ = std::move(o.sinyal_);
        return *this;
    }
    Gorev(const Gorev&) = delete;
    Gorev& operator=(const Gorev&) = delete;
    ~Gorev() { durdur(); }

    void durdur() {
        if (!sinyal_) return;
        asio::dispatch(*serit_,
                       [s = std::move(sinyal_)] { s->emit(asio::cancellation_type::terminal); });
    }

  private:
    std::optional<asio::strand<asio::any_io_executor>> serit_;
    std::shared_ptr<asio::cancellation_signal> sinyal_;
};

// Closes the connection when the session ends by any path, a cancelled
// task included, so that the host learns at once.
struct Kapatici {
    quic::Baglanti b;
    ~Kapatici() {
        if (b.gecerli_mi()) b.kapat(kapanis_normal, bitti_nedeni);
    }
};

// QUIC-layer failures as the core reports them.
template <class T>
asio::awaitable<T> hatasiz(asio::awaitable<T> is) {
    try {
        co_return co_await std::move(is);
    } catch (const std::system_error& e) {
        throw tasima::hata(e.code());
    }
}

// Writes one control message under the shared lock.
asio::awaitable<void> kontrol_yaz(KontrolYazici& yazici, const mesaj::Kontrol& m) {
    auto kilit = co_await yazici.kilitle();
    co_await mesaj::yaz(*kilit, m);
}

using KareGonderen = kanal::Gonderen<GelenKare>;

// ---- The tasks ----

asio::awaitable<void> rtt_yayinla(quic::Baglanti b, std::shared_ptr<std::atomic<uint32_t>> rtt) {
    asio::steady_timer zaman(co_await asio::this_coro::executor);
    while (!b.kapanis()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(b.rtt()).count();
        rtt->store(static_cast<uint32_t>(
            std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max())));
        zaman.expires_after(rtt_araligi);
        co_await zaman.async_wait(asio::use_awaitable);
    }
}

// The host's screen list names the size of the pictures to come: the first
// picture's buffer is readied from it meanwhile. (A screen larger than the
// canvas's limits, whose pictures come shrunk, gets none.)
void ilk_tamponu_hazirla(IlkTampon& ilk, const mesaj::EkranListesi& liste) {
    if (liste.secili >= liste.ekranlar.size()) return;
    const yakalama::EkranBilgisi& e = liste.ekranlar[liste.secili];
    ilk.hazirla(e.genislik, e.yukseklik);
}

// Every control message first goes to the file endpoint; clipboard content
// to the clipboard thread; the rest to the application.
asio::awaitable<void> kontrol_okuyucu(quic::AlYarisi al, std::shared_ptr<DosyaUcu> uc,
                                      std::optional<PanoKanali> pano,
                                      std::optional<kanal::Gonderen<mesaj::Kontrol>> uygulama,
                                      std::shared_ptr<IlkTampon> ilk) {
    try {
        while (true) {
            mesaj::Kontrol m = co_await mesaj::oku<mesaj::Kontrol>(al);
            if (const auto* liste = std::get_if<mesaj::EkranListesi>(&m))
                ilk_tamponu_hazirla(*ilk, *liste);
            auto isleme = uc->kontrol_isle(std::move(m));
            std::optional<mesaj::Kontrol> kalan = co_await std::move(isleme);
            if (!kalan) continue;
            if (auto* p = std::get_if<mesaj::Pano>(&*kalan)) {
                if (pano) {
                    std::visit(
                        [&](auto& icerik) {
                            pano_kuyrukla(*pano, pano::PanoOlayi{std::move(icerik)});
                        },
                        p->icerik);
                }
                continue;
            }
            if (uygulama) uygulama->dene_gonder(std::move(*kalan));
        }
    } catch (const std::exception&) {
        // The stream ended or broke: the session notices the connection.
    }
}

// Writes the application's control messages. Ayril is the last: once it is
// written, `ayrildi` says so and the task ends. A request for the host's
// files is recorded with the file endpoint first, which takes only the files
// asked for into the download folder.
asio::awaitable<void> kontrol_yazici(kanal::Alici<mesaj::Kontrol> giden,
                                     std::shared_ptr<KontrolYazici> yazici,
                                     std::shared_ptr<DosyaUcu> uc,
                                     std::shared_ptr<std::atomic<bool>> ayrildi) {
    try {
        while (auto m = co_await giden.async_al()) {
            if (const auto* iste = std::get_if<mesaj::DosyaIste>(&*m)) {
                auto kayit = uc->istendi(iste->yollar);
                co_await std::move(kayit);
            }
            const bool veda = std::holds_alternative<mesaj::Ayril>(*m);
            co_await kontrol_yaz(*yazici, *m);
            if (veda) {
                ayrildi->store(true);
                break;
            }
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> girdi_yazici(quic::Baglanti b, kanal::Alici<mesaj::Girdi> girdi) {
    try {
        quic::GonderYarisi akis = co_await b.tek_yonlu_ac();
        akis.oncelik_ayarla(girdi_onceligi);
        const uint8_t tur = girdi_akis_turu;
        co_await asio::async_write(akis, asio::buffer(&tur, 1), asio::use_awaitable);
        while (auto g = co_await girdi.async_al()) {
            const Baytlar govde = mesaj::kodla(*g);
            co_await mesaj::cerceve_yaz(akis, govde);
        }
        co_await akis.bitir();
    } catch (const std::exception&) {
    }
}

// Frame streams being read right now. A frame stream holds its reader and
// the bytes that arrived so far until the frame is whole; the host decides
// how many it opens and how slowly it fills them, so both are bounded here.
using AcikKareAkislari = std::shared_ptr<std::atomic<std::size_t>>;

// One claimed place among the open frame streams, given back when it goes.
class KareAkisiYeri {
  public:
    explicit KareAkisiYeri(AcikKareAkislari a) : a_(std::move(a)) {}
    KareAkisiYeri(const KareAkisiYeri&) = delete;
    KareAkisiYeri& operator=(const KareAkisiYeri&) = delete;
    ~KareAkisiYeri() { a_->fetch_sub(1); }
    // A place, or nothing when azami_acik_kare_akisi are already taken.
    static std::optional<KareAkisiYeri> al(const AcikKareAkislari& a) {
        if (a->fetch_add(1) >= azami_acik_kare_akisi) {
            a->fetch_sub(1);
            return std::nullopt;
        }
        return std::optional<KareAkisiYeri>(std::in_place, a);
    }

  private:
    AcikKareAkislari a_;
};

asio::awaitable<void> akis_okuyucu(quic::AlYarisi al, KareGonderen kareler,
                                   std::shared_ptr<DosyaUcu> uc, AcikKareAkislari acik) {
    try {
        uint8_t tur = 0;
        co_await al.tam_oku(asio::buffer(&tur, 1));
        if (tur == dosya_akis_turu) {
            auto isleme = uc->akis_isle(std::move(al));
            co_await std::move(isleme);
            co_return;
        }
        if (tur != h264_akis_turu && tur != karo_akis_turu) co_return;
        // Over the bound the stream is given up at once: its frame counts as
        // lost, and the host repairs or sends a key frame as for any loss.
        std::optional<KareAkisiYeri> yer = KareAkisiYeri::al(acik);
        if (!yer) {
            al.durdur(0);
            co_return;
        }
        // A frame that takes longer than this is of no use any more, and a
        // stalled stream must not keep its place for ever.
        auto okuma =
            bekleme::en_fazla(kare_akisi_suresi, kare_akisi_oku(al, tur == karo_akis_turu));
        std::optional<KareOgesi> oge = co_await std::move(okuma);
        if (!oge) {
            al.durdur(0);
            co_return;
        }
        GelenKare kare{oge->baslik, std::move(oge->veri), false, oge->karo};
        co_await kareler.async_gonder(std::move(kare));
    } catch (const std::exception&) {
        // A stream reset because its datagram copy arrived first ends here,
        // like any other broken stream.
    }
}

asio::awaitable<void> akis_kabulcu(quic::Baglanti b, KareGonderen kareler,
                                   std::shared_ptr<DosyaUcu> uc) {
    const auto ex = co_await asio::this_coro::executor;
    // The readers run on this task's strand, so the limits' timers and the
    // reads they cancel never meet on two threads.
    auto acik = std::make_shared<std::atomic<std::size_t>>(0);
    try {
        while (true) {
            quic::AlYarisi al = co_await b.tek_yonlu_kabul();
            asio::co_spawn(ex, akis_okuyucu(std::move(al), kareler, uc, acik), asio::detached);
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> datagram_okuyucu(quic::Baglanti b, KareGonderen kareler) {
    try {
        while (true) {
            const Baytlar d = co_await b.datagram_al();
            auto oge = kare_datagrami_coz(d);
            if (!oge) continue;
            GelenKare kare{oge->baslik, std::move(oge->veri), true, oge->karo};
            if (!co_await kareler.async_gonder(std::move(kare))) co_return;
        }
    } catch (const std::exception&) {
    }
}

// ---- Start-up after the acceptance ----

KarsiTaraf karsi_taraf(const Kabul& kabul) {
    KarsiTaraf k;
    k.ad = kabul.host.ad;
    k.duzen_kimligi = kabul.host.duzen;
    k.acik = kabul.host.acik;
    k.numara = kabul.host.numara;
    k.yonetici = kabul.host.yonetici;
    k.hesapla = kabul.hesap_kipi;
    k.kalici = kabul.kalici;
    k.denetim = kabul.sonuc.girdi;
    k.dosya = kabul.sonuc.dosya;
    k.pano = kabul.sonuc.pano;
    return k;
}

// The viewer's display size, once known and worth announcing.
asio::awaitable<std::optional<mesaj::EkranBoyutu>> ekran_boyutu_bekle(
    const std::atomic<uint64_t>& hucre) {
    asio::steady_timer zaman(co_await asio::this_coro::executor);
    uint64_t deger = hucre.load();
    for (int i = 0; deger == 0 && i < ekran_yoklama_sayisi; ++i) {
        zaman.expires_after(ekran_yoklama_araligi);
        co_await zaman.async_wait(asio::use_awaitable);
        deger = hucre.load();
    }
    const auto genislik = static_cast<uint32_t>(deger >> 32);
    const auto yukseklik = static_cast<uint32_t>(deger);
    if (genislik < en_kucuk_ekran_genisligi || yukseklik < en_kucuk_ekran_yuksekligi)
        co_return std::nullopt;
    co_return mesaj::EkranBoyutu{genislik, yukseklik};
}

// The tasks in the order the session stops them.
struct Gorevler {
    Gorev akis_kabulcu;
    Gorev datagram_okuyucu;
    Gorev kontrol_okuyucu;
    Gorev pano_gonderici;
    std::shared_ptr<std::atomic<bool>> pano_dur = std::make_shared<std::atomic<bool>>(false);
    Gorev kontrol_yazici;
    Gorev yukleme;
    Gorev girdi_yazici;
    Gorev rtt;

    ~Gorevler() { durdur(); }
    void durdur() {
        akis_kabulcu.durdur();
        datagram_okuyucu.durdur();
        kontrol_okuyucu.durdur();
        pano_gonderici.durdur();
        pano_dur->store(true);
        kontrol_yazici.durdur();
        yukleme.durdur();
        girdi_yazici.durdur();
        rtt.durdur();
    }
};

void iz_yaz(GoruntuDurumu& durum) {
    const auto [datagram, akis] = durum.ilk_gelenler();
    std::fprintf(stderr, "[iz-goruntuleyici] ilk gelen: datagram %llu, akış %llu\n",
                 static_cast<unsigned long long>(datagram), static_cast<unsigned long long>(akis));
}

// How the picture loop ended.
enum class Son { Ayrildi, Kapandi };

}  // namespace

std::string kapanis_hatasi(const std::optional<quic::Kapanis>& kapanis) {
    if (kapanis && kapanis->kaynak == quic::Kapanis::Kaynak::KarsiTaraf && kapanis->uygulama) {
        if (kapanis->neden.starts_with("kesildi: paylasim")) return paylasim_kaldirildi_metni;
        if (kapanis->neden.starts_with(kesildi_nedeni)) return karsidan_kesildi_metni;
    }
    return baglanti_kapandi_metni;
}

std::string kapanis_hatasi(const quic::Baglanti& baglanti) {
    return kapanis_hatasi(baglanti.kapanis());
}

namespace {

// What baglan_calistir was given, handed down whole.
struct BaglanGirdisi {
    std::string sifre;
    std::string ad;
    std::string duzen_kimligi;
    kanal::Gonderen<KarsiTaraf> karsi;
    kanal::Gonderen<GoruntuOlayi> goruntu;
    kanal::Alici<mesaj::Girdi> girdi;
    BaglanSecenek secenek;
    std::shared_ptr<const kimlik::Kimlik> kimlik;
};

// The session on a connection made, from the handshake on.
asio::awaitable<void> oturumu_surdur(quic::Baglanti b, BaglanGirdisi g) {
    auto& [sifre, ad, duzen_kimligi, karsi, goruntu, girdi, secenek, kimlik] = g;
    const auto ex = co_await asio::this_coro::executor;
    Kapatici kapatici{b};
    auto acilis = hatasiz(b.cift_yonlu_ac());
    quic::CiftAkis kontrol = co_await std::move(acilis);

    // The handshake, up to the host's verdict.
    BaglananElAyari el;
    el.kimlik = kimlik;
    el.numara = secenek.numara;
    el.ad = std::move(ad);
    el.duzen = std::move(duzen_kimligi);
    el.seviye = secenek.seviye.value_or(mesaj::protokol_seviyesi);
    const uint16_t benim_seviye = el.seviye;
    el.sifre = std::move(sifre);
    el.hesap = secenek.hesap;
    el.beklenen_anahtar = secenek.beklenen_anahtar;
    el.gelen_kontrol = secenek.gelen_kontrol;
    Kabul kabul;
    {
        BirlesikAkis akis(kontrol);
        try {
            auto el_sikisma = baglanan_el_sikismasi(akis, tasima::baglanti_bagi(b), std::move(el));
            kabul = co_await std::move(el_sikisma);
        } catch (const std::exception&) {
            // A host turning a login away for want of a place closes at once,
            // before any verdict: the reason is in the close.
            const auto k = b.kapanis();
            if (k && k->uygulama && k->neden == mesgul_nedeni) throw Hata(mesgul_metni);
            throw;
        }
    }

    // 1. The peer description, once; nobody waiting is fine.
    {
        auto tek = std::move(karsi);
        tek.dene_gonder(karsi_taraf(kabul));
    }

    Gorevler gorevler;
    // 2. Round-trip time.
    if (secenek.rtt_ms) gorevler.rtt = Gorev(ex, rtt_yayinla(b, secenek.rtt_ms));

    // 3. The display size, for a host that can use it.
    if (kabul.seviye >= 2 && secenek.ekran_boyutu) {
        std::optional<mesaj::EkranBoyutu> boyut =
            co_await ekran_boyutu_bekle(*secenek.ekran_boyutu);
        if (boyut) {
            const mesaj::Kontrol m = *boyut;
            co_await mesaj::yaz(kontrol.gonder, m);
        }
    }

    // 4. The shared send half and the clipboard's plumbing.
    auto yazici = std::make_shared<KontrolYazici>(std::move(kontrol.gonder));
    auto [yerel_pano, yerel_pano_alici] = kanal::yeni<pano::PanoOlayi>();

    // 5. The clipboard thread, when both sides share the clipboard.
    std::optional<PanoKanali> pano_kanali;
    if (secenek.pano && kabul.sonuc.pano) {
        auto [gonderen, alici] = kanal::yeni<pano::PanoOlayi>();
        pano_kanali = gonderen;
        pano_baslat(secenek.pano, yerel_pano, std::move(alici), gorevler.pano_dur);
    }

    // 6. The file endpoint.
    auto aktarim = secenek.aktarim ? secenek.aktarim : std::make_shared<dosya::AktarimDurumu>();
    std::optional<std::filesystem::path> gelen_klasoru;
    if (kabul.sonuc.dosya) gelen_klasoru = secenek.gelen_klasoru;
    auto dosya_ucu = DosyaUcu::durumla(b, yazici, gelen_klasoru, pano_kanali, aktarim);

    // 7. The file-manager folder, without a file-access provider: the
    // receiver then refuses offers that name a folder of the host's
    // choosing, which would let the host write anywhere in this user's
    // home (an autostart entry, say).
    auto yonetici = dosya_ucu->dosya_yoneticisi(secenek.indirme_klasoru, nullptr);
    co_await std::move(yonetici);

    // 8. Uploads.
    if (secenek.gonderilecek)
        gorevler.yukleme = Gorev(ex, yukleme_gorevi(dosya_ucu, std::move(*secenek.gonderilecek)));

    // 9. The control reader.
    auto ilk_tampon = std::make_shared<IlkTampon>();
    gorevler.kontrol_okuyucu =
        Gorev(ex, kontrol_okuyucu(std::move(kontrol.al), dosya_ucu, pano_kanali,
                                  secenek.gelen_kontrol, ilk_tampon));
    secenek.gelen_kontrol.reset();
    pano_kanali.reset();

    // 10. The clipboard sender.
    gorevler.pano_gonderici =
        Gorev(ex, pano_gonder(std::move(yerel_pano_alici), yazici, dosya_ucu, kabul.sonuc.dosya));
    { auto birak = std::move(yerel_pano); }

    // 11. The control writer.
    auto ayril_yazildi = std::make_shared<std::atomic<bool>>(false);
    if (secenek.giden_kontrol)
        gorevler.kontrol_yazici = Gorev(ex, kontrol_yazici(std::move(*secenek.giden_kontrol),
                                                           yazici, dosya_ucu, ayril_yazildi));

    // 12. The input writer.
    gorevler.girdi_yazici = Gorev(ex, girdi_yazici(b, std::move(girdi)));

    // 13. The frame readers; the channel closes when both have ended.
    auto [kare_gonderen, kareler] = kanal::yeni<GelenKare>(kare_kanali_kapasitesi);
    gorevler.akis_kabulcu = Gorev(ex, akis_kabulcu(b, kare_gonderen, dosya_ucu));
    gorevler.datagram_okuyucu = Gorev(ex, datagram_okuyucu(b, kare_gonderen));
    { auto birak = std::move(kare_gonderen); }

    // 14. The decoder; 15. tracing.
    const bool iz = std::getenv("MOVRA_IZ") != nullptr;
    // A host switches to tiles only for a viewer of the seeding level, so a
    // lower viewer keeps no copies of its H.264 pictures.
    GoruntuDurumu durum(std::min(kabul.seviye, benim_seviye), iz, secenek.resim_havuzu,
                        secenek.ortak_tuval, std::move(ilk_tampon));
    auto son_iz = Saat::now();

    // The picture loop. Once the application has said Ayril, the host's
    // close (or a write it refused) is the end the viewer asked for.
    Son son = Son::Kapandi;
    auto kapanis_sonu = [&] { return ayril_yazildi->load() ? Son::Ayrildi : Son::Kapandi; };
    while (true) {
        if (iz && Saat::now() - son_iz >= 1s) {
            iz_yaz(durum);
            son_iz = Saat::now();
        }
        auto bekleyis = bekleme::en_fazla(goruntu_tiki, kareler.async_al());
        auto oge = co_await std::move(bekleyis);
        if (oge) {
            if (!*oge) {  // both readers have ended
                son = kapanis_sonu();
                break;
            }
            durum.ekle(std::move(**oge));
        }
        if (b.kapanis()) {
            son = kapanis_sonu();
            break;
        }
        const auto bekleme = 2 * b.rtt() + sira_payi;
        const std::vector<mesaj::Kontrol> geri = durum.isle(bekleme, goruntu);
        std::optional<std::string> yazma_hatasi;
        try {
            for (const mesaj::Kontrol& m : geri) co_await kontrol_yaz(*yazici, m);
        } catch (const std::exception& h) {
            yazma_hatasi = h.what();
        }
        // A write that failed because the host had just closed the session
        // ends with the sentence for that close, not the transport's text:
        // which one the user saw would otherwise depend on timing.
        if (yazma_hatasi && kapanis_sonu() == Son::Kapandi)
            throw Hata(b.kapanis() ? kapanis_hatasi(b) : *yazma_hatasi);
        if (yazma_hatasi || !goruntu.alici_var_mi()) {
            if (!ayril_yazildi->load()) {
                try {
                    const mesaj::Kontrol ayril = mesaj::Ayril{};
                    co_await kontrol_yaz(*yazici, ayril);
                } catch (const std::exception&) {
                    // Leaving anyway.
                }
            }
            son = Son::Ayrildi;
            break;
        }
    }

    // Ending: the tasks, then the control stream's end (given a moment to
    // arrive), then the connection. After Ayril the host ends the session
    // and closes with "bitti" itself; waiting for that close (within the
    // same moment) keeps the host from seeing our close first and treating
    // it as a lost connection while its frame sender is still at work.
    gorevler.durdur();
    {
        auto kilit = co_await yazici->kilitle();
        const bool ayrildi = son == Son::Ayrildi;
        auto bitis = [&]() -> asio::awaitable<void> {
            // A host that has read Ayril stops reading the control stream,
            // so the acknowledgement wait can end in "stopped" before the
            // host has closed; after Ayril its close is still awaited, since
            // closing first would cut its session short.
            std::error_code onay_hatasi;
            co_await kilit->onay_bekle(asio::redirect_error(asio::use_awaitable, onay_hatasi));
            if (ayrildi) co_await b.kapanis_bekle(asio::use_awaitable);
        };
        try {
            auto sinirli = bekleme::en_fazla(ayrilis_siniri, bitis());
            co_await std::move(sinirli);
        } catch (const std::exception&) {
            // Already gone: nothing more to deliver.
        }
    }
    const std::string cumle = kapanis_hatasi(b);
    b.kapat(kapanis_normal, bitti_nedeni);
    if (son == Son::Kapandi) throw Hata(cumle);
}

// The session itself; baglan_calistir runs it on a strand.
asio::awaitable<void> baglan_govdesi(BaglanGirdisi g, asio::ip::udp::endpoint adres) {
    const auto ex = co_await asio::this_coro::executor;
    quic::Uc uc = g.secenek.uc ? *g.secenek.uc : tasima::istemci_ucu(ex, tasima::oturum_alpn);
    // (Named first: GCC 12 destroys an aggregate initialised from a
    // co_await expression at the suspension point.)
    const quic::Baglanti b = co_await tasima::baglan(uc, adres);
    std::exception_ptr hata;
    try {
        auto oturum = oturumu_surdur(b, std::move(g));
        co_await std::move(oturum);
    } catch (...) {
        hata = std::current_exception();
    }
    // The close is written on the connection's own strand. The session
    // returns only once it is (no network wait: the connection ends as it
    // writes), so that a caller that stops its executor at once, a refused
    // or cancelled session included, has still told the host; a host left
    // waiting for the close stays busy for the next viewer meanwhile.
    co_await asio::this_coro::reset_cancellation_state();
    b.kapat(kapanis_normal, bitti_nedeni);
    quic::Kapanis kapanis = co_await b.kapanis_bekle();
    (void)kapanis;
    if (hata) std::rethrow_exception(hata);
}

}  // namespace

asio::awaitable<void> baglan_calistir(std::string sifre, std::string ad, std::string duzen_kimligi,
                                      kanal::Gonderen<KarsiTaraf> karsi,
                                      kanal::Gonderen<GoruntuOlayi> goruntu,
                                      kanal::Alici<mesaj::Girdi> girdi, BaglanSecenek secenek,
                                      asio::ip::udp::endpoint adres,
                                      std::shared_ptr<const kimlik::Kimlik> kimlik) {
    // The session's waits race timers through Asio's per-operation
    // cancellation, which is not thread-safe: on an io_context run by
    // several threads a wait's completion and its cancellation could meet
    // on two threads (seen under ASan as a freed cancellation handler). So
    // the session runs on a strand of its own, whatever executor it was
    // started on.
    const auto ex = co_await asio::this_coro::executor;
    BaglanGirdisi g{std::move(sifre),   std::move(ad),      std::move(duzen_kimligi),
                    std::move(karsi),   std::move(goruntu), std::move(girdi),
                    std::move(secenek), std::move(kimlik)};
    auto govde = baglan_govdesi(std::move(g), adres);
    auto is = asio::co_spawn(asio::make_strand(ex), std::move(govde), asio::use_awaitable);
    co_await std::move(is);
}

}  // namespace cekirdek::oturum
