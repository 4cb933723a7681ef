// etiket: oturum
// maliyet: 21
// The host server and the session handshake over real QUIC on loopback:
// password and account logins, the attempt limiter across connections, the
// busy reply, two callers racing, a caller that says nothing, and the
// password renewal. The viewer side is the handshake's own client, or a
// hand-written one where a test needs a peer that misbehaves.
#include "cekirdek/oturum_sunucu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "cekirdek/etiketler.h"
#include "cekirdek/tasima.h"
#include "destek/sunucu_fiksturu.h"

namespace cekirdek::oturum {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// Only guards against a hang; every wait that must happen gets this long.
constexpr auto bol_sure = 60s;

// The sessions the stand-in for the host session saw.
struct Kayit {
    std::mutex kilit;
    std::vector<Dogrulanan> oturumlar;
};

// What follows a login in these tests: the accepting verdict, then the
// session lasts until the viewer closes; it reports that frame sending was
// reached.
OturumCalistirici kabul_eden_oturum(std::shared_ptr<Kayit> kayit) {
    return [kayit](quic::Baglanti b, quic::CiftAkis akis, std::shared_ptr<HostSunucusu>,
                   Dogrulanan d) -> asio::awaitable<BaglantiSonucu> {
        {
            std::lock_guard k(kayit->kilit);
            kayit->oturumlar.push_back(d);
        }
        mesaj::Sonuc sonuc;
        sonuc.kabul = true;
        sonuc.girdi = true;
        const mesaj::Kontrol kabul = sonuc;
        co_await mesaj::yaz(akis.gonder, kabul);
        co_await b.kapanis_bekle();
        co_return BaglantiSonucu{true};
    };
}

struct Giris {
    std::optional<Kabul> kabul;
    std::string hata;  // empty when accepted
    quic::Baglanti baglanti;
};

class OturumSunucu : public sinama::SunucuFiksturu {
  protected:
    OturumSunucu() : SunucuFiksturu(3, bol_sure) {}

    void SetUp() override {
        SunucuFiksturu::SetUp();
        istemci_uc_ = tasima::istemci_ucu(ex(), tasima::oturum_alpn);
    }

    void TearDown() override {
        istemci_uc_.kapat();
        istemci_uc_ = {};
        SunucuFiksturu::TearDown();
    }

    // Builds the server with `ayar` (identity, name, number, events and a
    // temporary password filled in when missing) and starts its accept loop.
    void baslat(HostAyari ayar) {
        if (!ayar.kimlik) ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "host-bilgisayari";
        ayar.numara->store(123'456'789);
        auto [g, a] = kanal::yeni<HostOlayi>();
        ayar.olaylar = g;
        olaylar_.emplace(std::move(a));
        host_anahtari_ = ayar.kimlik->acik();
        sunucu_baslat(std::move(ayar), kabul_eden_oturum(kayit_));
    }

    // Logs in with the handshake's client and keeps the connection open.
    asio::awaitable<Giris> gir(BaglananElAyari ayar) {
        Giris g;
        g.baglanti = co_await tasima::baglan(istemci_uc_, host_uc_.yerel_adres());
        auto akis = co_await g.baglanti.cift_yonlu_ac();
        BirlesikAkis birlesik(akis);
        try {
            auto is =
                baglanan_el_sikismasi(birlesik, tasima::baglanti_bagi(g.baglanti), std::move(ayar));
            g.kabul = co_await std::move(is);
        } catch (const std::exception& h) {
            g.hata = h.what();
        }
        co_return g;
    }

    // Logs in, closes (as a viewer does on a refusal, or at its end), and
    // waits until the server has finished with the connection.
    Giris gir_ve_cik(BaglananElAyari ayar) {
        Giris g = bekle(gir(std::move(ayar)));
        g.baglanti.kapat(0, "bitti");
        olay_bekle<Bitti>();
        return g;
    }

