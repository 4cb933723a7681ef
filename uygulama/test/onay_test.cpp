// etiket: uygulama
#include "onay.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "hizmet.h"

namespace {

using namespace std::chrono_literals;
using movra_connect::boru::OnayMerkezi;
using movra_connect::boru::OnayMesaji;

constexpr auto bol_bekleme = 10s;  // generous: only an absent message runs it out
constexpr std::uint32_t geri_cekme = movra_connect::boru::geri_cekme_numarasi;

// The centre's watchdogs run on a runtime thread of their own.
class Onay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The work guard already exists here, so run() does not return while the centre has
        // nothing scheduled yet.
        is_ = std::thread([this] { calisma_.run(); });
        merkez_ = OnayMerkezi::yeni(calisma_.get_executor());
    }
    void TearDown() override {
        // The join must come last: without the stop, run() could go on for as long as timers are
        // pending. The centre is released only after the join, when the fixture's members are
        // destroyed, so no handler runs beside that.
        koruma_.reset();
        calisma_.stop();
        is_.join();
    }

    // Declared first because the guard is built from it, and so that it is destroyed after the
    // guard and the centre.
    asio::io_context calisma_;
    asio::executor_work_guard<asio::io_context::executor_type> koruma_ =
        asio::make_work_guard(calisma_);
    std::thread is_;
    std::shared_ptr<OnayMerkezi> merkez_;
};

TEST_F(Onay, DinleyenYoksaHemenYanitsizBiterVeYayinlanmaz) {
    // Holding a broadcast receiver does not count as listening; only dinleyici_ekle does, and this
    // test leaves it out.
    auto yayin = merkez_->yayin();
    auto yanit = merkez_->sor("Ayşe", 123456789);
    EXPECT_TRUE(yanit.kapandi_mi());
    EXPECT_EQ(yanit.al(), std::nullopt);
    EXPECT_EQ(yayin.al(500ms), std::nullopt);
}

TEST_F(Onay, IstekYayinlanirYanitlanirVeGeriCekilmez) {
    merkez_->dinleyici_ekle();
    auto yayin = merkez_->yayin();
    struct Durum {
        std::string ad;
        std::uint32_t numara;
        bool karar;
    };
    const Durum durumlar[] = {{"Ayşe", 123456789, true}, {"Bora", 987654321, false}, {"", 1, true}};
    std::uint64_t beklenen_id = 0;
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto yanit = merkez_->sor(d.ad, d.numara);
        auto mesaj = yayin.al(bol_bekleme);
        ASSERT_TRUE(mesaj);
        EXPECT_EQ(*mesaj, (OnayMesaji{++beklenen_id, d.ad, d.numara}));  // ids 1, 2, 3
        EXPECT_TRUE(merkez_->yanitla(beklenen_id, d.karar));
        EXPECT_EQ(yanit.al(), d.karar);
        // The opposite decision is offered the second time, and the refusal shows that the first
        // one stands.
        EXPECT_FALSE(merkez_->yanitla(beklenen_id, !d.karar));  // answered once only
    }
    // The asker keeps its receiver: the answered requests are never withdrawn.
    EXPECT_EQ(yayin.al(1s), std::nullopt);
}

TEST_F(Onay, BeklemeyiBirakanIstekGeriCekilir) {
    merkez_->dinleyici_ekle();
    auto yayin = merkez_->yayin();
    auto bekleyen = merkez_->sor("Ayşe", 123456789);
    { auto birakilan = merkez_->sor("Bora", 987654321); }
    // The abandoned request is still announced before it is withdrawn, so two ordinary messages
    // come first. The declarators are initialised from left to right, which gives ilk the older
    // one.
    auto ilk = yayin.al(bol_bekleme), ikinci = yayin.al(bol_bekleme);
    ASSERT_TRUE(ilk && ikinci);
    EXPECT_EQ(std::get<0>(*ilk), 1u);
    EXPECT_EQ(std::get<0>(*ikinci), 2u);

    const auto once = std::chrono::steady_clock::now();
    auto geri = yayin.al(bol_bekleme);
    ASSERT_TRUE(geri);
    // A withdrawal travels as an ordinary message: it repeats the request's id, leaves the name
    // empty and carries the reserved number in place of the caller's.
    EXPECT_EQ(*geri, (OnayMesaji{2, "", geri_cekme}));
    // Noticed by the first or second watchdog check (300 ms apart), with room
    // for a loaded machine; never waits for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s);
    EXPECT_FALSE(merkez_->yanitla(2, true));  // withdrawn: no effect

    // The request still awaited stays open and can be answered.
    EXPECT_EQ(yayin.al(1s), std::nullopt);
    EXPECT_TRUE(merkez_->yanitla(1, false));
    EXPECT_EQ(bekleyen.al(), false);
}

