// etiket: goruntuleyici
#include "kopru.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "cekirdek/bekleme.h"

namespace {

using namespace movra_connect;
using namespace movra_connect::kopru;
using namespace std::chrono_literals;
namespace mesaj = cekirdek::mesaj;
namespace kanal = cekirdek::kanal;
namespace komut = goruntuleyici::komut;
namespace olay = goruntuleyici::olay;

// Checks the layer between the viewer window and a session, first as pure mappings and then as
// coroutines. The mapping tests compare window commands with the control messages they become, and
// incoming control messages with the window events and flag changes they cause. The bridge tests
// run the coroutines on a two-thread io_context, while the test thread feeds one end of a channel
// and reads the other. Receivers wrapped by ortak_alici stand for queues that outlive one
// connection attempt, while plain channels stand for a single session. Dropping a channel end or
// clearing `acik` plays the part of a session or window that goes away.
TEST(KopruEslemesi, KomutlarinKontrolMesajlari) {
    struct Ornek {
        Komut komut;
        std::optional<Kontrol> kontrol;
    };
    // An empty `kontrol` marks a command that yields no control message; what such commands do
    // instead is checked by the command bridge test.
    const Ornek ornekler[] = {
        {komut::YetkiIste{}, mesaj::YetkiIste{}},
        {komut::Kapat{}, mesaj::Ayril{}},
        {komut::EkranSec{2}, mesaj::EkranSec{2}},
        {komut::CtrlAltDel{}, mesaj::CtrlAltDel{}},
        {komut::AktarimOnayla{}, std::nullopt},
        {komut::DizinIste{"/ev"}, mesaj::Listele{"/ev"}},
        {komut::Indir{{"/a", "/b c"}}, mesaj::DosyaIste{{"/a", "/b c"}}},
        {komut::Yukle{{"/yerel"}, "/uzak"}, std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.komut.index());
        auto k = komut_kontrolu(o.komut);
        // Has to be an ASSERT: with a value on one side only, the comparison below would
        // dereference an empty optional.
        ASSERT_EQ(k.has_value(), o.kontrol.has_value());
        if (k) {
            EXPECT_EQ(*k, *o.kontrol);
        }
    }
    // The wire tags the host expects for the five that go out.
    EXPECT_EQ(komut_kontrolu(komut::YetkiIste{})->index(), 9u);
    // index() is the position of the alternative inside Kontrol, so inserting or reordering
    // alternatives there changes the number and fails here, even though the comparisons by value
    // above would still pass.
    EXPECT_EQ(komut_kontrolu(komut::Kapat{})->index(), 16u);
    EXPECT_EQ(komut_kontrolu(komut::EkranSec{0})->index(), 18u);
    EXPECT_EQ(komut_kontrolu(komut::CtrlAltDel{})->index(), 19u);
    EXPECT_EQ(komut_kontrolu(komut::DizinIste{})->index(), 23u);
    EXPECT_EQ(komut_kontrolu(komut::Indir{})->index(), 25u);
}

TEST(KopruEslemesi, KontrolMesajlarininEtkileri) {
    cekirdek::yakalama::EkranBilgisi e{};
    const std::vector<cekirdek::dosya::DizinOgesi> ogeler(2);
    struct Ornek {
        Kontrol kontrol;
        std::optional<Olay> olay;
        std::optional<bool> yetki;
        std::optional<bool> yeniden;
    };
    // For `yetki` and `yeniden` an empty optional differs from false: empty means the message says
    // nothing about that flag, false means it clears it.
    const Ornek ornekler[] = {
        {mesaj::YetkiYaniti{true, "tamam"}, olay::YetkiYaniti{"tamam", true}, true, std::nullopt},
        {mesaj::YetkiYaniti{false, std::nullopt}, olay::YetkiYaniti{std::nullopt, false}, false,
         std::nullopt},
        {mesaj::EkranListesi{{e, e, e}, 1}, olay::Ekranlar{3, 1}, std::nullopt, std::nullopt},
        {mesaj::CtrlAltDelDestegi{true}, olay::CtrlAltDelVar{true}, std::nullopt, true},
        {mesaj::CtrlAltDelDestegi{false}, olay::CtrlAltDelVar{false}, std::nullopt, false},
        {mesaj::Liste{"/ev", ogeler, "yok"}, olay::Dizin{"/ev", ogeler, "yok"}, std::nullopt,
         std::nullopt},
        {mesaj::OnayBekleniyor{30}, olay::OnayBekleniyor{30}, std::nullopt, std::nullopt},
        // Everything else has no visible effect.
        {mesaj::Ayril{}, std::nullopt, std::nullopt, std::nullopt},
        {mesaj::KareAlindi{}, std::nullopt, std::nullopt, std::nullopt},
        {mesaj::EkranSec{1}, std::nullopt, std::nullopt, std::nullopt},
        {mesaj::Listele{"/"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.kontrol.index());
        KontrolEtkisi etki = kontrol_etkisi(o.kontrol);
        ASSERT_EQ(etki.olay.has_value(), o.olay.has_value());
        if (etki.olay) {
            EXPECT_EQ(etki.olay->index(), o.olay->index());
            // The visit recovers the concrete type of the expected event, so that the same
            // alternative can be taken from the actual one. If the indexes differ, std::get throws
            // and the test fails there.
            std::visit(
                [&](const auto& beklenen) {
                    using T = std::decay_t<decltype(beklenen)>;
                    // Event types without operator== are compared by index only; calling == on
                    // them would not compile.
                    if constexpr (std::equality_comparable<T>) {
                        EXPECT_TRUE(std::get<T>(*etki.olay) == beklenen);
                    }
                },
                *o.olay);
        }
        EXPECT_EQ(etki.yetki, o.yetki);
        EXPECT_EQ(etki.yeniden, o.yeniden);
    }
    // A list longer than the 8-bit count stops at 255 instead of wrapping.
    mesaj::EkranListesi cok{std::vector<cekirdek::yakalama::EkranBilgisi>(256), 0};
    // 256 is the smallest count that goes wrong without the limit: cut to 8 bits it would be 0,
    // that is, no screens at all.
    EXPECT_EQ(std::get<olay::Ekranlar>(*kontrol_etkisi(cok).olay).sayi, 255);
}

// ---- Bridges on a real runtime ----

// Events the window would have received; `acik` false makes sends fail, as
// after the window loop.
struct SahtePencere {
    // Guards `olaylar` and `acik`, which the bridges touch from the worker threads while the test
    // thread reads or changes them.
    std::mutex kilit;
    std::vector<Olay> olaylar;
    bool acik = true;
    // The returned function holds a plain pointer to this object, so the window must be declared
    // before the tasks that use it and outlive them. A refused event is not stored, so the list
    // shows just what arrived while the window was open.
    OlayGonderici gonderici() {
        return [this](Olay o) {
            std::lock_guard k(kilit);
            if (!acik) return false;
            olaylar.push_back(std::move(o));
            return true;
        };
    }
    std::size_t sayi() {
        std::lock_guard k(kilit);
        return olaylar.size();
    }
};

class Kopru : public ::testing::Test {
  protected:
    Kopru() {
        // The work guard is a member and so already exists here; without it run() could return at
        // once, as nothing has been queued yet.
        for (int i = 0; i < 2; ++i) isciler_.emplace_back([this] { io_.run(); });
    }
    ~Kopru() override {
        // stop() makes run() return even while coroutines are still suspended, so join() cannot
        // hang on them. The join must come before the thread objects are destroyed, since
        // destroying a joinable std::thread terminates the program.
        bekci_.reset();
        io_.stop();
        for (auto& t : isciler_) t.join();
    }

    // Runs a coroutine on the workers and blocks the calling thread until it ends; an exception
    // from it comes out of get(). `f` lives in this frame until then, which keeps the lambda's
    // captures valid while the coroutine uses them. Call it from the test thread, not from a
    // worker.
    template <class F>
    auto calistir(F f) {
        return asio::co_spawn(io_, f(), asio::use_future).get();
    }

    // Receives one item within a generous time, or nothing.
    template <class T>
    std::optional<T> al(kanal::Alici<T>& a, std::chrono::milliseconds sure = 10s) {
        return calistir([&]() -> asio::awaitable<std::optional<T>> {
            auto s = co_await cekirdek::bekleme::en_fazla(sure, a.async_al());
            // Two kinds of nothing become one here: the outer optional is empty when the time ran
            // out, the inner one when the channel itself gave no item.
            co_return s ? std::move(*s) : std::nullopt;
        });
    }

    asio::io_context io_{2};
    asio::executor_work_guard<asio::io_context::executor_type> bekci_{io_.get_executor()};
    std::vector<std::thread> isciler_;
};

// Polls every 5 ms and checks once more after the deadline, so a condition that came true during
// the last sleep still counts. The condition runs without a lock and must take the one it needs.
template <class T>
bool sonunda(T kosul, std::chrono::milliseconds sure = 10s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return kosul();
}

TEST_F(Kopru, KomutKoprusuDoluKanaldaBeklerSiradakilerSonrakiDenemeyeKalir) {
    auto [komut_g, komut_a] = kanal::yeni<Komut>();
    // Both bridges below are given this same receiver, which is what lets commands left over from
    // the first attempt reach the second.
    auto komutlar = ortak_alici(std::move(komut_a));
    auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
    auto [yukleme_g, yukleme_a] = kanal::yeni<Yukleme>();

    // First attempt: a session that never reads its 8-slot channel.
    auto [giden1_g, giden1_a] = kanal::yeni<Kontrol>(giden_kontrol_kapasitesi);
    Gorev birinci(io_.get_executor(), komut_koprusu(komutlar, aktarim, yukleme_g, giden1_g));
    // The numbers show where each command ended up: 0 to 7 in giden1, 8 in the bridge's hand, 9 to
    // 11 still in `komutlar`.
    for (uint8_t i = 0; i < 12; ++i) komut_g.gonder(komut::EkranSec{i});
    // Eight fill the channel, the ninth waits in the bridge, three stay
    // queued. Nothing shows the bridge's wait from outside, so the test gives
    // it ample time for its few steps.
    std::this_thread::sleep_for(2s);

    // The attempt ends: its bridge is aborted and its channel dropped.
    birinci.iptal();
    // The first bridge must be over before the second starts, or both would take commands from
    // `komutlar` and the order would be lost. The result is ignored, because a cancelled task
    // reports an exception.
    calistir([&]() -> asio::awaitable<void> { co_await birinci.bekle(); });
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(giden1_a.dene_al(), Kontrol(mesaj::EkranSec{i}));
    // Reading the eight items freed their slots, yet number 8 does not follow: it went with the
    // aborted bridge.
    EXPECT_FALSE(giden1_a.dene_al());
    auto [giden2_g, giden2_a] = kanal::yeni<Kontrol>(giden_kontrol_kapasitesi);
    Gorev ikinci(io_.get_executor(), komut_koprusu(komutlar, aktarim, yukleme_g, giden2_g));
    // The item the aborted bridge held is lost; the queued ones follow in order.
    std::vector<Kontrol> gelen;
    for (int i = 0; i < 3; ++i) {
        auto k = al(giden2_a);
        ASSERT_TRUE(k);
        gelen.push_back(*k);
    }
    EXPECT_EQ(gelen,
              (std::vector<Kontrol>{mesaj::EkranSec{9}, mesaj::EkranSec{10}, mesaj::EkranSec{11}}));

    // AktarimOnayla sends nothing, only wakes the go-ahead; Yukle queues an
    // upload; the next command still goes out.
    komut_g.gonder(komut::AktarimOnayla{});
    komut_g.gonder(komut::Yukle{{"/tmp/a", "/tmp/b"}, "/uzak"});
    komut_g.gonder(komut::CtrlAltDel{});
    auto sonraki = al(giden2_a);
    ASSERT_TRUE(sonraki);
    EXPECT_EQ(*sonraki, Kontrol(mesaj::CtrlAltDel{}));
    // Commands are handled in order, so once CtrlAltDel has arrived the two before it are done; an
    // empty channel now shows that neither of them sent anything.
    EXPECT_FALSE(giden2_a.dene_al());
    auto yukleme = al(yukleme_a);
    ASSERT_TRUE(yukleme);
    EXPECT_EQ(yukleme->yollar, (std::vector<std::filesystem::path>{"/tmp/a", "/tmp/b"}));
    EXPECT_EQ(yukleme->klasor, "/uzak");
    // The go-ahead was given before this wait begins, so the signal has to be remembered for a
    // later waiter. A timeout counts as false.
    EXPECT_TRUE(calistir([&]() -> asio::awaitable<bool> {
        auto s = co_await cekirdek::bekleme::en_fazla(10s, aktarim->tetik.bekle(1));
        co_return s.value_or(false);
    }));

    // A session that is gone ends the bridge with the command in hand.
    { auto gidecek = std::move(giden2_a); }
    komut_g.gonder(komut::YetkiIste{});
    // bekle() gives the exception that ended the task; a null pointer means the bridge returned
    // normally.
    EXPECT_FALSE(calistir(
        [&]() -> asio::awaitable<std::exception_ptr> { co_return co_await ikinci.bekle(); }));
}

TEST_F(Kopru, GirdiVeYuklemeKopruleriDenemelerArasindaSirayiKorur) {
    auto [girdi_g, girdi_a] = kanal::yeni<Girdi>(girdi_kapasitesi);
    auto girdiler = ortak_alici(std::move(girdi_a));
    // Between attempts the window keeps queueing.
    for (uint16_t i = 0; i < 5; ++i) girdi_g.dene_gonder(mesaj::FareKonum{i, i});
    auto [oturum_g, oturum_a] = kanal::yeni<Girdi>(girdi_kapasitesi);
    Gorev kopru(io_.get_executor(), girdi_koprusu(girdiler, oturum_g));
    for (uint16_t i = 0; i < 5; ++i) {
        auto g = al(oturum_a);
        ASSERT_TRUE(g);
        EXPECT_EQ(*g, Girdi(mesaj::FareKonum{i, i}));
    }
    // The session goes away: the next event is dropped and the bridge ends.
    { auto biten = std::move(oturum_a); }
    // Gives the bridge something to forward, so that it meets the closed session channel.
    girdi_g.dene_gonder(mesaj::FareKonum{9, 9});
    EXPECT_FALSE(calistir(
        [&]() -> asio::awaitable<std::exception_ptr> { co_return co_await kopru.bekle(); }));

    auto [yukleme_g, yukleme_a] = kanal::yeni<Yukleme>();
    auto yuklemeler = ortak_alici(std::move(yukleme_a));
    // Queued before the bridge exists, so it must be picked up from the shared queue.
    yukleme_g.gonder(Yukleme{{"/a"}, "/x"});
    auto [oturum_y_g, oturum_y_a] = kanal::yeni<Yukleme>();
    Gorev yk(io_.get_executor(), yukleme_koprusu(yuklemeler, oturum_y_g));
    auto y = al(oturum_y_a);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->klasor, "/x");
    // The shared channel closes: the bridge ends by itself.
    { auto biten = std::move(yukleme_g); }
    EXPECT_FALSE(
        calistir([&]() -> asio::awaitable<std::exception_ptr> { co_return co_await yk.bekle(); }));
}

TEST_F(Kopru, KontrolKoprusuBayraklariVeOlaylari) {
    SahtePencere pencere;
    auto [gelen_g, gelen_a] = kanal::yeni<Kontrol>();
    auto yetki = std::make_shared<std::atomic<bool>>(false);
    auto yeniden = std::make_shared<std::atomic<bool>>(false);
    Gorev kopru(io_.get_executor(),
                kontrol_koprusu(pencere.gonderici(), std::move(gelen_a), yetki, yeniden));
    gelen_g.gonder(mesaj::CtrlAltDelDestegi{true});
    gelen_g.gonder(mesaj::YetkiYaniti{true, std::nullopt});
    gelen_g.gonder(mesaj::Ayril{});
    // Two events from three messages: Ayril has no visible effect.
    ASSERT_TRUE(sonunda([&] { return pencere.sayi() == 2; }));
    // Reading the flags straight after the wait relies on the bridge storing them before it hands
    // on the matching event.
    EXPECT_TRUE(yeniden->load());
    EXPECT_TRUE(yetki->load());

    // A window that has ended does not stop the bridge.
    {
        std::lock_guard k(pencere.kilit);
        pencere.acik = false;
    }
    gelen_g.gonder(mesaj::OnayBekleniyor{5});
    // True, later false: the permission ends clear.
    gelen_g.gonder(mesaj::CtrlAltDelDestegi{false});
    { auto biten = std::move(gelen_g); }
    // The sender is gone, so the bridge ends after working through what was still queued; only
    // then is the final flag value settled.
    EXPECT_FALSE(calistir(
        [&]() -> asio::awaitable<std::exception_ptr> { co_return co_await kopru.bekle(); }));
    EXPECT_FALSE(yeniden->load());
    std::lock_guard k(pencere.kilit);
    // Still two: the events sent after the window closed were refused, although the flag change
    // among them took effect.
    ASSERT_EQ(pencere.olaylar.size(), 2u);
    EXPECT_EQ(std::get<olay::CtrlAltDelVar>(pencere.olaylar[0]), olay::CtrlAltDelVar{true});
    EXPECT_EQ(std::get<olay::YetkiYaniti>(pencere.olaylar[1]),
              (olay::YetkiYaniti{std::nullopt, true}));
}

TEST_F(Kopru, GoruntuKoprusuVeTikPencereBitinceDurur) {
    SahtePencere pencere;
    auto [g, a] = kanal::yeni<cekirdek::oturum::GoruntuOlayi>(goruntu_kapasitesi);
    Gorev kopru(io_.get_executor(), goruntu_koprusu(pencere.gonderici(), std::move(a)));
    Gorev tik(io_.get_executor(), tik_gorevi(pencere.gonderici()));
    cekirdek::oturum::GoruntuOlayi resim;
    resim.pikseller = {0x112233};
    resim.genislik = resim.yukseklik = 1;
    resim.numara = 7;
    g.gonder(resim);
    // Searches the list instead of looking at a fixed place, because ticks from the other task may
    // land before or after the picture.
    ASSERT_TRUE(sonunda([&] {
        std::lock_guard k(pencere.kilit);
        for (auto& o : pencere.olaylar)
            if (auto* r = std::get_if<olay::Goruntu>(&o)) return r->goruntu.numara == 7;
        return false;
    }));
    ASSERT_TRUE(sonunda([&] {
        std::lock_guard k(pencere.kilit);
        for (auto& o : pencere.olaylar)
            if (std::holds_alternative<olay::Tik>(o)) return true;
        return false;
    }));
    {
        std::lock_guard k(pencere.kilit);
        pencere.acik = false;
    }
    // The picture bridge learns that the window is gone when a send fails, so it needs one more
    // picture; the tick task sends by itself.
    g.gonder(resim);
    auto bitti = [&](Gorev& gorev) {
        return calistir([&]() -> asio::awaitable<bool> {
            auto s = co_await cekirdek::bekleme::en_fazla(10s, gorev.bekle());
            // Only asks whether the task ended in time, not whether it ended with an exception.
            co_return s.has_value();
        });
    };
    EXPECT_TRUE(bitti(kopru));
    EXPECT_TRUE(bitti(tik));
}

TEST_F(Kopru, GorevHatasiniVerirIptalBeklemeyiKeser) {
    Gorev hatali(io_.get_executor(), []() -> asio::awaitable<void> {
        throw cekirdek::Hata("bozuldu");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would happen
        // during the call that builds the argument, before Gorev holds a task.
        co_return;
    }());
    auto hata = calistir(
        [&]() -> asio::awaitable<std::exception_ptr> { co_return co_await hatali.bekle(); });
    // Rethrowing a null exception_ptr is undefined, so the test must stop here if there is none.
    ASSERT_TRUE(hata);
    try {
        std::rethrow_exception(hata);
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "bozuldu");
    }

    auto [g, a] = kanal::yeni<int>();
    // The receiver is a parameter, not a capture: parameters are moved into the coroutine frame,
    // while captures would die with the temporary lambda. `g` stays alive, so the channel remains
    // open and only iptal() can end the wait.
    Gorev bekleyen(io_.get_executor(), [](kanal::Alici<int> a) -> asio::awaitable<void> {
        co_await a.async_al();
    }(std::move(a)));
    bekleyen.iptal();
    EXPECT_TRUE(calistir([&]() -> asio::awaitable<bool> {
        auto s = co_await cekirdek::bekleme::en_fazla(10s, bekleyen.bekle());
        // Needs both: the task ended within the time, and it reports an exception, unlike a bridge
        // that returns by itself.
        co_return s&&* s != nullptr;
    }));
}

}  // namespace