    // The next host event, which must be of type T.
    template <class T>
    T olay_bekle() {
        const auto son = Saat::now() + bol_sure;
        while (Saat::now() < son) {
            if (auto o = olaylar_->dene_al()) {
                const T* t = std::get_if<T>(&*o);
                EXPECT_NE(t, nullptr) << "beklenmeyen olay, sıra " << o->index();
                if (t) return *t;
                return T{};
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "olay gelmedi";
        return T{};
    }

    std::vector<Dogrulanan> oturumlar() {
        std::lock_guard k(kayit_->kilit);
        return kayit_->oturumlar;
    }

    quic::Uc istemci_uc_;
    std::optional<kanal::Alici<HostOlayi>> olaylar_;
    std::shared_ptr<Kayit> kayit_ = std::make_shared<Kayit>();
    kimlik::AcikAnahtar host_anahtari_{};
};

struct SifreDurumu {
    const char* ad;
    std::optional<std::string> kalici;
    std::optional<std::string> sifre_reddi;
    std::string yazilan;
    std::string hata;  // empty: accepted
    bool kalici_mi = false;
};

TEST_F(OturumSunucu, SifreIleGirisVeRetler) {
    const std::vector<SifreDurumu> durumlar{
        {"gecici", "uzun-kalici-1", std::nullopt, "k7mq2x", "", false},
        {"kalici", "uzun-kalici-1", std::nullopt, "uzun-kalici-1", "", true},
        {"ikisi_ayni_gecici_once", "k7mq2x", std::nullopt, "k7mq2x", "", false},
        {"kalicisiz_host", std::nullopt, std::nullopt, "k7mq2x", "", false},
        {"yanlis", "uzun-kalici-1", std::nullopt, "yanlis1", "Şifre yanlış", false},
        {"bos_kalici_yuvasi_eslesmez", std::nullopt, std::nullopt, "", "Şifre yanlış", false},
        {"sifre_reddi", "uzun-kalici-1", "Şifreyle giriş kapalı", "k7mq2x", "Şifreyle giriş kapalı",
         false},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // A fresh server (and attempt limiter) per case; closing the
        // previous endpoint ends its accept loop.
        if (host_uc_.gecerli_mi()) host_uc_.kapat();
        kayit_ = std::make_shared<Kayit>();
        HostAyari ayar;
        ayar.gecici_sifre->deger = "k7mq2x";
        ayar.kalici_sifre->deger = d.kalici;
        ayar.sifre_reddi = d.sifre_reddi;
        baslat(std::move(ayar));

        auto izl = izleyici(d.yazilan);
        const auto izleyici_anahtari = izl.kimlik->acik();
        Giris g = bekle(gir(std::move(izl)));
        g.baglanti.kapat(0, "bitti");
        EXPECT_EQ(g.hata, d.hata);
        if (d.hata.empty()) {
            ASSERT_TRUE(g.kabul);
            EXPECT_EQ(g.kabul->kalici, d.kalici_mi);
            EXPECT_EQ(g.kabul->host.acik, host_anahtari_);
            EXPECT_EQ(g.kabul->host.numara, 123'456'789u);
            EXPECT_EQ(g.kabul->host.ad, "host-bilgisayari");
            EXPECT_EQ(g.kabul->host.duzen, "bilinmiyor");
            EXPECT_EQ(g.kabul->seviye, 3);
            // The session reached frame sending: the password is renewed,
            // and the event says so before Bitti.
            const auto yeni = olay_bekle<YeniSifre>();
            EXPECT_EQ(yeni.sifre.size(), 6u);
            {
                std::lock_guard k(sunucu_->ayar->gecici_sifre->kilit);
                EXPECT_EQ(sunucu_->ayar->gecici_sifre->deger, yeni.sifre);
            }
            olay_bekle<Bitti>();
            const auto o = oturumlar();
            ASSERT_EQ(o.size(), 1u);
            EXPECT_EQ(o[0].kalici, d.kalici_mi);
            EXPECT_EQ(o[0].ad, "izleyici");
            EXPECT_EQ(o[0].acik, izleyici_anahtari);
            EXPECT_EQ(o[0].numara, kimlik::yerel_numara(izleyici_anahtari));
            EXPECT_EQ(o[0].seviye, 3);
        } else {
            // A refusal renews nothing: Bitti is the only event.
            olay_bekle<Bitti>();
            EXPECT_FALSE(olaylar_->dene_al().has_value());
            EXPECT_TRUE(oturumlar().empty());
        }
    }
}

TEST_F(OturumSunucu, BesYanlisSifreKilitlerKilitliykenDoGruSifreSayilmaz) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    auto hata_sayisi = [&] {
        std::lock_guard k(sunucu_->deneme->kilit);
        return sunucu_->deneme->deger.hata_sayisi;
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gir_ve_cik(izleyici("yanlis")).hata, "Şifre yanlış");
    // A login in between resets nothing: failures add up across sessions.
    EXPECT_EQ(gir_ve_cik(izleyici("k7mq2x")).hata, "");
    EXPECT_EQ(hata_sayisi(), 4u);
    // The fifth failure is still answered plainly, and locks.
    EXPECT_EQ(gir_ve_cik(izleyici("yanlis")).hata, "Şifre yanlış");
    EXPECT_EQ(hata_sayisi(), 5u);
    std::optional<sifre::Saat::time_point> kilit;
    {
        std::lock_guard k(sunucu_->deneme->kilit);
        kilit = sunucu_->deneme->deger.kilit_bitis;
    }
    ASSERT_TRUE(kilit);
    // Locked: even the right password gets the lock sentence, which is not
    // counted and does not move the lock.
    for (const char* sifre : {"k7mq2x", "yanlis"}) {
        EXPECT_EQ(gir_ve_cik(izleyici(sifre)).hata,
                  "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin");
    }
    EXPECT_EQ(hata_sayisi(), 5u);
    std::lock_guard k(sunucu_->deneme->kilit);
    EXPECT_EQ(sunucu_->deneme->deger.kilit_bitis, kilit);
    EXPECT_EQ(oturumlar().size(), 1u);
}

TEST_F(OturumSunucu, YanlisIlkMesajBaglantiyiSessizceBitirir) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    // The first message is not a hello: nothing is sent back, the stream
    // and the connection end, and the server is free again.
    auto arayan = [&]() -> asio::awaitable<std::pair<std::string, quic::Kapanis>> {
        auto b = co_await tasima::baglan(istemci_uc_, host_uc_.yerel_adres());
        auto akis = co_await b.cift_yonlu_ac();
        const mesaj::Kontrol ayril = mesaj::Ayril{};
        co_await mesaj::yaz(akis.gonder, ayril);
        std::string sonuc;
        try {
            auto m = co_await mesaj::oku<mesaj::Kontrol>(akis.al);
            sonuc = "mesaj geldi: " + std::to_string(m.index());
        } catch (const Hata&) {
            sonuc = "okunamadı";
        }
        auto kapanis = co_await b.kapanis_bekle();
        co_return std::pair{sonuc, kapanis};
    };
    const auto [sonuc, kapanis] = bekle(arayan());
    EXPECT_EQ(sonuc, "okunamadı");
    // Dropped at once for the fault, not closed at the handshake's deadline.
    EXPECT_EQ(kapanis.kaynak, quic::Kapanis::Kaynak::KarsiTaraf);
    EXPECT_EQ(kapanis.neden, "");
    olay_bekle<Bitti>();
    EXPECT_TRUE(oturumlar().empty());
    EXPECT_EQ(gir_ve_cik(izleyici("k7mq2x")).hata, "");
}

TEST(KilitMetni, DakikalarYukariYuvarlanir) {
    const std::vector<std::pair<std::chrono::milliseconds, int>> durumlar{
        {600'000ms, 11}, {599'999ms, 10}, {540'000ms, 10}, {120'000ms, 3},
        {60'000ms, 2},   {59'999ms, 1},   {500ms, 1},
    };
    for (auto [kalan, dakika] : durumlar) {
        EXPECT_EQ(kilit_metni(kalan), "Çok fazla hatalı deneme; " + std::to_string(dakika) +
                                          " dakika sonra yeniden deneyin")
            << kalan.count();
    }
}

// The refusals a reconnect must stop at, and texts that only look alike.
TEST(SifreReddi, YanlisVeKilitMetinleriTaninir) {
    const std::pair<std::string, bool> durumlar[] = {
        {sifre_yanlis_reddi, true},
        {std::string(pake::sifre_yanlis_metni), true},
        {kilit_metni(600'000ms), true},
        {kilit_metni(0ms), true},
        {mesgul_metni, false},
        {hesap_reddi_metni, false},
        {el_zaman_asimi_metni, false},
        {"bağlantı kapandı", false},
        {"yeniden bağlanılamadı", false},
        {"Şifre yanlış değil", false},
        {"", false},
    };
    for (const auto& [metin, beklenen] : durumlar)
        EXPECT_EQ(sifre_reddi_mi(metin), beklenen) << metin;
}

TEST_F(OturumSunucu, HesapKipiGecerliKanitiKabulSahtesiniReddeder) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    ayar.hesap_kabul = [](const std::string& hesap, const std::string& bilgi,
                          const kimlik::AcikAnahtar&) -> std::optional<HesapKabul> {
        if (hesap == "ali")
            return HesapKabul{"Ali Hesap", KisiselOturum{hesap, bilgi}, false, false};
        if (hesap == "onayli") return HesapKabul{"Onaylı", std::nullopt, false, true};
        return std::nullopt;
    };
    baslat(std::move(ayar));

    struct HesapDurumu {
        const char* hesap;
        std::string hata;
    };
    for (const HesapDurumu& d : {HesapDurumu{"ali", ""}, HesapDurumu{"veli", hesap_reddi_metni},
                                 // Needs approval, and nobody can give it here.
                                 HesapDurumu{"onayli", hesap_reddi_metni}}) {
        SCOPED_TRACE(d.hesap);
        auto izl = izleyici("yanlis-sifre-kullanilmaz");
        izl.hesap = {d.hesap, "bilgi"};
        const Giris g = gir_ve_cik(std::move(izl));
        EXPECT_EQ(g.hata, d.hata);
        if (d.hata.empty()) {
            ASSERT_TRUE(g.kabul);
            EXPECT_TRUE(g.kabul->hesap_kipi);
        }
    }
    auto o = oturumlar();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].ad, "Ali Hesap");
    ASSERT_TRUE(o[0].hesap);
    EXPECT_EQ(o[0].hesap->kisisel, (KisiselOturum{"ali", "bilgi"}));

