// etiket: arayuz
// The central area of the main window, driven through the headless frame
// runner with its injected clock: the live-session bar, the error and info
// notices, the recents and LAN page and its rows.
#include "arayuz/gorunumler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <filesystem>
#include <thread>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "cekirdek/dosya_durum.h"
#include "gecici_klasor.h"
#include "guncelleme.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The central area alone in a full-size window, as the frame function
// places it below the top bar.
struct Alan {
    // Members are destroyed in reverse order, so the window object `a` goes before the runner
    // whose context it was built from, and the folder it works in goes last. Keep this order when
    // adding members.
    GeciciKlasor klasor{"gorunumler"};
    Kosucu kosucu;
    std::unique_ptr<Arayuz> a;
    // Actions asked for by the drawing code pile up here over all frames and are not cleared
    // between them. A test that finds exactly one entry after a click therefore also shows that
    // the other frames added none.
    std::vector<Eylem> eylemler;
    bool koyu;
    bool seritler = false;  // the strips instead of the central area
    float imlec_sonu = 0;   // where the strips left the cursor

    explicit Alan(bool koyu_ = false, ImVec2 boyut = {1100, 700},
                  std::optional<std::string> ornek = std::nullopt)
        : kosucu(boyut), koyu(koyu_) {
        // Only the folder is given and the other settings stay empty, so each test starts from a
        // window with nothing configured. The sample words are set after construction for the
        // reason below.
        Ortam o{klasor.yol(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        a = Arayuz::yeni(kosucu.baglam(), std::move(o));
        // The sample words only choose strips here, not the sample data.
        a->ortam.ornek = std::move(ornek);
    }
    // Draws one undecorated window over the whole display, holding either the strips or the
    // central area. Both kare and tikla pass this same function to the runner, so a click lands on
    // the content that the test has just looked at.
    void ciz() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##deneme", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (seritler) {
            gorunumler::serit_alani(*a, Palet::sec(koyu), eylemler);
            // Read before End, while this window is still the current one, because ImGui reports
            // the cursor of the current window.
            imlec_sonu = ImGui::GetCursorScreenPos().y;
        } else {
            gorunumler::ciz(*a, Palet::sec(koyu), eylemler);
        }
        ImGui::End();
    }
    // Whether the texts of the last frame, joined in drawing order, hold
    // `metin` (wrapped paragraphs are drawn word by word).
    bool iceriyor(std::string_view metin) const {
        // The pieces are joined with nothing between them, so a phrase is found only if the drawn
        // words carry their own spaces. A match may also run across two neighbouring texts.
        std::string s;
        for (const auto& y : kosucu.kayit().yazilar) s += y.metin;
        return s.find(metin) != std::string::npos;
    }
    void kare() {
        kosucu.kare([this] { ciz(); });
    }
    void tikla(std::string_view id) {
        kosucu.tikla(id, [this] { ciz(); });
    }
    // Asks the record for a single text, which suits lines drawn in one piece. Use iceriyor for
    // paragraphs that wrap.
    bool yazildi(std::string_view metin) const { return kosucu.kayit().yazi(metin) != nullptr; }
};

TEST(CanliCubuk, SureVeAktarim) {
    Alan alan;
    // The peer's number is shown in groups of three digits, so 614207835 must appear as 614 207
    // 835 in the bar.
    alan.a->gelen_oturum = {"DESTEK-PC", 614'207'835};
    // The runner moves its clock one 60 Hz step before each frame: the
    // next frame reads 3725 s and a fraction after the start.
    alan.a->gelen_baslangic = alan.kosucu.simdi;
    alan.kosucu.simdi += 3725s;
    alan.a->host.emplace();
    auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
    aktarim->alinacak = 1000;
    // 999 of 1000 is 99.9 percent and must read %99: the value is cut, not rounded, so 100 is not
    // shown while a byte is still due.
    aktarim->alinan = 999;
    aktarim->gelen_ad.yaz("rapor.pdf");
    alan.a->host->aktarim = aktarim;
    alan.kare();
    EXPECT_TRUE(alan.yazildi("DESTEK-PC (614 207 835) bu bilgisayarı kullanıyor"));
    // Minutes are not carried into hours: 3725 s is 62 * 60 + 5, hence 62:05. The extra fraction
    // from the frame step is dropped.
    EXPECT_TRUE(alan.yazildi("62:05")) << "elapsed time";
    EXPECT_TRUE(alan.yazildi("↓ rapor.pdf geliyor · %99"));
    EXPECT_TRUE(alan.yazildi("Bağlantıyı kes"));
    ASSERT_NE(alan.kosucu.kayit().alan("bildirimler"), nullptr);
}

