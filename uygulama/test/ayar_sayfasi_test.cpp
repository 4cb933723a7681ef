// etiket: arayuz
// The settings page driven through the headless frame runner: the unsaved
// copy and its bar, saving and the restart (an injected restarter and the
// runner's clock), the sections' rows against the real settings file, the
// saved-password store and the autostart entry in a private home folder.
#include "arayuz/ayar_sayfasi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "ayarlar.h"
#include "cekirdek/kanal.h"
#include "defter_sifreler.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the settings page frame by frame and reads back the texts, fonts and areas it drew,
// together with the files it wrote. Changes collect in the window state's ayar_taslagi and are
// compared with the saved settings; saving either writes the file or sends the settings through
// the service channel, and then calls the restarter. Theme, autostart and saved passwords bypass
// that copy and act at once. Drawn results belong to the last frame, so most tests draw once more
// after a click before looking at the page. The closing tests call the update-status and date
// functions directly, without the fixture.
std::string dosya_oku(const fs::path& yol) {
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed text check.
    std::ifstream d(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Replaces the whole file and closes it on return, so the next frame reads the complete content.
void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    fs::create_directories(yol.parent_path());
    std::ofstream d(yol, std::ios::binary | std::ios::trunc);
    d << icerik;
}

// Must equal the page's text to the letter, since bar_var looks it up as one drawn text.
constexpr std::string_view bar_metni =
    "Kaydedilmemiş değişiklik var. Kaydedince Movra Zoredez yeni ayarlarla yeniden açılır; süren "
    "bağlantı kesilir.";

// A private home (data folder, autostart folder) and no keychain, a window
// state and the page drawn into a full-size window.
class AyarSayfasi : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string sablon = (fs::temp_directory_path() / "ayar-sayfasi-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the template has to be a writable string;
        // ev_ takes the finished name only afterwards.
        ASSERT_NE(::mkdtemp(sablon.data()), nullptr);
        ev_ = sablon;
        ::setenv("HOME", ev_.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        // No session bus: the saved-password store is read without a key.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", ev_.c_str(), 1);
        // Created only after the environment is set, so that nothing it looks up through HOME can
        // land in the real user's folders.
        a_ = Arayuz::yeni(k_.baglam(), Ortam{veri(), std::nullopt, std::nullopt, std::nullopt});
        // Counts the restarts instead of performing them, which lets a test tell none, one and
        // several apart.
        a_->yeniden_acici = [this] { ++yeniden_acma_; };
    }
    // The window state goes first, while its folder and the runner's context still exist. The
    // error_code overload keeps a failed cleanup from throwing.
    void TearDown() override {
        a_.reset();
        std::error_code yok_say;
        fs::remove_all(ev_, yok_say);
    }

    // These paths restate where the program puts its files below HOME when the XDG variables are
    // unset; they must change together with it.
    fs::path veri() const { return ev_ / ".local/share/Movra/Zoredez"; }
    fs::path ayar_dosyasi() const { return veri() / "ayarlar.json"; }
    fs::path baslatici() const { return ev_ / ".config/autostart/tr.net.quorvel.desktop"; }

    // Fills the display from the origin, so widgets are laid out for the runner's full size.
    // NoSavedSettings keeps ImGui from storing this window's placement and carrying it into
    // another run.
    void ciz() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##sinama", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ayar_sayfasi::ciz(*a_, Palet::sec(k_.baglam().koyu_mu()), eylemler_);
        ImGui::End();
    }
    // The returned function captures the fixture pointer and must not outlive the test.
    Kosucu::KareIslevi kare() {
        return [this] { ciz(); };
    }
    void bir_kare() { k_.kare(kare()); }
    // The click draws its own frames, so a test may call it without drawing first, and its effect
    // on the state is in place on return.
    void tikla(std::string_view id) { k_.tikla(id, kare()); }
    void bolum(int i) { tikla("ayar-bolum/" + std::to_string(i)); }

    // The whole text has to match: in KaliciSifreDurumu "Tanımlı" counts as absent while "Tanımlı
    // değil" is on the page.
    bool yazildi(std::string_view metin) const { return k_.kayit().yazi(metin) != nullptr; }
    bool bar_var() const { return yazildi(bar_metni); }
    // The label drawn in bold among a segmented control's labels.
    std::optional<std::string> kalin_olan(std::initializer_list<std::string_view> etiketler) {
        // Bold marks the selected segment. The result is the first bold label in the order of the
        // list, or nullopt when no segment is selected.
        for (auto e : etiketler)
            for (const auto& y : k_.kayit().yazilar)
                if (y.metin == e && y.aile == Aile::Kalin) return std::string(e);
        return std::nullopt;
    }

    fs::path ev_;
    // Declared before a_, which is built on its context; members are destroyed in reverse order,
    // so the context outlives its user.
    Kosucu k_{{1280, 900}};
    std::unique_ptr<Arayuz> a_;
    // Gathers the page's requests over all frames of a test and is not cleared in between, so the
    // size checks also catch a request sent twice by one click.
    std::vector<Eylem> eylemler_;
    int yeniden_acma_ = 0;
};

