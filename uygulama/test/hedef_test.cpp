// etiket: goruntuleyici
#include "hedef.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/kesif.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/tasima.h"
#include "gecici_klasor.h"
#include "ortam_degiskeni.h"
#include "sabit_anahtarlar.h"
#include "sinyal_ag.h"
#include "sinyal_sunucusu.h"

namespace {

using namespace movra_connect;
using namespace std::chrono_literals;
using asio::ip::udp;
namespace sinyal = cekirdek::sinyal;
using sinama::OrtamDegiskeni;
using sinyal_test::Calistirici;

// Lines that resolution printed, collected across threads.
struct Satirlar {
    // Held for both the append and the copy, so a reader gets whole lines even while a resolution
    // is still printing.
    std::mutex kilit;
    std::vector<std::string> liste;
    // The callback keeps a pointer to this object, so the object must outlive every resolution
    // that was handed the callback.
    SatirYazici yazici() {
        return [this](const std::string& s) {
            std::lock_guard k(kilit);
            liste.push_back(s);
        };
    }
    // Hands out a copy, so the caller compares it without holding the lock. Lines are not cleared
    // between calls: a second lookup adds to those of the first.
    std::vector<std::string> al() {
        std::lock_guard k(kilit);
        return liste;
    }
};

// Uses asio's stream operator, which brackets IPv6, so ::1 with port 7070 becomes "[::1]:7070".
// The tests also pass this text as the server argument.
std::string adres_metni(const udp::endpoint& a) {
    std::ostringstream s;
    s << a;
    return s.str();
}

// Every test gets its own data folder, so pinned keys start empty.
class Hedef : public ::testing::Test {
  protected:
    Hedef()
        : xdg_("XDG_DATA_HOME", klasor_.yol().string()),
          // Outside a namespace of our own, a number must never be broadcast
          // onto whatever network the machine has.
          yerel_yok_("MOVRA_YEREL_YOK", "1") {}

    // Runs the resolution on the fixture's runner and blocks the test thread for its result. An
    // exception from the coroutine comes out of get(), which is what hata_metni relies on.
    CozulenHedef coz(const std::string& hedef, std::optional<std::string> sunucu = std::nullopt,
                     HedefSureleri sureler = {}) {
        return c_
            .baslat([=, this] { return hedef_coz(hedef, sunucu, satirlar_.yazici(), sureler); })
            .get();
    }
    // Turns a failed resolution into its message. Only cekirdek::Hata is caught, so another
    // exception type still fails the test, and a success yields a text that matches no expected
    // message.
    std::string hata_metni(const std::string& hedef,
                           std::optional<std::string> sunucu = std::nullopt,
                           HedefSureleri sureler = {}) {
        try {
            coz(hedef, sunucu, sureler);
        } catch (const cekirdek::Hata& h) {
            return h.what();
        }
        return "(hata yok)";
    }