TEST(CanliCubuk, KesDugmesiOturumuKeser) {
    Alan alan;
    alan.a->gelen_oturum = {"DESTEK-PC", 614'207'835};
    // A host session's cut watchdog, as the in-process host runs it.
    asio::io_context io;
    // Atomic because the coroutine sets it on the io thread while the click loop reads it on the
    // test thread.
    std::atomic<bool> kesildi{false};
    // The coroutine holds references to `alan` and `kesildi`. They stay valid because the thread
    // is joined before the test returns, and `io` is declared after `alan`, so a coroutine still
    // suspended is destroyed while the window exists.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto uyandi = co_await alan.a->kesme->bekle(1);
            // The result of the wait is stored, not just the fact that it ended. A wait that
            // returns false leaves the flag down and the test fails.
            kesildi = uyandi;
        },
        asio::detached);
    std::thread is([&] { io.run(); });
    // A cut asked before the watchdog waits is not kept (by design), so
    // the button is clicked until the waiting watchdog has seen one.
    for (int i = 0; i < 500 && !kesildi; ++i) {
        alan.tikla("Bağlantıyı kes");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    io.stop();  // a watchdog never woken must not hold the test
    // The join comes before the final check so that the flag can no longer change, and because
    // destroying a std::thread that is still joinable terminates the process.
    is.join();
    EXPECT_TRUE(kesildi);
}