    // A forged proof: the hello names one key, the signature is by another.
    auto sahte = [&]() -> asio::awaitable<mesaj::Kontrol> {
        auto b = co_await tasima::baglan(istemci_uc_, host_uc_.yerel_adres());
        auto akis = co_await b.cift_yonlu_ac();
        BirlesikAkis s(akis);
        const auto gosterilen = kimlik::Kimlik::yeni();
        const auto imzalayan = kimlik::Kimlik::yeni();
        mesaj::Merhaba m;
        m.numara = kimlik::yerel_numara(gosterilen->acik());
        m.ad = "sahte";
        m.acik = gosterilen->acik();
        m.hesap = true;
        const mesaj::Kontrol merhaba = m;
        co_await mesaj::merhaba_yaz(s, merhaba, mesaj::MerhabaEki{3});
        co_await mesaj::merhaba_oku(s);
        const auto bag = tasima::baglanti_bagi(b);
        const auto imza = imzalayan->imzala(ic::etiketli(etiket::hesap_kaniti, bag));
        const mesaj::Kontrol kanit =
            mesaj::HesapKaniti{"ali", "bilgi", mesaj::Baytlar(imza.begin(), imza.end())};
        co_await mesaj::yaz(s, kanit);
        auto yanit = co_await mesaj::oku<mesaj::Kontrol>(s);
        b.kapat(0, "bitti");
        co_return yanit;
    };
    const mesaj::Kontrol yanit = bekle(sahte());
    EXPECT_EQ(yanit, (mesaj::Kontrol{mesaj::Sonuc{false, hesap_reddi_metni, false, false, false}}));
    olay_bekle<Bitti>();
    EXPECT_EQ(oturumlar().size(), 1u);
}