// ---- Unsaved copy, bar, save and restart ----

TEST_F(AyarSayfasi, GeriAlinanDegisiklikBariKaldirir) {
    bolum(1);
    EXPECT_FALSE(bar_var());
    tikla("pano");
    ASSERT_TRUE(a_->ayar_taslagi.has_value());
    EXPECT_FALSE(a_->ayar_taslagi->pano);
    bir_kare();
    EXPECT_TRUE(bar_var());
    tikla("pano");
    // Toggling back makes the copy equal to the saved settings again, and an equal copy is dropped
    // instead of kept as an unchanged draft.
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
    bir_kare();
    EXPECT_FALSE(bar_var());
    EXPECT_EQ(yeniden_acma_, 0);
    // Neither direction of the toggle may reach the disk; only saving does.
    EXPECT_FALSE(fs::exists(ayar_dosyasi()));
}

TEST_F(AyarSayfasi, VazgecSekizAlaniBirdenGeriAlir) {
    // With no settings file the saved values are the defaults. Flipping each switch from its own
    // default makes it differ, whatever that default is.
    ayarlar::Ayarlar f;
    f.sifre_uzunlugu = 10;
    f.oturumdan_sonra_yenile = !f.oturumdan_sonra_yenile;
    f.sifre_omru_dk = 0;
    f.onay = !f.onay;
    f.pano = !f.pano;
    f.dosya = !f.dosya;
    f.yetki_istenebilir = !f.yetki_istenebilir;
    f.yerel_ag = !f.yerel_ag;
    // Set directly, because the eight fields belong to more than one section and only the discard
    // button is under test.
    a_->ayar_taslagi = f;
    bir_kare();
    EXPECT_TRUE(bar_var());
    tikla("ayar-vazgec");
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
    bir_kare();
    EXPECT_FALSE(bar_var());
    EXPECT_EQ(yeniden_acma_, 0);
}

TEST_F(AyarSayfasi, KayitliAyarlarTaslagaEsitleninceBarGider) {
    ayarlar::Ayarlar f;
    f.onay = true;
    a_->ayar_taslagi = f;
    bir_kare();
    EXPECT_TRUE(bar_var());
    // Written from outside: the page reads the file on every frame.
    dosya_yaz(ayar_dosyasi(), R"({"onay": true})");
    // Keys left out of the file take their defaults, so the file now equals the copy. This frame
    // notices it and drops the copy; the bar is checked one frame later.
    bir_kare();
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
    bir_kare();
    EXPECT_FALSE(bar_var());
}

TEST_F(AyarSayfasi, KaydetDosyayaYazarVeYenidenAcar) {
    bolum(0);
    tikla("sifre-uzunlugu/2");
    tikla("sifre-omru/3");
    // The copy has to survive the change of section: the save below must write the choices from
    // both.
    bolum(1);
    tikla("yerel-ag");
    EXPECT_EQ(yeniden_acma_, 0);
    tikla("Değişiklikleri kaydet");
    // Without a service connection the window writes the file itself and restarts within the
    // click, with no waiting time.
    EXPECT_EQ(yeniden_acma_, 1);
    // Ground truth: the text of the file, as the next start reads it.
    const std::string metin = dosya_oku(ayar_dosyasi());
    // Segment 2 of the length stands for 10 and segment 3 of the lifetime for 0, that is "Hiç".
    // The untouched "pano" is checked too, because the file holds more than the changed values.
    EXPECT_NE(metin.find("\"sifre_uzunlugu\": 10"), std::string::npos) << metin;
    EXPECT_NE(metin.find("\"sifre_omru_dk\": 0"), std::string::npos) << metin;
    EXPECT_NE(metin.find("\"yerel_ag\": false"), std::string::npos) << metin;
    EXPECT_NE(metin.find("\"pano\": true"), std::string::npos) << metin;
    // From the next frame the saved settings equal the copy: no copy left.
    bir_kare();
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
    EXPECT_FALSE(bar_var());
}