TEST(CanliCubuk, AktarimMetni) {
    struct Durum {
        uint64_t alinan, alinacak, gonderilen, gonderilecek;
        std::optional<std::string> beklenen;
    };
    // The fourth row has a finished incoming file, so the text falls through to the outgoing one:
    // 1 of 3 gives 33. In the last row the counter times 100 does not fit in 64 bits, and as
    // doubles both counters would round to the same value and give 100, so 99 needs exact integer
    // care.
    const Durum durumlar[] = {
        {0, 0, 0, 0, std::nullopt},  // nothing expected: no text
        {999, 1000, 0, 0, "↓ gelen.bin geliyor · %99"},
        {1000, 1000, 0, 0, std::nullopt},  // finished
        {1000, 1000, 1, 3, "↑ giden.txt karşıya gidiyor · %33"},
        {5, 10, 1, 3, "↓ gelen.bin geliyor · %50"},  // incoming wins
        // Large counters do not overflow the percentage.
        {UINT64_MAX - 1, UINT64_MAX, 0, 0, "↓ gelen.bin geliyor · %99"},
    };
    for (const auto& d : durumlar) {
        cekirdek::dosya::AktarimDurumu a;
        a.alinan = d.alinan;
        a.alinacak = d.alinacak;
        a.gonderilen = d.gonderilen;
        a.gonderilecek = d.gonderilecek;
        // Both names are set in every row, so the choice between incoming, outgoing and no text
        // can come only from the counters.
        a.gelen_ad.yaz("gelen.bin");
        a.giden_ad.yaz("giden.txt");
        EXPECT_EQ(gorunumler::aktarim_metni(a), d.beklenen) << d.alinan << "/" << d.alinacak;
    }
    EXPECT_EQ(gorunumler::gecen_sure(0s), "00:00");
    EXPECT_EQ(gorunumler::gecen_sure(3725s), "62:05");
    // A negative duration, as after a clock that went back, is shown as zero and not with a minus
    // sign.
    EXPECT_EQ(gorunumler::gecen_sure(-5s), "00:00");
    // The minutes field grows past two digits when needed: 100000 s is 1666 * 60 + 40.
    EXPECT_EQ(gorunumler::gecen_sure(100'000s), "1666:40");
}

TEST(CanliCubuk, BaslangicYokkenSifir) {
    Alan alan;
    // A session is set but no start time, so the bar has nothing to measure from and must show
    // zero.
    alan.a->gelen_oturum = {"A", 1};
    alan.kare();
    EXPECT_TRUE(alan.yazildi("00:00"));
    // Without a host handle there is no transfer text, and nothing breaks.
    EXPECT_FALSE(alan.yazildi("geliyor"));
}

TEST(Bildirimler, PanelYalnizBildirimVarken) {
    Alan alan;
    alan.kare();
    // The panel's area is recorded only when there is something to show, so a missing area means
    // that no empty panel takes up space.
    EXPECT_EQ(alan.kosucu.kayit().alan("bildirimler"), nullptr);
}

TEST(Bildirimler, HataKapatilanaKadarKalir) {
    for (bool koyu : {false, true}) {
        Alan alan(koyu);
        alan.a->hata = "Kayıt silinemedi";
        alan.a->defter_hatasi = "Adres defteri açılamadı";
        alan.kare();
        EXPECT_TRUE(alan.yazildi("Kayıt silinemedi"));
        // Only the window's error shows while both are set.
        EXPECT_FALSE(alan.yazildi("Adres defteri açılamadı"));
        const auto* yazi = alan.kosucu.kayit().yazi("Kayıt silinemedi");
        EXPECT_EQ(yazi->renk, Palet::sec(koyu).tehlike);
        // Time alone does not take it away.
        alan.kosucu.simdi += 1h;
        alan.kare();
        EXPECT_TRUE(alan.yazildi("Kayıt silinemedi"));
        // Closing clears both errors at once. The address book error was hidden behind the
        // window's error, and the checks below make sure that it does not pop up as soon as the
        // first is gone. In ImGui, the part of a label after ## belongs to the id and is not
        // displayed.
        alan.tikla("Kapat##hata");
        EXPECT_FALSE(alan.a->hata);
        EXPECT_FALSE(alan.a->defter_hatasi);
        alan.kare();
        EXPECT_FALSE(alan.yazildi("Adres defteri açılamadı"));
        EXPECT_EQ(alan.kosucu.kayit().alan("bildirimler"), nullptr);
    }
}

TEST(Bildirimler, DefterHatasiTekBasina) {
    Alan alan;
    alan.a->defter_hatasi = "Adres defteri açılamadı";
    alan.kare();
    EXPECT_TRUE(alan.yazildi("Adres defteri açılamadı"));
}

TEST(Bildirimler, BilgiDortSaniyeSonraGider) {
    Alan alan;
    const Saat::time_point an = alan.kosucu.simdi;
    alan.a->bilgi = {"Şifre kaydedildi", an};
    alan.kare();  // the clock has moved one step past `an`
    EXPECT_TRUE(alan.yazildi("Şifre kaydedildi"));
    EXPECT_EQ(alan.kosucu.kayit().yazi("Şifre kaydedildi")->renk, Palet::sec(false).vurgu);
    // Each frame first moves the clock by one step (well under 100 ms).
    alan.kosucu.simdi = an + 4s - 100ms;
    alan.kare();
    EXPECT_TRUE(alan.yazildi("Şifre kaydedildi")) << "still inside the four seconds";
    alan.kosucu.simdi = an + 4s;
    alan.kare();
    EXPECT_FALSE(alan.yazildi("Şifre kaydedildi"));
    EXPECT_FALSE(alan.a->bilgi) << "the first frame after four seconds clears it";
}

TEST(Bildirimler, SaatGeriGidinceBilgiKalir) {
    Alan alan;
    alan.kare();
    // The notice is stamped an hour ahead of the clock, so its age is negative. It must count as
    // fresh, not as expired.
    alan.a->bilgi = {"Kopyalandı", alan.kosucu.simdi + 1h};
    alan.kare();
    EXPECT_TRUE(alan.yazildi("Kopyalandı"));
}

TEST(Gecmis, SutunGenisligi) {
    // The width is held between 420 and 860. The lower bound wins even when the area itself, here
    // 300, is narrower than the column.
    EXPECT_EQ(gorunumler::gecmis_genisligi(300), 420);
    EXPECT_EQ(gorunumler::gecmis_genisligi(600), 528);
    EXPECT_EQ(gorunumler::gecmis_genisligi(2000), 860);
}

TEST(Gecmis, BosListeler) {
    Alan alan;
    alan.a->sayfa = Sayfa::Gecmis{};
    alan.kare();
    EXPECT_TRUE(alan.yazildi("Son bağlantılar"));
    EXPECT_TRUE(alan.yazildi("Henüz bağlantı yok."));
    // The count line is drawn for an empty list too, with 0 in front.
    EXPECT_TRUE(alan.yazildi("0 Movra Zoredez"));
    EXPECT_TRUE(alan.yazildi("Bu ağda açık Movra Zoredez bulunamadı."));
    EXPECT_NE(alan.kosucu.kayit().alan("Yeniden tara"), nullptr);
}

TEST(Gecmis, YerelAgSatiriNumarayaBaglanir) {
    Alan alan;
    alan.a->sayfa = Sayfa::Gecmis{};
    // The rows show the address without its port, and an IPv6 address also loses its brackets:
    // [fe80::1]:7070 becomes fe80::1. A number of three digits or fewer gets no grouping.
    alan.a->yerel_ag = {{482'915'307, "192.168.1.40:7070", "KASA-OFIS01"},
                        {7, "[fe80::1]:7070", "YAZICI"}};
    alan.kare();
    EXPECT_TRUE(alan.yazildi("2 Movra Zoredez"));
    EXPECT_TRUE(alan.yazildi("482 915 307 · 192.168.1.40"));
    EXPECT_TRUE(alan.yazildi("7 · fe80::1"));
    alan.tikla("satir/KASA-OFIS01");
    ASSERT_EQ(alan.eylemler.size(), 1u);
    const auto* e = std::get_if<Eylem::HedefeBaglan>(&alan.eylemler[0].deger);
    ASSERT_NE(e, nullptr);
    // The row asks to connect by the number in its grouped form, not by the LAN address it also
    // shows.
    EXPECT_EQ(e->metin, "482 915 307");
    EXPECT_EQ(e->ad, "KASA-OFIS01");
}

TEST(Gecmis, TaramaSirasindaDondurucu) {
    Alan alan;
    alan.a->sayfa = Sayfa::Gecmis{};
    alan.a->taraniyor = true;
    alan.kare();
    // While a scan runs the button is not there to be clicked, so a second scan cannot be asked
    // for from this page.
    EXPECT_EQ(alan.kosucu.kayit().alan("Yeniden tara"), nullptr);
    alan.a->taraniyor = false;
    alan.tikla("Yeniden tara");
    ASSERT_EQ(alan.eylemler.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Eylem::AgiTara>(alan.eylemler[0].deger));
}

TEST(Gecmis, SonBaglantiSatiri) {
    Alan alan;
    alan.a->sayfa = Sayfa::Gecmis{};
    // Ages here are measured against the system clock, not the runner's injected one, so the
    // entries must be built from the real time. An age of exactly 7200 s is steady: time passing
    // during the test only makes it larger, so it cannot drop back to one hour.
    const uint64_t simdi =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    alan.a->son_baglantilar = {
        {"10.6.0.10", "MRK-SUNUCU", std::nullopt, simdi - 7'200, defter::Tur::Rdp},
        {"905 318 260", "MRK-MUDUR", 905'318'260, simdi - 100'000, defter::Tur::Quorvel},
    };
    alan.kare();
    EXPECT_TRUE(alan.yazildi("RDP · 10.6.0.10"));
    EXPECT_TRUE(alan.yazildi("QV · 905 318 260"));
    EXPECT_TRUE(alan.yazildi("2 sa önce"));
    EXPECT_TRUE(alan.yazildi("dün"));
    // The newest is the first row.
    EXPECT_LT(alan.kosucu.kayit().alan("satir/MRK-SUNUCU")->Min.y,
              alan.kosucu.kayit().alan("satir/MRK-MUDUR")->Min.y);
    alan.tikla("satir/MRK-SUNUCU");
    ASSERT_EQ(alan.eylemler.size(), 1u);
    const auto* e = std::get_if<Eylem::HedefeBaglan>(&alan.eylemler[0].deger);
    ASSERT_NE(e, nullptr);
    // The target is passed on as it was stored, so an entry without a number connects by its
    // address.
    EXPECT_EQ(e->metin, "10.6.0.10");
}

TEST(BasitSatir, UzerindeBaglanOkuVeSagYaziKayar) {
    Alan alan;
    alan.a->sayfa = Sayfa::Gecmis{};
    const uint64_t simdi =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    alan.a->son_baglantilar = {{"h", "SATIR", std::nullopt, simdi, defter::Tur::Ssh}};
    alan.kare();
    // The position before hovering is kept as the base for the shift measured at the end.
    const float sag_once = alan.kosucu.kayit().yazi("az önce")->konum.x;
    EXPECT_FALSE(alan.yazildi("Bağlan →"));
    const ImRect satir = *alan.kosucu.kayit().alan("satir/SATIR");
    ImGui::GetIO().MousePos = satir.GetCenter();
    // The checks read the second frame with the pointer on the row, so a row that reacts to
    // hovering one frame late still passes.
    alan.kare();
    alan.kare();
    EXPECT_TRUE(alan.yazildi("Bağlan →"));
    // The age text moves 70 pixels to the left while the row is hovered, when the connect label
    // appears.
    EXPECT_FLOAT_EQ(alan.kosucu.kayit().yazi("az önce")->konum.x, sag_once - 70);
}

// Builds a release record in which only the size and the notes vary. The other fields are fixed
// filler, so a test names just what it depends on.
guncelleme::Surum surum(uint64_t boyut, std::string notlar = {}) {
    return {"2.4.0", 1'795'700'000, boyut, std::string(64, 'a'), std::move(notlar)};
}

TEST(Seritler, GuncellemeDurumlari) {
    auto sayac = [](uint64_t n) { return std::make_shared<std::atomic<uint64_t>>(n); };
    // `metinler` are searched with iceriyor, as the strips wrap their text. An empty `dugme` means
    // that neither of the two buttons may be there.
    struct Ornek {
        const char* ad;
        Guncelleme durum;
        std::vector<std::string> metinler;
        std::optional<std::string> dugme;
    };
    // The size is cut to whole binary megabytes: 5000000 / 1048576 is about 4.77, so the strip
    // says 4 MB. An error offers another try only if it still carries the version to download.
    const std::vector<Ornek> ornekler = {
        {"hazir_notsuz",
         {Guncelleme::Hazir{surum(5'000'000)}},
         {"Yeni sürüm hazır: 2.4.0", "4 MB · imzalı; indirildikten sonra doğrulanıp kurulur."},
         "İndir ve kur"},
        {"hazir_notlu",
         {Guncelleme::Hazir{surum(5'000'000, "Daha hızlı bağlantı")}},
         {"Yeni sürüm hazır: 2.4.0", "Daha hızlı bağlantı"},
         "İndir ve kur"},
        {"indiriliyor_yarisi",
         {Guncelleme::Indiriliyor{surum(1000), sayac(500)}},
         {"Yeni sürüm indiriliyor · %50",
          "Bitince doğrulanır ve kurulur; Movra Zoredez yeniden açılır."},
         std::nullopt},
        // A size of 0: 0 until the first byte, then 100.
        {"indiriliyor_sifir_boyut",
         {Guncelleme::Indiriliyor{surum(0), sayac(0)}},
         {"Yeni sürüm indiriliyor · %0"},
         std::nullopt},
        {"indiriliyor_sifir_boyut_bayt",
         {Guncelleme::Indiriliyor{surum(0), sayac(1)}},
         {"Yeni sürüm indiriliyor · %100"},
         std::nullopt},
        {"kuruluyor",
         {Guncelleme::Kuruluyor{}},
         {"Güncelleme kuruluyor…", "Movra Zoredez kapanıp yeni sürümle açılacak."},
         std::nullopt},
        {"hata_surumlu",
         {Guncelleme::Hata{"sunucu 404 döndü", surum(10)}},
         {"Güncelleme yapılamadı", "sunucu 404 döndü"},
         "Yeniden dene"},
        {"hata_surumsuz",
         {Guncelleme::Hata{"Güncelleme bu sistemde kurulamaz", std::nullopt}},
         {"Güncelleme yapılamadı", "Güncelleme bu sistemde kurulamaz"},
         std::nullopt},
    };
    for (bool koyu : {false, true})
        for (const auto& o : ornekler) {
            SCOPED_TRACE(std::string(o.ad) + (koyu ? " koyu" : " açık"));
            Alan alan(koyu);
            alan.seritler = true;
            alan.a->guncelleme = o.durum;
            alan.kare();
            for (const auto& m : o.metinler) EXPECT_TRUE(alan.iceriyor(m)) << m;
            // An empty optional compares unequal to any string, so a state without a button
            // expects both areas to be missing, and a state with one expects the other to be
            // missing.
            for (const char* d : {"İndir ve kur", "Yeniden dene"})
                EXPECT_EQ(alan.kosucu.kayit().alan(d) != nullptr, o.dugme == d) << d;
            // The title is bold, in the main text colour.
            const auto& ilk = alan.kosucu.kayit().yazilar.front();
            EXPECT_EQ(ilk.aile, Aile::Kalin);
            EXPECT_EQ(ilk.renk, Palet::sec(koyu).yazi);
        }
}

TEST(Seritler, YuzdeHesabi) {
    EXPECT_EQ(gorunumler::indirme_yuzdesi(0, 0), 0u);
    EXPECT_EQ(gorunumler::indirme_yuzdesi(1, 0), 100u);
    EXPECT_EQ(gorunumler::indirme_yuzdesi(999, 1000), 99u);
    // More bytes than announced are held at 100. The row below has a counter that would overflow
    // if simply multiplied by 100.
    EXPECT_EQ(gorunumler::indirme_yuzdesi(1001, 1000), 100u);
    EXPECT_EQ(gorunumler::indirme_yuzdesi(UINT64_MAX, UINT64_MAX), 100u);
}

TEST(Seritler, HicbiriYokkenBoslukBile) {
    Alan alan;
    alan.seritler = true;
    alan.kare();
    EXPECT_TRUE(alan.kosucu.kayit().yazilar.empty());
    // With no strip to show, the cursor stays at the top edge, so the content below is not pushed
    // down by an empty gap.
    EXPECT_EQ(alan.imlec_sonu, 0);
}

TEST(Seritler, KurulumVeIzinOrnekte) {
    // Each word asks for one strip: "kur" for the setup strip and "izin" for the permission strip.
    Alan alan(false, {1100, 700}, "kur izin");
    alan.seritler = true;
    alan.kare();
    EXPECT_TRUE(alan.iceriyor("Movra Zoredez bu bilgisayara kurulu değil"));
    EXPECT_TRUE(alan.iceriyor(
        "Bu Mac'e bağlanılabilmesi için Ekran Kaydı ve Erişilebilirlik izni gerekli"));
    // The setup strip is above the permission strip.
    const auto& yazilar = alan.kosucu.kayit().yazilar;
    // Words are recorded one by one, so the prefix includes the space that ends the first word. A
    // missing text gives -1, which would pass as the upper one in the comparison below; the
    // iceriyor checks above rule that out.
    auto y = [&](std::string_view m) {
        for (const auto& t : yazilar)
            if (t.metin.starts_with(m)) return t.konum.y;
        return -1.0f;
    };
    EXPECT_LT(y("Movra "), y("Bu "));
    const ImRect* erisim = alan.kosucu.kayit().alan("Erişilebilirlik");
    const ImRect* ekran = alan.kosucu.kayit().alan("Ekran Kaydı");
    ASSERT_NE(erisim, nullptr);
    ASSERT_NE(ekran, nullptr);
    EXPECT_GT(erisim->Min.x, ekran->Min.x) << "the first button is at the far right";

    alan.tikla("Kur");
    ASSERT_EQ(alan.eylemler.size(), 1u);
    // The click only queues a request to open the window. Its content must be in the starting
    // state, with no error and not marked as installed.
    const auto* ac = std::get_if<Eylem::PencereAc>(&alan.eylemler[0].deger);
    ASSERT_NE(ac, nullptr);
    const auto* g = std::get_if<pencereler::GozetimsizErisim>(&ac->pencere);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->hata);
    EXPECT_FALSE(g->kurulu);

    // Dismissing the strip is remembered by an empty file in the window's folder. Its existence is
    // the whole message, so the size must be 0.
    const fs::path isaret = alan.klasor.yol() / "kurulum-seridi-kapali";
    EXPECT_FALSE(fs::exists(isaret));
    alan.tikla("serit-kapat");
    EXPECT_TRUE(fs::exists(isaret));
    EXPECT_EQ(fs::file_size(isaret), 0u);
    // Whether the strip shows depends on the sample words alone.
    alan.kare();
    EXPECT_TRUE(alan.iceriyor("Movra Zoredez bu bilgisayara kurulu değil"));
}

TEST(Seritler, IzinlerBuSistemdeVerilmis) {
    // Neither sample asks for "izin", so the permission strip must stay away, whether the setup
    // strip is asked for or not.
    for (const char* ornek : {"kur", "bagli"}) {
        Alan alan(false, {1100, 700}, ornek);
        alan.seritler = true;
        alan.kare();
        EXPECT_FALSE(alan.iceriyor("izni gerekli")) << ornek;
    }
}

TEST(Seritler, IndirVeKurTiklaninca) {
    Alan alan;
    alan.seritler = true;
    alan.a->guncelleme.deger = Guncelleme::Hazir{surum(10)};
    // No frame is needed first, since tikla draws the window itself.
    alan.tikla("İndir ve kur");
    // This window has no update settings: the download is refused with its
    // text, and the version kept for another try.
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Hata>(alan.a->guncelleme.deger));
    // The assertion above must come first, because std::get throws if the variant holds another
    // state. The kept version is what lets the error strip offer its retry button.
    EXPECT_TRUE(std::get<Guncelleme::Hata>(alan.a->guncelleme.deger).surum);
}

}  // namespace
}  // namespace movra_connect::arayuz