TEST_F(OturumSunucu, HesapCagrisiOlmayanHostaSifreyleGirilir) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    auto izl = izleyici("k7mq2x");
    izl.hesap = {"ali", "bilgi"};
    const Giris g = gir_ve_cik(std::move(izl));
    EXPECT_EQ(g.hata, "");
    ASSERT_TRUE(g.kabul);
    EXPECT_FALSE(g.kabul->hesap_kipi);
    EXPECT_FALSE(g.kabul->host.hesap);
}

TEST_F(OturumSunucu, IkinciArayanMesgulYanitiAlirOturumBozulmaz) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    Giris ilk = bekle(gir(izleyici("k7mq2x")));
    ASSERT_EQ(ilk.hata, "");

    // The handshake's own client turns the busy refusal into its text.
    Giris ikinci = bekle(gir(izleyici("k7mq2x")));
    EXPECT_EQ(ikinci.hata, mesgul_metni);
    ikinci.baglanti = {};

    // A hand-written caller sees the refusal, then the close "mesgul" no
    // earlier than 500 ms after its hello went out (the host cannot have
    // answered before that).
    struct Mesgul {
        mesaj::Kontrol yanit;
        quic::Kapanis kapanis;
        Saat::duration sure;
    };
    auto arayan = [&]() -> asio::awaitable<Mesgul> {
        auto b = co_await tasima::baglan(istemci_uc_, host_uc_.yerel_adres());
        auto akis = co_await b.cift_yonlu_ac();
        mesaj::Merhaba m;
        m.ad = "ikinci";
        const mesaj::Kontrol merhaba = m;
        const auto gonderildi = Saat::now();
        co_await mesaj::yaz(akis.gonder, merhaba);
        Mesgul s;
        s.yanit = co_await mesaj::oku<mesaj::Kontrol>(akis.al);
        s.kapanis = co_await b.kapanis_bekle();
        s.sure = Saat::now() - gonderildi;
        co_return s;
    };
    const Mesgul m = bekle(arayan());
    EXPECT_EQ(m.yanit, (mesaj::Kontrol{mesaj::Sonuc{false, mesgul_metni, false, false, false}}));
    EXPECT_EQ(m.kapanis.kaynak, quic::Kapanis::Kaynak::KarsiTaraf);
    EXPECT_TRUE(m.kapanis.uygulama);
    EXPECT_EQ(m.kapanis.kod, 0u);
    EXPECT_EQ(m.kapanis.neden, "mesgul");
    EXPECT_GE(m.sure, 500ms);

    // The first session is still there and ends normally; the busy replies
    // sent no events of their own.
    EXPECT_FALSE(olaylar_->dene_al().has_value());
    EXPECT_FALSE(ilk.baglanti.kapanis().has_value());
    ilk.baglanti.kapat(0, "bitti");
    olay_bekle<Bitti>();
    EXPECT_EQ(oturumlar().size(), 1u);
    EXPECT_EQ(gir_ve_cik(izleyici("k7mq2x")).hata, "") << "sunucu yeniden boş";
}