TEST_F(AyarSayfasi, KaydedilemeyinceUyariVeYenidenAcmaYok) {
    // A folder where the file belongs: the atomic replace cannot succeed,
    // whoever runs the test.
    fs::create_directories(ayar_dosyasi() / "engel");
    bolum(1);
    tikla("dosya");
    tikla("Değişiklikleri kaydet");
    // A restart here would load the old settings and lose the changes. The copy and the bar stay,
    // so the user can try again.
    EXPECT_EQ(yeniden_acma_, 0);
    ASSERT_TRUE(a_->hata.has_value());
    EXPECT_FALSE(a_->hata->empty());
    ASSERT_TRUE(a_->ayar_taslagi.has_value());
    EXPECT_FALSE(a_->ayar_taslagi->dosya);
    bir_kare();
    EXPECT_TRUE(bar_var());
    EXPECT_TRUE(yazildi("Değişiklikleri kaydet"));
}

// The service path: the pipe's real channel, and the runner's clock.
class AyarSayfasiHizmet : public AyarSayfasi {
  protected:
    void SetUp() override {
        // The base part comes first because it creates a_, which the lines below extend.
        AyarSayfasi::SetUp();
        auto [gonderen, alici] = cekirdek::kanal::yeni<boru::Istemciden>();
        alici_.emplace(std::move(alici));
        a_->host.emplace();
        // With uzak filled in, saving goes into the channel instead of the file. The test holds
        // the other end and plays the service.
        a_->host->uzak.emplace(std::move(gonderen), std::nullopt);
    }
    // Optional because the receiver exists only once SetUp has made the channel.
    std::optional<cekirdek::kanal::Alici<boru::Istemciden>> alici_;
};

TEST_F(AyarSayfasiHizmet, BirBucukSaniyedenSonraYenidenAcar) {
    bolum(1);
    tikla("pano");
    tikla("Değişiklikleri kaydet");
    auto m = alici_->dene_al();
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(std::holds_alternative<ayarlar::Ayarlar>(*m));
    EXPECT_FALSE(std::get<ayarlar::Ayarlar>(*m).pano);
    // Holds the moment of sending, from which the wait before the restart is measured.
    ASSERT_TRUE(a_->ayar_gonderimi.has_value());
    EXPECT_FALSE(fs::exists(ayar_dosyasi()));  // the service writes, not the window
    // A success reply does not shorten the wait.
    a_->host->uzak->sonuc_yaz(boru::IstekSonucu{});
    bir_kare();
    EXPECT_FALSE(yazildi("Değişiklikleri kaydet"));  // the spinner stands in
    EXPECT_TRUE(bar_var());
    // The frame at exactly 1.5 s does not restart; the next one does.
    k_.simdi = *a_->ayar_gonderimi + 1500ms - 16'667us;
    // Each frame moves the clock on by 16.667 ms. Starting that much short of the limit, this
    // frame lands on 1500 ms and the next on about 1516.7 ms, so the wait must be strictly
    // exceeded.
    bir_kare();
    EXPECT_EQ(yeniden_acma_, 0);
    bir_kare();
    EXPECT_EQ(yeniden_acma_, 1);
}

TEST_F(AyarSayfasiHizmet, HataYanitiBeklemeyiBitirir) {
    bolum(1);
    tikla("dosya");
    tikla("Değişiklikleri kaydet");
    ASSERT_TRUE(a_->ayar_gonderimi.has_value());
    a_->host->uzak->sonuc_yaz(boru::IstekSonucu{"Ayarlar yazılamadı"});
    bir_kare();
    EXPECT_EQ(a_->hata, "Ayarlar yazılamadı");
    // Clearing the send time is what cancels the pending restart; the button returns in the next
    // frame.
    EXPECT_FALSE(a_->ayar_gonderimi.has_value());
    bir_kare();
    EXPECT_TRUE(yazildi("Değişiklikleri kaydet"));
    // Far beyond the 1.5 s wait, to show that the restart was cancelled and not merely delayed.
    k_.simdi += 5s;
    bir_kare();
    EXPECT_EQ(yeniden_acma_, 0);
}

