// etiket: dosya
// Two file endpoints over a real QUIC connection on loopback: folder groups
// both ways with every digest checked, the two-senders limit, consent for a
// large group, uploads into a chosen folder, and listings.
#include "cekirdek/dosya_ucu.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "cekirdek/tasima.h"
#include "dosya_kabulcusu.h"
#include "dosya_ortak.h"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using dosya::AktarimDurumu;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string dosya_ozeti(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    dosya::Sha256 h;
    std::vector<char> b(1 << 20);
    while (f.read(b.data(), b.size()) || f.gcount() > 0)
        h.ekle(std::span(reinterpret_cast<const uint8_t*>(b.data()),
                         static_cast<std::size_t>(f.gcount())));
    return dosya::onaltilik(h.bitir());
}

// Every regular file below `kok`, as relative path -> SHA-256.
std::map<std::string, std::string> agac_ozeti(const fs::path& kok) {
    std::map<std::string, std::string> m;
    for (const auto& g : fs::recursive_directory_iterator(kok)) {
        auto goreli = fs::relative(g.path(), kok).string();
        m[goreli] = g.is_regular_file() ? dosya_ozeti(g.path()) : "klasör";
    }
    return m;
}

// One session side: its connection, control stream and file endpoint, with
// the two loops a session runs for it (control reader, stream acceptor).
struct Taraf {
    quic::Baglanti baglanti;
    std::shared_ptr<KontrolYazici> yazici;
    std::shared_ptr<AktarimDurumu> durum = std::make_shared<AktarimDurumu>();
    std::shared_ptr<DosyaUcu> uc;
    std::optional<kanal::Alici<pano::PanoOlayi>> pano;
    std::mutex kilit;
    std::vector<mesaj::Liste> listeler;

    void kur(quic::AlYarisi kontrol, std::optional<fs::path> klasor) {
        auto [gonderen, alan] = kanal::yeni<pano::PanoOlayi>();
        pano.emplace(std::move(alan));
        uc = DosyaUcu::durumla(baglanti, yazici, std::move(klasor), std::move(gonderen), durum);
        auto ex = baglanti.get_executor();
        // The loops get their own handles: tear-down lets go of the members
        // while a message or a stream may still be on its way in.
        asio::co_spawn(ex, kontrol_okuyucu(std::move(kontrol), uc, yazici), asio::detached);
        asio::co_spawn(ex, dosya_sinama::akis_kabulcu(baglanti, uc), asio::detached);
    }

    asio::awaitable<void> kontrol_okuyucu(quic::AlYarisi al, std::shared_ptr<DosyaUcu> u,
                                          std::shared_ptr<KontrolYazici> y) {
        try {
            for (;;) {
                auto m = co_await mesaj::oku<mesaj::Kontrol>(al);
                auto kalan = co_await u->kontrol_isle(std::move(m));
                if (!kalan) continue;
                if (auto* l = std::get_if<mesaj::Listele>(&*kalan)) {
                    auto yanit = co_await u->liste_yaniti(l->yol);
                    // Named, not a temporary: GCC 12 mishandles temporaries
                    // that live across a co_await.
                    const mesaj::Kontrol m2{std::move(yanit)};
                    auto k = co_await y->kilitle();
                    co_await mesaj::yaz(*k, m2);
                } else if (auto* l = std::get_if<mesaj::Liste>(&*kalan)) {
                    std::lock_guard g(kilit);
                    listeler.push_back(std::move(*l));
                }
            }
        } catch (const std::exception&) {
        }
    }

    template <class T>
    T yap(asio::awaitable<T> is) {
        return asio::co_spawn(baglanti.get_executor(), std::move(is), asio::use_future).get();
    }
};