TEST_F(OturumSunucu, AyniAndaArayanIkisindenYalnizBiriOturumAcar) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    for (int tur = 0; tur < 3; ++tur) {
        SCOPED_TRACE(tur);
        auto f1 = asio::co_spawn(ex(), gir(izleyici("k7mq2x")), asio::use_future);
        auto f2 = asio::co_spawn(ex(), gir(izleyici("k7mq2x")), asio::use_future);
        ASSERT_EQ(f1.wait_for(bol_sure), std::future_status::ready);
        ASSERT_EQ(f2.wait_for(bol_sure), std::future_status::ready);
        Giris g1 = f1.get(), g2 = f2.get();
        std::vector<std::string> hatalar{g1.hata, g2.hata};
        std::sort(hatalar.begin(), hatalar.end());
        EXPECT_EQ(hatalar, (std::vector<std::string>{"", mesgul_metni}));
        g1.baglanti.kapat(0, "bitti");
        g2.baglanti.kapat(0, "bitti");
        olay_bekle<Bitti>();
        EXPECT_EQ(oturumlar().size(), std::size_t(tur + 1));
        // Both callers come from one address, which has two pending-login
        // places: the next round starts once the server has given this
        // round's back, or a caller could be turned away for want of a place.
        const auto son = Saat::now() + bol_sure;
        while (sunucu_->girisler.dolu() != 0 && Saat::now() < son)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(sunucu_->girisler.dolu(), 0u);
    }
}