TEST_F(Onay, YayindanOnceGelenIstekKaydedilirAmaYayinlanmaz) {
    merkez_->dinleyici_ekle();
    auto yanit = merkez_->sor("Ayşe", 123456789);
    // Subscribing after the question means the message is missed, yet the request exists under id
    // 1 and can still be answered by that id.
    auto yayin = merkez_->yayin();
    EXPECT_EQ(yayin.al(500ms), std::nullopt);
    EXPECT_TRUE(merkez_->yanitla(1, true));
    EXPECT_EQ(yanit.al(), true);
}

TEST_F(Onay, GeriKalanDinleyiciEnEskiMesajlariKaybeder) {
    merkez_->dinleyici_ekle();
    auto yayin = merkez_->yayin();
    // The receivers are kept alive on purpose: dropping them would bring withdrawal messages into
    // the same queue and push out more than two entries.
    std::vector<cekirdek::kanal::Alici<bool>> yanitlar;
    for (int i = 0; i < 10; ++i) yanitlar.push_back(merkez_->sor("x", static_cast<uint32_t>(i)));
    // Ten messages with nobody reading leave the newest eight in the queue, so two count as
    // missed.
    EXPECT_EQ(yayin.kacirilan(), 2u);
    auto ilk = yayin.dene_al();
    ASSERT_TRUE(ilk);
    EXPECT_EQ(std::get<0>(*ilk), 3u);  // 1 and 2 were dropped for the 9th and 10th
}

TEST(Uzak, KapaliKanalaGondermekHataVermezBeklemez) {
    auto [gonderen, alici] = cekirdek::kanal::yeni<movra_connect::boru::Istemciden>();
    movra_connect::boru::Uzak uzak(std::move(gonderen), std::nullopt);
    uzak.gonder(movra_connect::boru::DurumBildir{});
    EXPECT_EQ(uzak.son_sonuc(), std::nullopt);  // waiting for the instance's answer
    auto gelen = alici.dene_al();
    ASSERT_TRUE(gelen);
    // The number is the position of DurumBildir among the variant's alternatives; reordering them
    // breaks this line.
    EXPECT_EQ(gelen->index(), 3u);
    { auto birak = std::move(alici); }
    // The receiver was moved into a block that has ended, so the channel is closed. There is
    // nothing to compare afterwards: the test passes if both calls return without throwing.
    uzak.gonder(movra_connect::boru::KaliciSifre{"gizli-sifre"});  // the instance has gone
    uzak.gonder(movra_connect::boru::YeniGeciciSifre{});
}

TEST(Uzak, IstemciBuPlatformdaYokVeKanallariKapatir) {
    auto [olaylar, olay_alici] = cekirdek::kanal::yeni<cekirdek::oturum::HostOlayi>();
    auto [onaylar, onay_alici] = cekirdek::kanal::yeni<OnayMesaji>();
    EXPECT_FALSE(movra_connect::boru::istemci(std::move(olaylar), std::move(onaylar)));
    // Both senders were moved into the call, so the receivers see closed channels only if it let
    // go of them even though it failed.
    EXPECT_TRUE(olay_alici.kapandi_mi());
    EXPECT_TRUE(onay_alici.kapandi_mi());
}

TEST(Hizmet, KuruluCevabiIkiSaniyeSaklanir) {
    auto simdi = std::chrono::steady_clock::time_point{};
    int denetim = 0;
    // The clock and the check are both injected, so no real time passes. The check answers false,
    // true, false in turn, which lets a stale answer be told from a fresh one.
    movra_connect::hizmet::KuruluOnbellegi onbellek([&] { return simdi; },
                                                    [&] { return ++denetim % 2 == 0; });
    struct Adim {
        std::chrono::milliseconds ileri;
        bool cevap;
        int denetim;
    };
    // Fresh check, cached within 2 s, re-checked at 2 s and cached again.
    const Adim adimlar[] = {
        {0ms, false, 1}, {1999ms, false, 1}, {1ms, true, 2}, {1500ms, true, 2}, {500ms, false, 3}};
    for (const auto& a : adimlar) {
        simdi += a.ileri;
        EXPECT_EQ(onbellek.sor(), a.cevap);
        EXPECT_EQ(denetim, a.denetim);
    }
    EXPECT_FALSE(movra_connect::hizmet::kurulu_mu());
}

}  // namespace