// ---- Frame ----

TEST_F(AyarSayfasi, BolumSecimi) {
    bir_kare();
    // No stored index: "Güvenlik".
    EXPECT_TRUE(yazildi("Kalıcı şifre"));
    // A click shows the new section in the same frame.
    const ImRect satir = *k_.kayit().alan("ayar-bolum/3");
    // Moving, pressing and releasing each get a frame of their own, so the last recorded frame is
    // the one with the release. The row's area was copied beforehand, since each frame renews the
    // record.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = satir.GetCenter();
    bir_kare();
    io.MouseDown[0] = true;
    bir_kare();
    io.MouseDown[0] = false;
    bir_kare();
    EXPECT_TRUE(yazildi("Görünen ad"));
    EXPECT_EQ(k_.baglam().gecici_oku("ayar_sekme"), 3);
    // An index out of range (only a preset can store one) shows nothing.
    k_.baglam().gecici_yaz("ayar_sekme", 9);
    // The navigation must still be drawn in full although no section matches the index 9.
    bir_kare();
    for (const auto& b : ayar_sayfasi::BOLUMLER) {
        const auto* y = k_.kayit().yazi(b.baslik);
        // Only the navigation's 13.5-point titles, no 22-point heading.
        ASSERT_NE(y, nullptr);
        // 13.5 has an exact binary form, so comparing the floats for equality is sound.
        EXPECT_EQ(y->boyut, 13.5f);
        EXPECT_EQ(y->aile, Aile::Duz) << b.baslik;
    }
}

TEST_F(AyarSayfasi, IcerikSutunu760NoktadanGenisOlmaz) {
    Kosucu genis({2200, 900});
    auto a = Arayuz::yeni(genis.baglam(), Ortam{veri(), std::nullopt, std::nullopt, std::nullopt});
    // Stored before the first frame so that the section with the "pano" switch is drawn at once,
    // without a click.
    genis.baglam().gecici_yaz("ayar_sekme", 1);
    genis.kare([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({2200, 900});
        ImGui::Begin("##genis", nullptr, ImGuiWindowFlags_NoDecoration);
        ayar_sayfasi::ciz(*a, Palet::sec(false), eylemler_);
        ImGui::End();
    });
    const ImRect* anahtar = genis.kayit().alan("pano");
    const ImRect* gezinti = genis.kayit().alan("ayar-bolum/0");
    ASSERT_TRUE(anahtar && gezinti);
    // The content begins 280 points right of the navigation row's left edge, so its right end may
    // lie at most 1040 points from there. The lower bound of 980 shows that the column really
    // grows to its limit and the switch sits at its right end.
    EXPECT_LE(anahtar->Max.x, gezinti->Min.x + 280 + 760);
    EXPECT_GT(anahtar->Max.x, gezinti->Min.x + 280 + 700);
}

// ---- Widgets ----

TEST_F(AyarSayfasi, KapaliAnahtarHicCevrilmez) {
    bool deger = false, etkin_deger = false;
    int cevrildi = 0;
    auto ciz = [&] {
        ImGui::Begin("##anahtar");
        // The return value is added up over all frames. A click spans several of them, so a total
        // of 1 proves that the flip is reported in a single frame.
        cevrildi += ayar_sayfasi::anahtar(k_.baglam(), Palet::sec(false), "kapali", deger, false);
        cevrildi +=
            ayar_sayfasi::anahtar(k_.baglam(), Palet::sec(false), "acik", etkin_deger, true);
        ImGui::End();
    };
    // An odd number of clicks, since an even number of wrong flips would bring the value back to
    // false.
    for (int i = 0; i < 3; ++i) k_.tikla("kapali", ciz);
    EXPECT_FALSE(deger);
    EXPECT_EQ(cevrildi, 0);
    k_.tikla("acik", ciz);
    EXPECT_TRUE(etkin_deger);
    EXPECT_EQ(cevrildi, 1);
}