TEST_F(OturumSunucu, SessizArayanSuresindeAtilirSonrakiGirer) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.oturumdan_sonra_yenile = false;
    baslat(std::move(ayar));
    // Completes TLS, then says nothing; keep-alives would keep it forever.
    auto sessiz = [&]() -> asio::awaitable<std::pair<quic::Kapanis, Saat::duration>> {
        auto b = co_await tasima::baglan(istemci_uc_, host_uc_.yerel_adres());
        const auto once = Saat::now();
        auto k = co_await b.kapanis_bekle();
        co_return std::pair{k, Saat::now() - once};
    };
    const auto [kapanis, sure] = bekle(sessiz());
    EXPECT_EQ(kapanis.kaynak, quic::Kapanis::Kaynak::KarsiTaraf);
    EXPECT_EQ(kapanis.kod, 0u);
    EXPECT_GE(sure, el_siniri - 1s);  // the deadline, not the idle time-out
    olay_bekle<Bitti>();
    EXPECT_EQ(gir_ve_cik(izleyici("k7mq2x")).hata, "");

    // While a session runs, a silent caller gets the busy close at the same
    // deadline, and the session goes on.
    Giris ilk = bekle(gir(izleyici("k7mq2x")));
    ASSERT_EQ(ilk.hata, "");
    const auto [mesgul_kapanis, _] = bekle(sessiz());
    EXPECT_EQ(mesgul_kapanis.neden, "mesgul");
    EXPECT_FALSE(ilk.baglanti.kapanis().has_value());
    ilk.baglanti.kapat(0, "bitti");
    olay_bekle<Bitti>();
}

TEST_F(OturumSunucu, KisaOmurluSifreBostaYenilenirOturumdaBeklerSonraYeniSifreBittidenOnce) {
    HostAyari ayar;
    ayar.gecici_sifre->deger = "k7mq2x";
    ayar.kalici_sifre->deger = "kalici-sabit";
    ayar.sifre_omru = 100ms;
    ayar.oturumdan_sonra_yenile = true;
    baslat(std::move(ayar));
    auto sifre = [&] {
        std::lock_guard k(sunucu_->ayar->gecici_sifre->kilit);
        return sunucu_->ayar->gecici_sifre->deger;
    };
    // Idle: renewed once the lifetime has run out, and reported.
    const auto ilk_yeni = olay_bekle<YeniSifre>();
    EXPECT_NE(ilk_yeni.sifre, "k7mq2x");
    // Log in with the permanent password, which no renewal touches.
    Giris g = bekle(gir(izleyici("kalici-sabit")));
    ASSERT_EQ(g.hata, "");
    ASSERT_TRUE(g.kabul);
    EXPECT_TRUE(g.kabul->kalici);
    // Drop the renewals that came before the session began.
    while (olaylar_->dene_al()) {
    }
    const std::string oturumdaki = sifre();
    std::this_thread::sleep_for(400ms);  // four lifetimes: no renewal while busy
    EXPECT_EQ(sifre(), oturumdaki);
    EXPECT_FALSE(olaylar_->dene_al().has_value());
    g.baglanti.kapat(0, "bitti");
    const auto son_yeni = olay_bekle<YeniSifre>();
    olay_bekle<Bitti>();
    EXPECT_NE(son_yeni.sifre, oturumdaki);
}

TEST(OmurPeriyodu, CeyrekOmurSinirlarIcinde) {
    const std::vector<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> durumlar{
        {60min, 30s}, {1min, 15s}, {100ms, 50ms}, {0ns, 50ms}, {sonsuz_omur, 30s}, {1s, 250ms},
    };
    for (auto [omur, periyot] : durumlar) EXPECT_EQ(omur_periyodu(omur), periyot) << omur.count();
}

}  // namespace
}  // namespace cekirdek::oturum
