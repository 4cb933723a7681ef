// etiket: sina
// The reconnection after an approved administrator request, in process,
// against the test signalling server and its relay on loopback: a host is
// registered but never serves a session, so every attempt fails, and the
// server and relay show what each attempt did.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <utility>

#include "cekirdek/aktarici.h"
#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/sinyal.h"
#include "gecici_klasor.h"
#include "ortam_degiskeni.h"
#include "sina.h"
#include "sinyal_ag.h"
#include "sinyal_sunucusu.h"

namespace {

using namespace movra_connect;
using namespace std::chrono_literals;
using asio::ip::udp;
namespace sinyal = cekirdek::sinyal;
using sinama::OrtamDegiskeni;

// What bound to the relay in the viewer's role: the tokens, the sockets,
// and the bindings (a token from a socket; resends count once).
struct IzleyenBaglanmalari {
    std::set<uint64_t> belirtecler;
    std::set<udp::endpoint> soketler;
    std::set<std::pair<uint64_t, udp::endpoint>> baglanmalar;
};
IzleyenBaglanmalari izleyen_baglanmalari(const sinyal_test::TestAktarici& aktarici) {
    IzleyenBaglanmalari i;
    for (const auto& a : aktarici.alinanlar()) {
        const auto b = sinyal::baglanma_coz(a.veri);
        if (!b || b->rol != sinyal::Rol::Goruntuleyici) continue;
        i.belirtecler.insert(b->belirtec);
        i.soketler.insert(a.kaynak);
        i.baglanmalar.insert({b->belirtec, a.kaynak});
    }
    return i;
}

// A host that never comes back: each of the thirty attempts looks the
// number up again (a relay route serves one session only) and binds a new
// socket to the relay; after the last one the loop ends with its text and
// nothing was printed.
TEST(SinaYeniden, HerDenemeYenidenCozerOtuzDenemedeBirakir) {
    GeciciKlasor klasor("sina-yeniden");
    OrtamDegiskeni veri("XDG_DATA_HOME", klasor.yol().string());
    OrtamDegiskeni yerel("MOVRA_YEREL_YOK", "1");
    OrtamDegiskeni delik("MOVRA_DELIK_YOK", "");
    OrtamDegiskeni veri_yolu("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");

    sinyal_test::Calistirici sunucu_c, host_c, c;
    auto sunucu = sunucu_c.yap([&] {
        return std::make_unique<sinyal_test::TestSinyalSunucusu>(
            sunucu_c.yurutucu(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    });
    std::ostringstream sunucu_metni;
    sunucu_metni << sunucu->adres();
    auto numara_p = std::make_shared<std::promise<uint32_t>>();
    auto numara_f = numara_p->get_future();
    auto kayit = host_c.baslat([&, numara_p] {
        return sinyal::host_kaydi(
            sunucu->adres(), sinyal::KayitBilgisi{cekirdek::kimlik::Kimlik::yeni(), "Ofis", "1"},
            [numara_p](const sinyal::Kayitli& k) { numara_p->set_value(k.numara); },
            [](uint64_t, udp::endpoint) {});
    });
    ASSERT_EQ(numara_f.wait_for(60s), std::future_status::ready);
    const uint32_t numara = numara_f.get();
    const std::size_t ilk_aramalar = sunucu->belirtecler().size();

    sina::Yeniden y{std::to_string(numara), sunucu_metni.str(), "sifre",
                    cekirdek::kimlik::Kimlik::yeni()->acik()};
    sina::YenidenSureleri sureler;
    sureler.ara = 10ms;
    sureler.kabul = 500ms;
    std::ostringstream cikti;
    auto sonuc = c.baslat([&] { return sina::yeniden_baglan(y, cikti, sureler); });
    try {
        sonuc.get();
        ADD_FAILURE() << "hata bekleniyordu";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "yeniden bağlanılamadı");
    }
    EXPECT_EQ(sunucu->belirtecler().size() - ilk_aramalar, 30u);
    // Thirty bindings, each with its own lookup's token. Each attempt binds
    // a new socket, but the kernel may hand a later socket a port an earlier
    // one had (about one run in seventy for thirty random ports), so the
    // sockets are counted with that room: one reused socket would give one.
    const IzleyenBaglanmalari b = izleyen_baglanmalari(sunucu->aktarici());
    EXPECT_EQ(b.baglanmalar.size(), 30u);
    EXPECT_EQ(b.belirtecler.size(), 30u);
    EXPECT_GE(b.soketler.size(), 25u);
    EXPECT_EQ(cikti.str(), "");

    sunucu.reset();
    if (kayit.valid()) kayit.wait_for(10s);
}

}  // namespace