TEST_F(AyarSayfasi, ParcaliSecimler) {
    ayarlar::Ayarlar f;
    f.sifre_uzunlugu = 12;  // a valid file value outside the table
    f.sifre_omru_dk = 30;
    dosya_yaz(ayar_dosyasi(), ayarlar::kodla(f));
    bir_kare();
    // Values such as 12 characters or 30 minutes are shown as no selection, not rounded to the
    // nearest segment.
    EXPECT_EQ(kalin_olan({"6 karakter", "8", "10"}), std::nullopt);
    EXPECT_EQ(kalin_olan({"15 dk", "1 saat", "1 gün", "Hiç"}), std::nullopt);
    // Taken while "10" is still drawn in the regular face, for comparison after it turns bold.
    const float genislik = k_.kayit().alan("sifre-uzunlugu/2")->GetWidth();
    tikla("sifre-uzunlugu/2");
    tikla("sifre-omru/3");
    ASSERT_TRUE(a_->ayar_taslagi.has_value());
    EXPECT_EQ(a_->ayar_taslagi->sifre_uzunlugu, 10u);
    EXPECT_EQ(a_->ayar_taslagi->sifre_omru_dk, 0u);
    bir_kare();
    EXPECT_EQ(kalin_olan({"6 karakter", "8", "10"}), "10");
    EXPECT_EQ(kalin_olan({"15 dk", "1 saat", "1 gün", "Hiç"}), "Hiç");
    // The bold label is measured as the regular face: the segment keeps
    // its width.
    EXPECT_EQ(k_.kayit().alan("sifre-uzunlugu/2")->GetWidth(), genislik);
    // Clicking the selected segment changes nothing.
    tikla("sifre-omru/3");
    // A segment behaves as a choice, not as a toggle: a second click does not clear it.
    EXPECT_EQ(a_->ayar_taslagi->sifre_omru_dk, 0u);
}

// ---- Sections ----

TEST_F(AyarSayfasi, KaliciSifreDurumu) {
    a_->host.emplace();
    a_->host->kalici_sifre = cekirdek::paylas<std::optional<std::string>>(std::string("gizli-123"));
    bir_kare();
    EXPECT_TRUE(yazildi("Tanımlı"));
    EXPECT_TRUE(k_.kayit().alan("Değiştir##kalici"));
    {
        // The lock lives only in this block. Drawing runs on the same thread, so a page that locks
        // the value to read it would wait forever if the lock were still held.
        std::lock_guard kilit(a_->host->kalici_sifre->kilit);
        a_->host->kalici_sifre->deger.reset();
    }
    bir_kare();
    EXPECT_TRUE(yazildi("Tanımlı değil"));
    EXPECT_FALSE(yazildi("Tanımlı"));
    tikla("Belirle##kalici");
    ASSERT_EQ(eylemler_.size(), 1u);
    // The page does not open the dialog itself; it leaves a request in the action list for its
    // caller.
    auto* ac = std::get_if<Eylem::PencereAc>(&eylemler_[0].deger);
    ASSERT_NE(ac, nullptr);
    EXPECT_TRUE(std::holds_alternative<pencereler::KaliciSifre>(ac->pencere));
}

TEST_F(AyarSayfasi, KayitliSifrelerSilinir) {
    // The store as the window writes it where no keychain is reachable.
    const fs::path depo = veri() / "kayitli-sifreler.bin";
    dosya_yaz(depo, R"({"123456789":"bir","sunucu.example":"iki"})");
    // Confirms that the hand-written store is readable, so the deletion below is not checked
    // against a store that was empty from the start.
    ASSERT_EQ(defter::yerel_sifreler().size(), 2u);
    bir_kare();
    EXPECT_TRUE(
        yazildi("Bağlanırken kaydettiğiniz 2 kalıcı şifre bu bilgisayarda (hesapla girilince adres "
                "defterine kaydedilir)."));
    tikla("Sil##kayitli-sifreler");
    // The file itself must go; an emptied store left on disk would fail here.
    EXPECT_FALSE(fs::exists(depo));
    EXPECT_TRUE(defter::yerel_sifreler().empty());
    bir_kare();
    // With nothing stored the row disappears altogether instead of showing a count of 0.
    EXPECT_FALSE(yazildi("Kaydedilen şifreler"));
    EXPECT_FALSE(k_.kayit().alan("Sil##kayitli-sifreler"));
}