class Uclar : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) iplikler_.emplace_back([this] { io_.run(); });
        auto ex = io_.get_executor();
        auto sunucu = quic::Uc::bagla(ex, {asio::ip::address_v4::loopback(), 0},
                                      tasima::sunucu_ayari(tasima::oturum_alpn));
        auto istemci_uc = tasima::istemci_ucu(ex, tasima::oturum_alpn);
        auto kabul = asio::co_spawn(ex, sunucu.kabul(), asio::use_future);
        istemci_.baglanti =
            asio::co_spawn(ex, tasima::baglan(istemci_uc, sunucu.yerel_adres()), asio::use_future)
                .get();
        host_.baglanti = kabul.get();
        // The endpoints stand for a logged-in session: the full limits.
        host_.baglanti.dogrulandi();
        auto cift = asio::co_spawn(ex, istemci_.baglanti.cift_yonlu_ac(), asio::use_future).get();
        // The peer sees a stream only once it carries data.
        asio::co_spawn(ex, mesaj::yaz(cift.gonder, mesaj::Kontrol{mesaj::EkranSec{0}}),
                       asio::use_future)
            .get();
        auto host_cift =
            asio::co_spawn(ex, host_.baglanti.cift_yonlu_kabul(), asio::use_future).get();
        istemci_.yazici = std::make_shared<KontrolYazici>(std::move(cift.gonder));
        host_.yazici = std::make_shared<KontrolYazici>(std::move(host_cift.gonder));
        uclar_ = {std::move(sunucu), std::move(istemci_uc)};

        host_.kur(std::move(host_cift.al), k / "host-gelen");
        istemci_.kur(std::move(cift.al), k / "izleyici-gelen");
        // The host installs a provider that runs every operation at once;
        // the viewer installs its download folder and no provider.
        host_.yap(host_.uc->dosya_yoneticisi(std::nullopt, saglayici_));
        istemci_.yap(istemci_.uc->dosya_yoneticisi(k / "indirilenler", nullptr));
    }

    void TearDown() override {
        // Closing the connection ends every task of both sides (pending
        // reads and writes fail), and dropping the endpoints ends their
        // status tasks; the runtime then runs out of work by itself.
        // Stopping it with tasks still suspended would destroy them after
        // the connections they hold.
        host_.baglanti.kapat(0, "bitti");
        istemci_.baglanti.kapat(0, "bitti");
        for (Taraf* t : {&host_, &istemci_}) {
            t->uc.reset();
            t->yazici.reset();
            t->baglanti = {};
        }
        uclar_ = {};
        is_.reset();
        const auto son = std::chrono::steady_clock::now() + 30s;
        while (!io_.stopped() && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(io_.stopped()) << "görevler bitmedi";
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }

    // Waits (bounded, so a fault fails instead of hanging) until `kosul`.
    template <class F>
    static bool bekle_ki(F kosul, std::chrono::seconds sinir = 60s) {
        auto son = std::chrono::steady_clock::now() + sinir;
        while (!kosul()) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    dosya_test::GeciciKlasor k;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_{io_.get_executor()};
    std::vector<std::thread> iplikler_;
    std::pair<quic::Uc, quic::Uc> uclar_;
    std::atomic<int> saglayici_cagrisi_{0};
    dosya::Erisim saglayici_ =
        std::make_shared<const dosya::ErisimIslevi>([this](const std::function<void()>& f) {
            ++saglayici_cagrisi_;
            f();
            return std::optional<std::string>();
        });
    Taraf host_, istemci_;
};

TEST_F(Uclar, KlasorGrubuIkiYondeGider) {
    // Host to viewer: a requested folder group, moved into the download folder.
    const fs::path proje = k / "host" / "Proje";
    dosya_test::yaz(proje / "bos.txt", "");
    dosya_test::yaz(proje / "kucuk.bin", dosya_test::icerik(300'000, 1));
    dosya_test::yaz(proje / "alt" / "buyuk.bin", dosya_test::icerik(3'000'000, 2));
    fs::create_directories(proje / "Bos");
    dosya_test::yaz(k / "host" / "tek.dat", "1");
    istemci_.yap(istemci_.uc->istendi({proje.string(), (k / "host" / "tek.dat").string()}));
    host_.yap(host_.uc->yoneticiden_gonder({proje, k / "host" / "tek.dat"}, true, std::nullopt));
    ASSERT_TRUE(bekle_ki([&] {
        return host_.uc->sunulan_sayisi() == 0 && istemci_.durum->son_klasor.oku().has_value();
    }));
    EXPECT_EQ(istemci_.durum->son_klasor.oku(), k / "indirilenler");
    EXPECT_EQ(agac_ozeti(k / "indirilenler" / "Proje"), agac_ozeti(proje));
    EXPECT_EQ(dosya_test::oku(k / "indirilenler" / "tek.dat"), "1");
    EXPECT_EQ(host_.durum->gonderilen, 3'300'001u);
    EXPECT_EQ(istemci_.durum->alinan, 3'300'001u);
    EXPECT_EQ(istemci_.durum->alinacak, 3'300'001u);
    EXPECT_EQ(host_.durum->bildirim.oku(), std::nullopt);

    // Viewer to host: an upload into the folder chosen in the file panel.
    const fs::path yukle = k / "izleyici" / "Yukle";
    dosya_test::yaz(yukle / "a.txt", "merhaba");
    dosya_test::yaz(yukle / "ic" / "b.bin", dosya_test::icerik(700'000, 3));
    fs::create_directories(yukle / "BosKlasor");
    const fs::path secilen = k / "host" / "Secilen Klasor";
    int onceki = saglayici_cagrisi_;
    istemci_.yap(istemci_.uc->yoneticiden_gonder({yukle}, false, secilen.string()));
    ASSERT_TRUE(bekle_ki([&] {
        return istemci_.uc->sunulan_sayisi() == 0 && host_.durum->son_klasor.oku() == secilen;
    }));
    EXPECT_EQ(agac_ozeti(secilen / "Yukle"), agac_ozeti(yukle));
    // The folder entry and both moves ran through the host's provider.
    EXPECT_GE(saglayici_cagrisi_ - onceki, 3);
}

TEST_F(Uclar, HerTarafAyniAndaEnCokIkiDosyaGonderir) {
    std::vector<fs::path> yollar;
    for (int i = 0; i < 6; ++i) {
        yollar.push_back(k / "host" / ("d" + std::to_string(i)));
        dosya_test::yaz(yollar.back(), dosya_test::icerik(2'000'000, i));
    }
    std::atomic<bool> bitti{false};
    std::size_t en_cok = 0;
    std::thread gozcu([&] {
        while (!bitti) {
            en_cok = std::max(en_cok, host_.uc->gonderimdeki());
            std::this_thread::sleep_for(200us);
        }
    });
    std::vector<std::string> istenen;
    for (const auto& y : yollar) istenen.push_back(y.string());
    istemci_.yap(istemci_.uc->istendi(istenen));
    host_.yap(host_.uc->yoneticiden_gonder(yollar, true, std::nullopt));
    bool tamam = bekle_ki([&] { return host_.uc->sunulan_sayisi() == 0; });
    bitti = true;
    gozcu.join();
    ASSERT_TRUE(tamam);
    // Counted from a stream's opening to the acknowledgement of its end: a
    // permit given back early would let a third stream open meanwhile, and
    // six files of 2 MB keep both permits busy for a while.
    EXPECT_LE(en_cok, azami_eszamanli_gonderim);
    EXPECT_EQ(en_cok, azami_eszamanli_gonderim) << "iki dosya hiç aynı anda gitmedi";
    EXPECT_EQ(host_.uc->gonderimdeki(), 0u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dosya_ozeti(k / "indirilenler" / ("d" + std::to_string(i))),
                  dosya_ozeti(yollar[i]));
}

TEST_F(Uclar, BuyukGrupOnayBekler) {
    // A sparse copied file just above the consent limit.
    const fs::path buyuk = k / "izleyici" / "buyuk.img";
    dosya_test::yaz(buyuk, "");
    fs::resize_file(buyuk, buyuk_grup_siniri + 1);
    istemci_.yap(istemci_.uc->grup_gonder({buyuk}));
    auto kendi = istemci_.durum->istek.oku();
    ASSERT_TRUE(kendi);
    EXPECT_FALSE(kendi->karsidan);
    EXPECT_EQ(kendi->toplam, buyuk_grup_siniri + 1);
    ASSERT_TRUE(bekle_ki([&] { return host_.durum->istek.oku().has_value(); }));
    EXPECT_EQ(host_.durum->istek.oku(),
              (dosya::BuyukGrup{kendi->grup, buyuk_grup_siniri + 1, 1, true}));
    // Nothing was offered before consent.
    EXPECT_EQ(host_.durum->alinacak, 0u);
    EXPECT_EQ(istemci_.uc->sunulan_sayisi(), 0u);

    // The viewer's user accepts on the host side's record: the host says go.
    host_.durum->tetik.uyandir();
    auto olay = host_.yap(host_.pano->async_al());
    ASSERT_TRUE(olay);
    auto* dosyalar = std::get_if<pano::Dosyalar>(&*olay);
    ASSERT_TRUE(dosyalar);
    ASSERT_EQ(dosyalar->yollar.size(), 1u);
    EXPECT_EQ(dosya_ozeti(dosyalar->yollar[0]), dosya_ozeti(buyuk));
    EXPECT_EQ(host_.durum->istek.oku(), std::nullopt);
    EXPECT_EQ(istemci_.durum->istek.oku(), std::nullopt);
}

TEST_F(Uclar, ListeSiraliVeCozulmusYolla) {
    const fs::path kok = k / "host" / "liste";
    for (const char* ad : {"b.txt", "a.txt", "C.txt"}) dosya_test::yaz(kok / ad, "x");
    fs::create_directories(kok / "z-klasor");
    fs::create_directory_symlink(kok, k / "host" / "kisayol");
    istemci_.yap([](Taraf& t, std::string yol) -> asio::awaitable<void> {
        const mesaj::Kontrol m{mesaj::Listele{yol}};
        auto y = co_await t.yazici->kilitle();
        co_await mesaj::yaz(*y, m);
    }(istemci_, (k / "host" / "kisayol").string()));
    ASSERT_TRUE(bekle_ki([&] {
        std::lock_guard g(istemci_.kilit);
        return !istemci_.listeler.empty();
    }));
    std::lock_guard g(istemci_.kilit);
    const mesaj::Liste& l = istemci_.listeler.front();
    EXPECT_EQ(l.yol, fs::canonical(kok).string());
    EXPECT_EQ(l.hata, std::nullopt);
    std::vector<std::string> adlar;
    for (const auto& o : l.ogeler) adlar.push_back(o.ad);
    EXPECT_EQ(adlar, (std::vector<std::string>{"z-klasor", "a.txt", "b.txt", "C.txt"}));
}

TEST_F(Uclar, OzetinArdindanGecGelenSonGondereniDurdurmaz) {
    // A sender whose end of stream leaves well after the digest: the
    // receiver waits for it instead of dropping the stream, which would tell
    // the sender to stop and fail a file that arrived whole.
    const std::string veri = "geç biten akış";
    const dosya::DosyaTeklifi t{.id = 77,
                                .grup = 5,
                                .adet = 1,
                                .toplam = veri.size(),
                                .yol = "gec.txt",
                                .boyut = veri.size()};
    istemci_.yap([](Taraf& taraf, dosya::DosyaTeklifi t) -> asio::awaitable<void> {
        const mesaj::Kontrol m{mesaj::Teklif{std::move(t)}};
        auto y = co_await taraf.yazici->kilitle();
        co_await mesaj::yaz(*y, m);
    }(istemci_, t));
    ASSERT_TRUE(bekle_ki([&] { return host_.durum->alinacak == veri.size(); }));

    auto bitis =
        istemci_.yap([](quic::Baglanti b, std::string veri) -> asio::awaitable<std::error_code> {
            auto akis = co_await b.tek_yonlu_ac();
            mesaj::Baytlar on{dosya_akis_turu, 0, 0, 0, 0};
            mesaj::kodla_ekle(on, dosya::DosyaVeri{77, 0});
            const auto n = static_cast<uint32_t>(on.size() - 5);
            for (int i = 0; i < 4; ++i) on[1 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
            dosya::Sha256 h;
            h.ekle(std::span(reinterpret_cast<const uint8_t*>(veri.data()), veri.size()));
            const auto ozet = h.bitir();
            co_await asio::async_write(akis, asio::buffer(on), asio::use_awaitable);
            co_await asio::async_write(akis, asio::buffer(veri), asio::use_awaitable);
            co_await asio::async_write(akis, asio::buffer(ozet), asio::use_awaitable);
            asio::steady_timer bekle(co_await asio::this_coro::executor, 300ms);
            co_await bekle.async_wait(asio::use_awaitable);
            auto [hata] = co_await akis.bitir(asio::experimental::as_tuple(asio::use_awaitable));
            co_return hata;
        }(istemci_.baglanti, veri));
    EXPECT_FALSE(bitis) << bitis.message();
    // A clipboard group: it lands in a folder of its own below the incoming one.
    std::optional<fs::path> gelen;
    ASSERT_TRUE(bekle_ki([&] {
        std::error_code e;
        for (fs::recursive_directory_iterator it(k / "host-gelen", e), son; it != son;
             it.increment(e))
            if (it->path().filename() == "gec.txt") gelen = it->path();
        return gelen.has_value();
    }));
    EXPECT_EQ(dosya_test::oku(*gelen), veri);
}

TEST_F(Uclar, YuklemeGoreviSecilenKlasoreGonderir) {
    auto [gonderen, alan] = kanal::yeni<Yukleme>();
    auto gorev = asio::co_spawn(istemci_.baglanti.get_executor(),
                                yukleme_gorevi(istemci_.uc, std::move(alan)), asio::use_future);
    dosya_test::yaz(k / "izleyici" / "bir.txt", "1");
    dosya_test::yaz(k / "izleyici" / "iki.txt", "22");
    ASSERT_TRUE(
        gonderen.gonder(Yukleme{{k / "izleyici" / "bir.txt"}, (k / "host" / "A").string()}));
    ASSERT_TRUE(
        gonderen.gonder(Yukleme{{k / "izleyici" / "iki.txt"}, (k / "host" / "B").string()}));
    ASSERT_TRUE(bekle_ki([&] {
        return fs::exists(k / "host" / "A" / "bir.txt") && fs::exists(k / "host" / "B" / "iki.txt");
    }));
    EXPECT_EQ(dosya_test::oku(k / "host" / "B" / "iki.txt"), "22");
    { auto kapat = std::move(gonderen); }  // closing the channel ends the task
    EXPECT_EQ(gorev.wait_for(60s), std::future_status::ready);
}

TEST_F(Uclar, BozukAkislarCevapsizBirakilirUcCalismayaDevamEder) {
    // Streams of kind 2 whose header is garbage: too long a frame, a frame
    // that does not decode, an id nobody offered, and a stream that ends at once.
    const std::vector<std::vector<uint8_t>> govdeler = {
        {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3},
        {0, 0, 0, 3, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 2, 0x63, 0x00},
        {},
    };
    for (const auto& govde : govdeler) {
        istemci_.yap([](quic::Baglanti b, std::vector<uint8_t> g) -> asio::awaitable<void> {
            // The receiver may stop a garbage stream before all of it is
            // written or finished: neither failure matters here.
            auto akis = co_await b.tek_yonlu_ac();
            uint8_t tur = dosya_akis_turu;
            constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
            co_await asio::async_write(akis, asio::buffer(&tur, 1), sessiz);
            if (!g.empty()) co_await asio::async_write(akis, asio::buffer(g), sessiz);
            co_await akis.bitir(sessiz);
        }(istemci_.baglanti, govde));
    }
    // A hostile offer path lands inside the group folder.
    dosya::DosyaTeklifi t{.id = 1,
                          .grup = 0xab,
                          .adet = 1,
                          .toplam = 2,
                          .yol = "../../../etc/passwd",
                          .boyut = 2,
                          .amacli = true};
    const mesaj::Kontrol teklif{mesaj::Teklif{t}};
    // As if the host had asked for it (its top entry's safe name), so that
    // the path itself is what is tried.
    host_.yap(host_.uc->istendi({"/uzak/dosya_"}));
    istemci_.yap([](std::shared_ptr<KontrolYazici> y, mesaj::Kontrol m) -> asio::awaitable<void> {
        auto k = co_await y->kilitle();
        co_await mesaj::yaz(*k, m);
    }(istemci_.yazici, teklif));
    // Only the id that was never offered gets an answer (a failure); the
    // endpoint still serves a real transfer afterwards.
    dosya_test::yaz(k / "izleyici" / "sonra.txt", "iyi");
    istemci_.yap(istemci_.uc->yoneticiden_gonder({k / "izleyici" / "sonra.txt"}, false,
                                                 (k / "host" / "hedef").string()));
    ASSERT_TRUE(bekle_ki([&] { return fs::exists(k / "host" / "hedef" / "sonra.txt"); }));
    EXPECT_EQ(dosya_test::oku(k / "host" / "hedef" / "sonra.txt"), "iyi");
    for (const auto& g : fs::recursive_directory_iterator(k.yol())) {
        auto goreli = fs::relative(g.path(), k.yol());
        EXPECT_NE(*goreli.begin(), "..") << g.path();
    }
    EXPECT_FALSE(fs::exists(k / "host-gelen" / "etc"));
    EXPECT_TRUE(bekle_ki([&] { return istemci_.durum->bildirim.oku() == "teklifsiz dosya"; }));
}

// An endpoint whose control messages go to a stream of their own that the
// test reads, so that its own handling can be watched without the peer
// answering.
class YalnizUc : public Uclar {
  protected:
    void SetUp() override {
        Uclar::SetUp();
        auto cift = host_.yap(host_.baglanti.cift_yonlu_ac());
        uc_ = DosyaUcu::durumla(host_.baglanti,
                                std::make_shared<KontrolYazici>(std::move(cift.gonder)),
                                std::nullopt, std::nullopt, durum_);
        asio::co_spawn(istemci_.baglanti.get_executor(), oku(istemci_.baglanti, yazilanlar_),
                       asio::detached);
    }
    void TearDown() override {
        uc_.reset();
        Uclar::TearDown();
    }
    struct Yazilanlar {
        std::mutex kilit;
        std::vector<mesaj::Kontrol> mesajlar;
    };
    // The peer sees the stream with the endpoint's first message.
    static asio::awaitable<void> oku(quic::Baglanti b, std::shared_ptr<Yazilanlar> y) {
        try {
            auto cift = co_await b.cift_yonlu_kabul();
            for (;;) {
                auto m = co_await mesaj::oku<mesaj::Kontrol>(cift.al);
                std::lock_guard g(y->kilit);
                y->mesajlar.push_back(std::move(m));
            }
        } catch (const std::exception&) {
        }
    }
    std::vector<mesaj::Kontrol> yazilanlar() {
        std::lock_guard g(yazilanlar_->kilit);
        return yazilanlar_->mesajlar;
    }
    std::optional<mesaj::Kontrol> isle(mesaj::Kontrol m) {
        return host_.yap(uc_->kontrol_isle(std::move(m)));
    }
    std::shared_ptr<AktarimDurumu> durum_ = std::make_shared<AktarimDurumu>();
    std::shared_ptr<DosyaUcu> uc_;
    std::shared_ptr<Yazilanlar> yazilanlar_ = std::make_shared<Yazilanlar>();
};

TEST_F(YalnizUc, AlmayanTarafTeklifiReddeder) {
    dosya::DosyaTeklifi t{.id = 5, .grup = 9, .adet = 1, .toplam = 10, .yol = "x", .boyut = 10};
    // Through the viewer's control stream: the host's endpoint gets the refusal.
    auto alici_yok =
        DosyaUcu::durumla(istemci_.baglanti, istemci_.yazici, std::nullopt, std::nullopt, durum_);
    EXPECT_FALSE(istemci_.yap(alici_yok->kontrol_isle(mesaj::Teklif{t})));
    EXPECT_EQ(durum_->alinacak, 0u);
    ASSERT_TRUE(bekle_ki([&] { return host_.durum->bildirim.oku().has_value(); }));
    EXPECT_EQ(host_.durum->bildirim.oku(), "Reddedildi: Bu tarafta dosya alma kapalı");
}

TEST_F(Uclar, IzleyiciHedefKlasorluTeklifiReddeder) {
    // The viewer's endpoint has no file-access provider: a host that offers
    // into a folder of its choosing on the viewer is refused, and nothing is
    // written there.
    const fs::path hedef = k / "izleyici" / "secilmemis";
    dosya_test::yaz(k / "host" / "itme.txt", "x");
    host_.yap(host_.uc->yoneticiden_gonder({k / "host" / "itme.txt"}, false, hedef.string()));
    ASSERT_TRUE(bekle_ki([&] { return host_.durum->bildirim.oku().has_value(); }));
    EXPECT_EQ(host_.durum->bildirim.oku(),
              "Reddedildi: Bu tarafta dosya yöneticisiyle yükleme kapalı");
    EXPECT_EQ(host_.uc->sunulan_sayisi(), 0u);
    EXPECT_FALSE(fs::exists(hedef));
}

TEST_F(YalnizUc, RedVeSonucBildirimiYonetir) {
    dosya_test::yaz(k / "on.bin", "0123456789");
    host_.yap(uc_->yoneticiden_gonder({k / "on.bin"}, false, std::nullopt));
    EXPECT_EQ(uc_->sunulan_sayisi(), 1u);
    EXPECT_EQ(durum_->gonderilecek, 10u);
    // Answers for ids never offered change nothing in the table.
    EXPECT_FALSE(isle(mesaj::TeklifRed{1, "yer yok"}));
    EXPECT_EQ(uc_->sunulan_sayisi(), 1u);
    EXPECT_EQ(durum_->gonderilen, 0u);
    EXPECT_EQ(durum_->bildirim.oku(), "Reddedildi: yer yok");
    EXPECT_FALSE(isle(mesaj::DosyaSonucu{1, false, "disk dolu"}));
    EXPECT_EQ(durum_->bildirim.oku(), "disk dolu");
    EXPECT_FALSE(isle(mesaj::DosyaSonucu{1, false, std::nullopt}));
    EXPECT_EQ(durum_->bildirim.oku(), std::nullopt);
    // Everything else goes back to the session unchanged.
    EXPECT_EQ(isle(mesaj::Kontrol{mesaj::Listele{"/"}}), mesaj::Kontrol{mesaj::Listele{"/"}});
}

TEST_F(YalnizUc, OkunamayanSecimBildirilir) {
    host_.yap(uc_->yoneticiden_gonder({k / "yok"}, true, std::nullopt));
    EXPECT_EQ(durum_->bildirim.oku(), "Seçilenler okunamadı");
    host_.yap(uc_->dosya_yoneticisi(
        std::nullopt, std::make_shared<const dosya::ErisimIslevi>([](const std::function<void()>&) {
            return std::optional<std::string>("izin yok");
        })));
    durum_->bildirim.yaz(std::nullopt);
    dosya_test::yaz(k / "var.txt", "x");
    host_.yap(uc_->yoneticiden_gonder({k / "var.txt"}, true, std::nullopt));
    EXPECT_EQ(durum_->bildirim.oku(), "Seçilenler okunamadı");
    EXPECT_EQ(uc_->sunulan_sayisi(), 0u);
}

TEST_F(YalnizUc, DuyuruVeOnay) {
    EXPECT_FALSE(isle(mesaj::GrupDuyurusu{42, 3, 300'000'000}));
    EXPECT_EQ(durum_->istek.oku(), (dosya::BuyukGrup{42, 300'000'000, 3, true}));
    // Two wakes for one announcement: the first takes it, the second finds
    // nothing (or is kept for a later wait).
    durum_->tetik.uyandir();
    durum_->tetik.uyandir();
    ASSERT_TRUE(bekle_ki([&] { return !durum_->istek.oku().has_value(); }));
    // A go-ahead for a group that is not pending sends nothing.
    EXPECT_FALSE(isle(mesaj::GrupOnayi{77}));
    EXPECT_EQ(durum_->gonderilecek, 0u);
    // A second announcement and its wake: the status task handles them in
    // order, so once its answer is out, any repeat of the first is too.
    EXPECT_FALSE(isle(mesaj::GrupDuyurusu{43, 1, 300'000'000}));
    durum_->tetik.uyandir();
    ASSERT_TRUE(bekle_ki([&] { return yazilanlar().size() >= 2; }));
    EXPECT_EQ(yazilanlar(),
              (std::vector<mesaj::Kontrol>{mesaj::GrupOnayi{42}, mesaj::GrupOnayi{43}}))
        << "her duyuruya tam bir onay";
}

}  // namespace