    // Declaration order matters here: klasor_ must exist before xdg_ reads its path, and c_ comes
    // last so that it is destroyed first, while the environment and satirlar_ are still there.
    GeciciKlasor klasor_{"hedef-test"};
    OrtamDegiskeni xdg_;
    OrtamDegiskeni yerel_yok_;
    Satirlar satirlar_;
    Calistirici c_;
};

// Fills every byte with the same value, so keys with different fills compare unequal. They are
// only stored and compared.
cekirdek::kimlik::AcikAnahtar anahtar(uint8_t dolgu) {
    cekirdek::kimlik::AcikAnahtar a{};
    a.fill(dolgu);
    return a;
}

TEST(HedefTuru, YazilanMetninSinifi) {
    struct Ornek {
        const char* metin;
        // Checked against the variant's index(), so these values follow the order of the
        // alternatives in HedefTuru; reordering them there breaks this table.
        int tur;               // 0 socket, 1 number, 2 name
        std::string beklenen;  // address, number, or "host|port"
    };
    // Edge cases: a space around an IP makes it a name, though the space is trimmed from the
    // result; spaces and dashes inside nine digits are dropped; nine digits starting with 0 are a
    // name, not a number. Without a port, sockets and names get 7070.
    const Ornek ornekler[] = {
        {"10.0.0.5", 0, "10.0.0.5:7070"},
        {"10.0.0.5:9000", 0, "10.0.0.5:9000"},
        {"::1", 0, "[::1]:7070"},
        {"[::1]:9000", 0, "[::1]:9000"},
        {" 10.0.0.5", 2, "10.0.0.5|7070"},
        {"10.0.0.5 ", 2, "10.0.0.5|7070"},
        {"123456789", 1, "123456789"},
        {"123 456 789", 1, "123456789"},
        {"123-456-789", 1, "123456789"},
        {" 123 456 789 ", 1, "123456789"},
        {"012345678", 2, "012345678|7070"},
        {"ofis.example", 2, "ofis.example|7070"},
        {"  ofis.example:8000  ", 2, "ofis.example|8000"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.metin);
        const HedefTuru tur = hedef_turu(o.metin);
        // Must be fatal: with the wrong alternative, the get_if blocks below could compare against
        // text meant for another kind.
        ASSERT_EQ(static_cast<int>(tur.index()), o.tur);
        if (const auto* s = std::get_if<SoketHedefi>(&tur)) {
            EXPECT_EQ(adres_metni(s->adres), o.beklenen);
        }
        if (const auto* n = std::get_if<NumaraHedefi>(&tur)) {
            EXPECT_EQ(std::to_string(n->numara), o.beklenen);
        }
        if (const auto* a = std::get_if<AdHedefi>(&tur)) {
            EXPECT_EQ(a->sunucu + "|" + a->port, o.beklenen);
        }
    }
}

TEST_F(Hedef, IpVeAdHedefleri) {
    struct Ornek {
        const char* metin;
        std::string adres;
        std::string_view yol;
    };
    const Ornek ornekler[] = {
        {"127.0.0.1", "127.0.0.1:7070", yol::ip},
        {"127.0.0.1:9000", "127.0.0.1:9000", yol::ip},
        {"[::1]:9000", "[::1]:9000", yol::ip},
        {" 127.0.0.1", "127.0.0.1:7070", yol::adres},
        {"localhost", "127.0.0.1:7070", yol::adres},
        {"localhost:9001", "127.0.0.1:9001", yol::adres},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.metin);
        const CozulenHedef h = coz(o.metin);
        EXPECT_EQ(adres_metni(h.adres), o.adres);
        EXPECT_EQ(h.yol, o.yol);
        EXPECT_FALSE(h.numara);
        EXPECT_FALSE(h.uc);
        EXPECT_FALSE(h.anahtar);
    }
    // The lines pile up over the whole loop, so this one check covers all the lookups above.
    EXPECT_TRUE(satirlar_.al().empty());
}

TEST_F(Hedef, CozulemeyenAdlarVeYerelAgdaBulunamayanNumara) {
    // The .invalid domain is reserved and does not resolve. The message quotes the name with its
    // surrounding spaces removed.
    EXPECT_EQ(hata_metni("  yok.invalid "),
              "yok.invalid bulunamadı: 9 haneli numara, IP ya da adres yazın");
    // The leading zero makes this a name, so it fails with the name message and not with the local
    // network one.
    EXPECT_EQ(hata_metni("012345678"),
              "012345678 bulunamadı: 9 haneli numara, IP ya da adres yazın");
    // The host part resolves, but "port" is no port number, so the target as a whole is reported
    // as not found.
    EXPECT_EQ(hata_metni("localhost:port"),
              "localhost:port bulunamadı: 9 haneli numara, IP ya da adres yazın");
    // Local search skipped and no server: fails at once, number grouped.
    EXPECT_EQ(hata_metni("123-456-789"), "123 456 789 yerel ağda bulunamadı");
}

TEST_F(Hedef, SabitAnahtarSunucusuzYollardaGelir) {
    sabitle("127.0.0.1:9000", anahtar(7));
    sabitle("localhost", anahtar(8));
    EXPECT_EQ(coz("127.0.0.1:9000").anahtar, anahtar(7));
    EXPECT_EQ(coz("localhost").anahtar, anahtar(8));
    EXPECT_FALSE(coz("127.0.0.1").anahtar);
}

// ---- The signalling route on loopback: a registered host meets the viewer ----