TEST_F(AyarSayfasi, OturumAcilincaBaslatAnahtari) {
    bolum(2);
    EXPECT_FALSE(fs::exists(baslatici()));
    tikla("baslangic");
    ASSERT_TRUE(fs::exists(baslatici()));
    const std::string metin = dosya_oku(baslatici());
    EXPECT_NE(metin.find("[Desktop Entry]"), std::string::npos);
    // The entry has to pass this flag, or a start at login would differ from the one intended by
    // the switch.
    EXPECT_NE(metin.find("--arka"), std::string::npos);
    // Outside the unsaved settings.
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
    // The second click removes the entry file, so the file's existence is the state and no setting
    // has to agree with it.
    tikla("baslangic");
    EXPECT_FALSE(fs::exists(baslatici()));
    EXPECT_FALSE(a_->hata.has_value());
}

TEST_F(AyarSayfasi, BaslangicYazilamayincaUyari) {
    // A file where the autostart folder belongs.
    dosya_yaz(ev_ / ".config/autostart", "");
    bolum(2);
    tikla("baslangic");
    ASSERT_TRUE(a_->hata.has_value());
    EXPECT_TRUE(a_->hata->starts_with("Başlangıç ayarlanamadı: ")) << *a_->hata;
    // The fixed prefix alone is not enough; a reason has to follow it.
    EXPECT_GT(a_->hata->size(), std::string_view("Başlangıç ayarlanamadı: ").size());
}

TEST_F(AyarSayfasi, KimlikDugmeleri) {
    // The spaces and the line break around the name are there to be trimmed, both on the page and
    // in the dialog opened below.
    dosya_yaz(veri() / "gorunen-ad.txt", "  Kasa Bilgisayarı \n");
    a_->numara = 123'456'789;
    bolum(3);
    EXPECT_TRUE(yazildi("Kasa Bilgisayarı"));
    // Accepts the number with or without grouping, so this test does not fix the format.
    EXPECT_TRUE(yazildi("123 456 789") || yazildi("123456789"));
    tikla("Değiştir##gorunen-ad");
    tikla("Yenile##numara");
    // One request per click, in click order; the indexes below depend on it.
    ASSERT_EQ(eylemler_.size(), 2u);
    auto* ad = std::get_if<Eylem::PencereAc>(&eylemler_[0].deger);
    ASSERT_NE(ad, nullptr);
    auto* g = std::get_if<pencereler::GorunenAd>(&ad->pencere);
    ASSERT_NE(g, nullptr);
    // The dialog starts with the current name already filled in.
    EXPECT_EQ(g->ad, "Kasa Bilgisayarı");
    auto* yenile = std::get_if<Eylem::PencereAc>(&eylemler_[1].deger);
    ASSERT_NE(yenile, nullptr);
    EXPECT_TRUE(std::holds_alternative<pencereler::NumaraYenile>(yenile->pencere));
}

TEST_F(AyarSayfasi, TemaKartlari) {
    // Starts from another preference, so the click has a real change to make.
    k_.baglam().tercih_ata(TemaTercihi::Sistem);
    bolum(4);
    tikla("tema-karti/Koyu");
    EXPECT_EQ(k_.baglam().tercih(), TemaTercihi::Koyu);
    // The file holds the bare word with no line break, and it is written at once without the save
    // bar.
    EXPECT_EQ(dosya_oku(veri() / "tema.txt"), "koyu");
    EXPECT_FALSE(a_->ayar_taslagi.has_value());
}

TEST_F(AyarSayfasi, AdresDefteriBolumu) {
    bolum(5);
    EXPECT_FALSE(yazildi("Etiketler"));  // no address book: nothing
    // An empty address book is different from none: the section appears and counts 0 labels.
    a_->defter.emplace();
    bir_kare();
    EXPECT_TRUE(yazildi("Adres defterindeki 0 etiketin adı ve rengi."));
    tikla("CSV##csv");
    ASSERT_EQ(eylemler_.size(), 1u);
    auto* ac = std::get_if<Eylem::PencereAc>(&eylemler_[0].deger);
    ASSERT_NE(ac, nullptr);
    EXPECT_TRUE(std::holds_alternative<pencereler::CsvIceAktar>(ac->pencere));
}

TEST_F(AyarSayfasi, HakkindaYapiTarihi) {
    bolum(6);
    // The build number is a Unix time in seconds: 1795691885 is 20783 full days after 01.01.1970,
    // which gives the 26.11.2026 checked below.
    EXPECT_TRUE(yazildi("Movra Zoredez 0.1.0 · yapı 1795691885"));
    EXPECT_TRUE(yazildi(
        "26.11.2026 tarihli sürüm. Güncel. Yeni sürüm çıkınca burada ve üstte bildirilir."));
}