// The host's side of one attempt: relay and punching, then a QUIC server on
// the same socket that answers one framed text.
asio::awaitable<void> host_tarafi(uint64_t belirtec, udp::endpoint aktarici) {
    auto y = co_await asio::this_coro::executor;
    sinyal::AktariciYolu yol =
        co_await sinyal::aktarici_ve_delik(aktarici, belirtec, sinyal::Rol::Host);
    // The endpoint takes over the very socket that did the punching. A fresh socket would have
    // another local port, which the viewer's route does not lead to.
    quic::Uc uc = cekirdek::tasima::soketten_uc(y, yol.soket.birak(), true);
    quic::Baglanti b = co_await uc.kabul(asio::use_awaitable);
    auto akis = co_await b.cift_yonlu_kabul(asio::use_awaitable);
    std::string alinan = co_await cekirdek::mesaj::oku<std::string>(akis.al);
    co_await cekirdek::mesaj::yaz(akis.gonder, "yanıt: " + alinan);
    // Keeps the connection and its endpoint alive until the viewer closes; returning right after
    // the write would destroy both, perhaps before the answer had arrived.
    co_await b.kapanis_bekle(asio::use_awaitable);
}

// Connects over the resolved route and exchanges one text.
asio::awaitable<std::string> selamlas(CozulenHedef h) {
    // Takes the endpoint out of h, so h.uc must be set; routes resolved without a server leave it
    // empty.
    quic::Baglanti b = co_await cekirdek::tasima::baglan(std::move(*h.uc), h.adres);
    auto akis = co_await b.cift_yonlu_ac(asio::use_awaitable);
    co_await cekirdek::mesaj::yaz(akis.gonder, std::string("merhaba"));
    std::string yanit = co_await cekirdek::mesaj::oku<std::string>(akis.al);
    // Closes only once the answer has been read. This close is also what ends the wait in
    // host_tarafi.
    b.kapat(0, "bitti");
    co_return yanit;
}

// Adds a signalling server on loopback and a host registered with it, each on its own runner. When
// SetUp succeeds, numara_ is the number the server gave the host, and tests look it up through the
// inherited coz.
class HedefSunucu : public Hedef {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port; the real one is read back through adres() just
        // below.
        sunucu_ = sunucu_c_.yap([&] {
            return std::make_unique<sinyal_test::TestSinyalSunucusu>(
                sunucu_c_.yurutucu(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        });
        sunucu_metni_ = adres_metni(sunucu_->adres());
        std::promise<uint32_t> numara_p;
        auto numara_f = numara_p.get_future();
        // The promise is shared because the callback needs a copyable capture and may run after
        // SetUp has given up waiting. The returned future stays pending while the registration
        // lasts and is kept for TearDown.
        kayit_ = host_c_.baslat(
            [this, p = std::make_shared<std::promise<uint32_t>>(std::move(numara_p))] {
                auto y = host_c_.yurutucu();
                return sinyal::host_kaydi(
                    sunucu_->adres(), sinyal::KayitBilgisi{host_kimligi_, "Ofis", "1"},
                    [p](const sinyal::Kayitli& k) { p->set_value(k.numara); },
                    [y](uint64_t belirtec, udp::endpoint aktarici) {
                        // Each announced lookup gets a detached coroutine of its own, so the
                        // callback returns at once and the registration is not held up by a
                        // session.
                        asio::co_spawn(y, host_tarafi(belirtec, aktarici), asio::detached);
                    });
            });
        // Bounds the wait, since get() alone would hang if registration never succeeded. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_EQ(numara_f.wait_for(10s), std::future_status::ready);
        numara_ = numara_f.get();
    }
    void TearDown() override {
        // The server goes first, then the registration gets up to 10 seconds to end. wait_for does
        // not rethrow an error stored in the future, and valid() covers a SetUp that stopped
        // before registering.
        sunucu_.reset();
        if (kayit_.valid()) kayit_.wait_for(10s);
    }

    std::shared_ptr<const cekirdek::kimlik::Kimlik> host_kimligi_ =
        cekirdek::kimlik::Kimlik::yeni();
    Calistirici sunucu_c_;
    Calistirici host_c_;
    std::unique_ptr<sinyal_test::TestSinyalSunucusu> sunucu_;
    std::string sunucu_metni_;
    std::future<void> kayit_;
    uint32_t numara_ = 0;
};

// The parameter is true when hole punching is switched off and the relay route is expected, false
// when the direct route is.
class HedefSunucuYollari : public HedefSunucu, public ::testing::WithParamInterface<bool> {};

TEST_P(HedefSunucuYollari, SunucuAktariciVeDelikYolu) {
    const bool delik_yok = GetParam();
    OrtamDegiskeni delik("MOVRA_DELIK_YOK",
                         delik_yok ? std::optional<std::string>("") : std::nullopt);
    const std::string hedef = cekirdek::kimlik::numara_metni(numara_);
    CozulenHedef h = coz(hedef, sunucu_metni_);
    EXPECT_EQ(h.numara, numara_);
    EXPECT_EQ(h.anahtar, host_kimligi_->acik());
    ASSERT_TRUE(h.uc);
    // The expected relay endpoint combines the signalling server's IP with the relay's own port.
    const udp::endpoint aktarici(sunucu_->adres().address(), sunucu_->aktarici().adres().port());
    if (delik_yok) {
        EXPECT_EQ(h.yol, yol::aktarici);
        EXPECT_EQ(h.adres, aktarici);
    } else {
        // The host punches from a socket whose port the test does not know, so the address is only
        // checked to differ from the relay's.
        EXPECT_EQ(h.yol, yol::dogrudan);
        EXPECT_NE(h.adres, aktarici);
    }
    EXPECT_EQ(satirlar_.al(),
              std::vector<std::string>{"Sunucu üzerinden bulundu: Ofis · " + std::string(h.yol) +
                                       " (" + adres_metni(h.adres) + ")"});

    // The route really carries a QUIC session to the host.
    const std::size_t onceki = sunucu_->aktarici().aktarilan();
    EXPECT_EQ(c_.baslat([h = std::move(h)]() mutable { return selamlas(std::move(h)); }).get(),
              "yanıt: merhaba");
    if (delik_yok)
        EXPECT_GT(sunucu_->aktarici().aktarilan(), onceki);
    else
        EXPECT_EQ(sunucu_->aktarici().aktarilan(), onceki) << "doğrudan yol aktarıcıdan geçmemeli";
}

INSTANTIATE_TEST_SUITE_P(Yollar, HedefSunucuYollari, ::testing::Values(false, true),
                         [](const auto& b) { return b.param ? "Aktarici" : "Delik"; });

// The sockets that bound to the relay in the viewer's role. The test host
// binds too, from a new socket for every lookup the server announces to it
// (even one that the viewer then refuses), so only the role byte tells the
// two sides apart; a repeated binding from one socket counts once.
std::size_t izleyen_baglanmalari(const sinyal_test::TestAktarici& aktarici) {
    // A set of source endpoints, so three bindings from one socket count as one, while a second
    // lookup from a new socket adds another.
    std::set<udp::endpoint> kaynaklar;
    for (const auto& a : aktarici.alinanlar()) {
        // Yields nothing for a datagram that is not a binding, and such datagrams are skipped.
        const auto b = sinyal::baglanma_coz(a.veri);
        if (b && b->rol == sinyal::Rol::Goruntuleyici) kaynaklar.insert(a.kaynak);
    }
    return kaynaklar.size();
}

TEST_F(HedefSunucu, SabitAnahtarTutarsaGecerDegistiyseAktariciyaGidilmez) {
    // The same digits serve as pin key and as typed target; a grouped form in one of them would
    // miss the pin.
    const std::string hedef = std::to_string(numara_);
    sabitle(hedef, host_kimligi_->acik());
    OrtamDegiskeni delik("MOVRA_DELIK_YOK", "");
    EXPECT_EQ(coz(hedef, sunucu_metni_).yol, yol::aktarici);

    // Taken after the accepted lookup as a baseline: the refused lookup must leave the count
    // exactly here.
    const std::size_t baglanmalar = izleyen_baglanmalari(sunucu_->aktarici());
    EXPECT_GE(baglanmalar, 1u) << "the accepted route binds the viewer to the relay";
    // Replaces the pin stored above under the same text, so the host's real key now looks changed.
    sabitle(hedef, anahtar(9));
    EXPECT_EQ(hata_metni(hedef, sunucu_metni_),
              hedef +
                  " bilgisayarının kimliği değişti. Bilgisayar yeniden kurulduysa normaldir; "
                  "emin değilseniz bağlanmayın.");
    EXPECT_EQ(izleyen_baglanmalari(sunucu_->aktarici()), baglanmalar)
        << "kimlik değiştiyse aktarıcıya kayıt yapılmamalı";
}

TEST_F(HedefSunucu, SunucununYanitlariVeUlasilamayanSunucu) {
    // Here the server does answer, so the error says the number is not online; the silent socket
    // below gives the unreachable message instead.
    EXPECT_EQ(hata_metni("999 999 999", sunucu_metni_), "Bu numarada çevrimiçi bilgisayar yok");

    // A bound socket that never answers stands for a server that is down.
    auto sessiz = c_.yap([&] {
        return std::make_shared<udp::socket>(c_.yurutucu(),
                                             udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    });
    HedefSureleri kisa;
    // Shortens only the connect wait, as the full time-out would have to run out before the error
    // appears.
    kisa.sinyal.baglanma = 500ms;
    EXPECT_EQ(hata_metni("999 999 999", adres_metni(sessiz->local_endpoint()), kisa),
              "Movra Zoredez sunucusuna ulaşılamadı");
    // Frees the socket on the runner that owns its context, not on the test thread.
    c_.yap([&] {
        sessiz.reset();
        return 0;
    });
}

// ---- The local network, inside namespaces of the test's own ----

TEST(HedefYerelAg, NumaraYerelAgdaBulunurSunucuyaGidilmez) {
    // Member 0 runs the answering host and member 1 the viewer, so discovery has to cross the
    // bridge between them.
    sinyal_test::KopruluAg ag(2, 91);
    AG_GEREKLI(ag);
    GeciciKlasor klasor("hedef-yerel");
    OrtamDegiskeni xdg("XDG_DATA_HOME", klasor.yol().string());
    // Passes no value, unlike the Hedef fixture, because this test needs the local search to run.
    OrtamDegiskeni yerel("MOVRA_YEREL_YOK", std::nullopt);
    // Pinned without spaces on purpose: the lookup below types the number grouped and must not
    // pick this key up.
    sabitle("123456789", anahtar(3));

    Calistirici host_c(ag.uye(0));
    Calistirici izleyen_c(ag.uye(1));
    auto takma_ad = std::make_shared<cekirdek::kesif::TakmaAd>();
    // Answers for 123456789 with port 7070 and the name "Ofis"; both come back below in the
    // resolved address and the printed line.
    auto yanitlayici = host_c.baslat([&] {
        return cekirdek::kesif::yanitla_adreste(
            udp::endpoint(udp::v4(), cekirdek::kesif::kesif_portu), 123456789, 7070, "Ofis",
            takma_ad, false);
    });

    // A server that never answers: had resolution asked it, the answer would
    // be an error after the connect time-out rather than the local route.
    auto sessiz = izleyen_c.yap([&] {
        return std::make_shared<udp::socket>(izleyen_c.yurutucu(),
                                             udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    });
    const std::string sunucu = adres_metni(sessiz->local_endpoint());
    Satirlar satirlar;
    HedefSureleri sureler;
    sureler.yerel_arama = 5s;  // room for a loaded machine; the reply ends the wait
    CozulenHedef h =
        izleyen_c
            .baslat([&] { return hedef_coz("123 456 789", sunucu, satirlar.yazici(), sureler); })
            .get();
    EXPECT_EQ(h.yol, yol::yerel_ag);
    EXPECT_EQ(h.numara, 123456789u);
    EXPECT_EQ(adres_metni(h.adres), ag.adres(0) + ":7070");
    EXPECT_FALSE(h.uc);
    EXPECT_FALSE(h.anahtar) << "the pin is keyed by the text as typed";
    // Compared before the next lookup, which would append a line of its own.
    EXPECT_EQ(satirlar.al(),
              std::vector<std::string>{"Yerel ağda bulundu: Ofis (" + ag.adres(0) + ":7070)"});

    // The pin of the very text typed is the expected key.
    sabitle("123 456 789", anahtar(4));
    h = izleyen_c
            .baslat([&] { return hedef_coz("123 456 789", sunucu, satirlar.yazici(), sureler); })
            .get();
    EXPECT_EQ(h.anahtar, anahtar(4));

    // A number nobody answers for, and no server: not found.
    sureler.yerel_arama = 300ms;
    try {
        izleyen_c
            .baslat(
                [&] { return hedef_coz("987654321", std::nullopt, satirlar.yazici(), sureler); })
            .get();
        // Reached only if the lookup returned a target instead of throwing.
        ADD_FAILURE() << "hata bekleniyordu";
    } catch (const cekirdek::Hata& e) {
        EXPECT_STREQ(e.what(), "987 654 321 yerel ağda bulunamadı");
    }
    izleyen_c.yap([&] {
        sessiz.reset();
        return 0;
    });
}

}  // namespace