TEST_F(AyarSayfasi, HakkindaGuncellemeDurumu) {
    bolum(6);
    EXPECT_TRUE(k_.kayit().alan("Güncellemeleri denetle"));
    // The state is set by hand, so no request leaves the test.
    a_->elle_denetim.deger = ElleDenetim::Soruluyor{};
    bir_kare();
    // A spinner stands in for the button while asking.
    EXPECT_FALSE(k_.kayit().alan("Güncellemeleri denetle"));
    EXPECT_TRUE(yazildi("26.11.2026 tarihli sürüm. Yeni sürüm soruluyor…"));
}

TEST(AyarGuncelleme, DurumMetinleri) {
    guncelleme::Surum yeni;
    yeni.yapi = 951782400;
    struct Ornek {
        Guncelleme g;
        ElleDenetim e;
        std::string metin;
        bool suruyor;
    };
    // A found, downloading or installing update outranks the manual check; otherwise the manual
    // result shows, even over an earlier automatic error ("zaman aşımı", not "ağ yok"). The flag
    // is true while asking, downloading or installing, and a download without progress data must
    // be accepted.
    const Ornek ornekler[] = {
        {{Guncelleme::Yok{}},
         {ElleDenetim::Bos{}},
         "Güncel. Yeni sürüm çıkınca burada ve üstte bildirilir.",
         false},
        {{Guncelleme::Yok{}}, {ElleDenetim::Soruluyor{}}, "Yeni sürüm soruluyor…", true},
        {{Guncelleme::Yok{}}, {ElleDenetim::Guncel{}}, "Güncel: daha yeni sürüm yok.", false},
        {{Guncelleme::Hata{"ağ yok", std::nullopt}},
         {ElleDenetim::Hata{"zaman aşımı"}},
         "Denetlenemedi: zaman aşımı",
         false},
        {{Guncelleme::Hazir{yeni}},
         {ElleDenetim::Guncel{}},
         "Yeni sürüm hazır (29.02.2000): üstteki şeritten indirip kurabilirsiniz.",
         false},
        {{Guncelleme::Indiriliyor{yeni, nullptr}},
         {ElleDenetim::Bos{}},
         "Güncelleme indiriliyor…",
         true},
        {{Guncelleme::Kuruluyor{}}, {ElleDenetim::Soruluyor{}}, "Güncelleme indiriliyor…", true},
    };
    for (const auto& o : ornekler) {
        EXPECT_EQ(ayar_sayfasi::guncelleme_durumu(o.g, o.e), o.metin);
        EXPECT_EQ(ayar_sayfasi::guncelleme_suruyor_mu(o.g, o.e), o.suruyor) << o.metin;
    }
}

// ---- Date rule ----

TEST(AyarTarihi, Tablo) {
    struct Ornek {
        uint64_t t;
        const char* metin;
    };
    // 86399 is the last second of the first day and 86400 the first of the second, so the time of
    // day is cut off, not rounded. 951782400 falls on the leap day of 2000, a century year that
    // does have one.
    for (auto o :
         {Ornek{0, "01.01.1970"}, Ornek{951782400, "29.02.2000"}, Ornek{1795691885, "26.11.2026"},
          Ornek{86399, "01.01.1970"}, Ornek{86400, "02.01.1970"}})
        EXPECT_EQ(ayar_sayfasi::tarih_metni(o.t), o.metin) << o.t;
}

// The range runs into the year 2381, so it crosses 2100, 2200 and 2300, which have no leap day.
// The extra 3607 seconds per step vary the time of day as well.
TEST(AyarTarihi, CKutuphanesiyleAyni) {
    // Another implementation of the calendar: the C library's UTC breakdown.
    for (uint64_t t = 0; t < 13'000'000'000ull; t += 86400ull * 97 + 3607) {
        // Needs a 64-bit time_t, since the later values exceed 32 bits. The comparison is in UTC,
        // so the machine's time zone cannot shift the day.
        std::time_t z = static_cast<std::time_t>(t);
        std::tm parca{};
        ASSERT_NE(gmtime_r(&z, &parca), nullptr);
        char beklenen[32];
        std::strftime(beklenen, sizeof beklenen, "%d.%m.%Y", &parca);
        ASSERT_EQ(ayar_sayfasi::tarih_metni(t), beklenen) << t;
    }
}

}  // namespace
}  // namespace movra_connect::arayuz
