// etiket: arayuz
// maliyet: 36
// The main window end to end on a private Xvfb, typed into with xdotool as a
// person would: a connection to a real host process on loopback, whose
// synthetic screen the window's viewer child shows, closed again without a
// process left behind; and Turkish letters typed into the target box, which
// reach the viewer child's command line byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "arayuz/tema.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/yakalama.h"
#include "gecici_klasor.h"
#include "goruntuleyici/goruntuleyici.h"
#include "host.h"
#include "host_destek.h"
#include "pano.h"
#include "sessiz_udp.h"
#include "surec_calistir.h"
#include "x11_resim.h"
#include "xvfb.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include "x11_ekran.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using host_destek::afis_oku;
using host_destek::Surec;
using sinama::baslangic_ani;
using sinama::cocuk_bul;
using sinama::ekran;
using sinama::ilk_kimlik;
using sinama::kanallar;
using sinama::kapatma_istegi;
using sinama::komut_ciktisi;
using sinama::kosul_bekle;
using sinama::Renk;
using sinama::sessiz_baslat;
using sinama::sessiz_calistir;
using sinama::SessizSunucu;

// Pixels within `pay` of this colour on every channel, on the whole picture.
int yakin_say(const pano::RgbaResim& r, ImU32 renk, int pay) {
    const Renk k = kanallar(renk);
    int n = 0;
    for (std::size_t i = 0; i + 3 < r.pikseller.size(); i += 4) {
        bool yakin = true;
        for (int c = 0; c < 3; ++c) yakin = yakin && std::abs(r.pikseller[i + c] - k[c]) <= pay;
        n += yakin;
    }
    return n;
}

// One process, told apart from a later one that gets the same id.
struct SurecKaydi {
    pid_t pid;
    std::optional<unsigned long long> baslangic;
    bool yasiyor() const { return baslangic && baslangic_ani(pid) == baslangic; }
};

// The window and every process below it, now.
std::vector<SurecKaydi> agac(pid_t kok) {
    std::vector<SurecKaydi> hepsi{{kok, baslangic_ani(kok)}};
    for (std::size_t i = 0; i < hepsi.size(); ++i)
        for (pid_t c : sinama::cocuklar(hepsi[i].pid)) hepsi.push_back({c, baslangic_ani(c)});
    return hepsi;
}

// The real main window on its own Xvfb. The server runs without key
// repeat: a key is held until its effect shows, which under load outlasts
// the repeat delay.
class PencereUctan : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(ev_.yol() / "calisma");
        fs::permissions(ev_.yol() / "calisma", fs::perms::owner_all);
        fs::create_directories(veri());
        d_ = XOpenDisplay(x_.ad().c_str());
        ASSERT_NE(d_, nullptr);
    }

    // After a failure the window and whatever it started may still run:
    // they end here, the window's children too (a child outlives the
    // window it came from).
    void TearDown() override {
        if (pencere_ > 0 && !bitti_ && !pencereyi_kapat()) {
            kill(pencere_, SIGKILL);
            sinama::bekle(pencere_);
        }
        for (const auto& s : son_agac_)
            if (s.pid != pencere_ && s.yasiyor()) kill(s.pid, SIGKILL);
        if (d_) XCloseDisplay(d_);
    }

    // The window's data folder (XDG_DATA_HOME is the home's "veri").
    fs::path veri() const { return ev_.yol() / "veri" / "Movra" / "Zoredez"; }

    // Starts the window, after `onek` (a program that runs it), with the
    // in-process host on a port of its own, without a server, on the
    // synthetic screen and printing input: nothing of it reaches past this
    // test. Returns once the window has drawn its connect page and has the
    // keyboard focus.
    void pencereyi_ac(const std::vector<std::string>& onek, std::vector<std::string> ek_ortam) {
        std::vector<std::string> ortam = sinama::pencere_ortami(
            x_.ad(), ev_.yol(),
            {"XDG_CONFIG_HOME=" + (ev_.yol() / "ayar").string(),
             "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (ev_.yol() / "calisma").string(),
             // Sample data: no scan, no presence polling, no update check.
             "MOVRA_ORNEK=1", "MOVRA_TEMA=acik", "MOVRA_ARAYUZ_BOYUT=1280x760",
             // For the viewer child, which inherits the window's environment.
             "MOVRA_SUNUCU=127.0.0.1:" + std::to_string(sunucu_.port), "MOVRA_YEREL_YOK=1"});
        ortam.insert(ortam.end(), ek_ortam.begin(), ek_ortam.end());
        std::vector<std::string> argv = onek;
        for (const char* a :
             {"--port", "0", "--sunucu-yok", "--sentetik", "--sinama", "--pano-kapali"})
            argv.push_back(a);
        argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(onek.size()),
                    host_destek::program().string());
        pencere_ = sessiz_baslat(argv, ortam, ev_.yol() / "pencere.log");
        ASSERT_GT(pencere_, 0);

        std::optional<std::string> kimlik;
        ASSERT_TRUE(kosul_bekle([&] {
            kimlik = ilk_kimlik(komut_ciktisi({"xdotool", "search", "--name", "^Movra Zoredez$"},
                                              xdo_, ev_.yol() / "xdotool.txt"));
            return kimlik.has_value();
        })) << "pencere açılmadı: "
            << gunluk();
        ASSERT_TRUE(kosul_bekle([&] { return say(palet().koyu_kart) > 10000; }))
            << "sayfa çizilmedi";
        ASSERT_EQ(sessiz_calistir({"xdotool", "windowfocus", "--sync", *kimlik}, xdo_), 0);
    }

    // Control+K, the target typed, Enter; once the password dialog shows,
    // the password typed and Enter again. The window's viewer child that
    // this starts, found by its arguments: "baglan", the target exactly as
    // typed, "--sifre-stdin".
    std::optional<pid_t> baglan(const std::string& hedef, const std::string& sifre) {
        const Palet& p = palet();
        // Control+K gives the target box the focus: its 2-point accent
        // stroke appears (under the 8 % accent halo, so compared with a
        // small margin). Text typed before that would reach no field.
        const int vurgu_once = yakin(p.vurgu);
        if (!tus("ctrl+k", [&] { return yakin(p.vurgu) > vurgu_once + 1500; })) {
            ADD_FAILURE() << "kutu odak almadı";
            return std::nullopt;
        }
        EXPECT_EQ(yaz(hedef), 0);
        // Enter: the password dialog's backdrop dims the dark support card.
        // The window draws the dialog only once its field has the focus, so
        // the password typed once the dimming shows reaches it; the Enter
        // still held meanwhile does not take that focus away.
        if (!tus("Return", [&] { return say(p.koyu_kart) < 1000; })) {
            hata_ekrani("sifre");
            ADD_FAILURE() << "şifre penceresi açılmadı";
            return std::nullopt;
        }
        EXPECT_EQ(yaz(sifre), 0);
        std::optional<pid_t> cocuk;
        if (!tus("Return", [&] {
                return (cocuk = cocuk_bul(pencere_, {"baglan", hedef, "--sifre-stdin"}))
                    .has_value();
            })) {
            hata_ekrani("cocuk");
            ADD_FAILURE() << "görüntüleyici başlamadı; pencerenin çocukları:" << cocuk_listesi();
        }
        return cocuk;
    }

    // Ends the window as the desktop does at logout, and waits for it; the
    // processes that ran below it just before are kept in `son_agac_`.
    std::optional<int> pencereyi_kapat() {
        son_agac_ = agac(pencere_);
        kill(pencere_, SIGTERM);
        auto durum = sinama::bitmesini_bekle(pencere_, 90s);
        bitti_ = durum.has_value();
        return durum;
    }
    // After `pencereyi_kapat`: none of those processes is left.
    void surec_kalmadi() {
        for (const auto& s : son_agac_)
            EXPECT_TRUE(kosul_bekle([&] { return !s.yasiyor(); }))
                << s.pid << " kaldı: " << testing::PrintToString(sinama::argumanlar(s.pid));
    }

    // The window reads key states once per frame (ImGui 1.86 has no input
    // queue), so a press and its release that arrive between two frames
    // are lost: each key is held until its effect is seen.
    bool tus(const std::string& ad, const std::function<bool()>& etki) {
        EXPECT_EQ(sessiz_calistir({"xdotool", "keydown", ad}, xdo_), 0);
        const bool oldu = kosul_bekle(etki);
        EXPECT_EQ(sessiz_calistir({"xdotool", "keyup", ad}, xdo_), 0);
        return oldu;
    }
    // Text arrives as text input events, which the window queues: typed at
    // any pace, none is lost once a field has the focus.
    int yaz(const std::string& metin) {
        return sessiz_calistir({"xdotool", "type", "--delay", "40", metin}, xdo_);
    }

    static const Palet& palet() { return Palet::sec(false); }
    // Pixels of exactly this colour on the screen; -1 when it cannot be read.
    int say(ImU32 renk) {
        const auto r = ekran(d_);
        if (!r) return -1;
        const Renk k = kanallar(renk);
        int n = 0;
        for (std::size_t i = 0; i + 3 < r->pikseller.size(); i += 4)
            n += r->pikseller[i] == k[0] && r->pikseller[i + 1] == k[1] &&
                 r->pikseller[i + 2] == k[2];
        return n;
    }
    int yakin(ImU32 renk) {
        const auto r = ekran(d_);
        return r ? yakin_say(*r, renk, 3) : -1;
    }

    // The screen kept beside the build after a failure, under the test's
    // name and process id so that parallel runs do not overwrite it.
    void hata_ekrani(const std::string& ne) {
        const auto* t = testing::UnitTest::GetInstance()->current_test_info();
        sinama::ekrani_kaydet(d_, fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                                      ("pencere-uctan-" + std::string(t->name()) + "-" + ne + "-" +
                                       std::to_string(getpid()) + ".png"));
    }
    std::string gunluk() const {
        std::ifstream d(ev_.yol() / "pencere.log");
        return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
    }
    std::string cocuk_listesi() const {
        std::string s;
        for (pid_t c : sinama::cocuklar(pencere_)) {
            s += "\n ";
            for (const auto& a : sinama::argumanlar(c)) s += " [" + a + "]";
        }
        return s;
    }

    platform::sinama::XvfbSunucusu x_{1400, 900, {"-r"}};
    GeciciKlasor ev_{"pencere-uctan"};
    SessizSunucu sunucu_;
    const std::vector<std::string> xdo_ = {"DISPLAY=" + x_.ad()};
    Display* d_ = nullptr;
    pid_t pencere_ = -1;
    bool bitti_ = false;
    std::vector<SurecKaydi> son_agac_;
};

// ---- A connection from the window, end to end ----

// A PPM the viewer wrote: its size and its RGB bytes; nothing until the
// whole file is there.
struct Ppm {
    uint32_t genislik = 0, yukseklik = 0;
    std::string veri;
    Renk piksel(uint32_t x, uint32_t y) const {
        const auto* p = reinterpret_cast<const uint8_t*>(veri.data()) +
                        (static_cast<std::size_t>(y) * genislik + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

std::optional<Ppm> ppm_oku(const fs::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    std::string sihir;
    std::size_t azami = 0;
    Ppm p;
    if (!(d >> sihir >> p.genislik >> p.yukseklik >> azami) || sihir != "P6" || azami != 255)
        return std::nullopt;
    d.get();
    p.veri.assign(std::istreambuf_iterator<char>(d), {});
    if (p.veri.size() != std::size_t{p.genislik} * p.yukseklik * 3) return std::nullopt;
    return p;
}

// The viewer's picture area against the synthetic screen as its generator
// makes it (a gradient with a white square moving over it): every pixel of
// the area, mapped back to the source, must carry the generator's colour
// there or be white (the square, wherever it has moved to since). The
// square of the generator's own first frame covers the gradient it would
// show, so those pixels are left out.
void sentetik_ekran_mi(const Ppm& ppm) {
    constexpr uint32_t sw = host::sentetik_genislik, sh = host::sentetik_yukseklik;
    cekirdek::yakalama::SentetikKaynak kaynak(1, sw, sh);
    const auto kare = kaynak.yakala(0ns);
    ASSERT_TRUE(kare.has_value());
    const auto y =
        goruntuleyici::yerlesim(ppm.genislik, ppm.yukseklik, 1.0, false, std::pair{sw, sh});
    ASSERT_TRUE(y.resim_alani.has_value());
    const auto& a = *y.resim_alani;
    ASSERT_GT(a.w, sw / 4.0) << "resim çok küçük";
    // Edge pixels blend with the background when the picture is scaled.
    constexpr int kenar = 3;
    std::size_t toplam = 0, uyan = 0, beyaz = 0, tum_beyaz = 0, alan = 0;
    for (int py = static_cast<int>(a.y) + kenar; py < static_cast<int>(a.y + a.h) - kenar; ++py)
        for (int px = static_cast<int>(a.x) + kenar; px < static_cast<int>(a.x + a.w) - kenar;
             ++px) {
            const auto sx = static_cast<uint32_t>((px + 0.5 - a.x) / a.w * sw);
            const auto sy = static_cast<uint32_t>((py + 0.5 - a.y) / a.h * sh);
            const uint8_t* k = kare->pikseller.data() + (std::size_t{sy} * sw + sx) * 4;
            const Renk beklenen{k[2], k[1], k[0]};  // BGRA
            const Renk r = ppm.piksel(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            const bool beyaz_mi = r[0] >= 235 && r[1] >= 235 && r[2] >= 235;
            ++alan;
            tum_beyaz += beyaz_mi;
            if (beklenen == Renk{255, 255, 255}) continue;
            ++toplam;
            bool ayni = true;
            for (int c = 0; c < 3; ++c) ayni = ayni && std::abs(r[c] - beklenen[c]) <= 12;
            if (ayni)
                ++uyan;
            else if (beyaz_mi)
                ++beyaz;
        }
    ASSERT_GT(toplam, 0u);
    // The square covers 1/36 of the screen; its edges may blur.
    EXPECT_GE(uyan + beyaz, toplam * 95 / 100) << uyan << " gradyan, " << beyaz << " beyaz";
    // The square is somewhere, where the first frame had it or since moved.
    EXPECT_GT(tum_beyaz, alan / 100) << "kare görünmüyor";
}

TEST_F(PencereUctan, PenceredenBaglantiHostaUlasirKapaninca_SurecKalmaz) {
    // The host: a real process on loopback with the synthetic screen, away
    // from any display.
    GeciciKlasor host_ev("pencere-uctan-host");
    Surec host({"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"}, host_ev.yol(), {},
               {"DISPLAY", "WAYLAND_DISPLAY"});
    const host_destek::Afis afis = afis_oku(host);
    ASSERT_NE(afis.port, 0);
    ASSERT_FALSE(afis.sifre.empty());
    const auto host_numarasi = cekirdek::kimlik::numara_coz(afis.numara);
    ASSERT_TRUE(host_numarasi.has_value()) << afis.numara;

    // The name this side shows, so that the host's line names this window's
    // viewer; and where the viewer keeps what it shows.
    const std::string ad = "Pencere Sınaması";
    { std::ofstream(veri() / "gorunen-ad.txt", std::ios::binary) << ad; }
    const fs::path ppm = ev_.yol() / "goruntuleyici.ppm";
    ASSERT_NO_FATAL_FAILURE(pencereyi_ac({}, {"MOVRA_EKRAN_KAYDET=" + ppm.string()}));

    const std::string hedef = "127.0.0.1:" + std::to_string(afis.port);
    const auto cocuk = baglan(hedef, afis.sifre);
    ASSERT_TRUE(cocuk.has_value());
    const SurecKaydi izleyici{*cocuk, baslangic_ani(*cocuk)};

    // The host took the password and names this side's viewer.
    const auto baglandi =
        host.satir_bekle([&](const std::string& s) { return s.starts_with("Bağlandı: "); }, 0, 90s);
    ASSERT_TRUE(baglandi) << host.hata_metni();
    EXPECT_TRUE(baglandi->starts_with("Bağlandı: " + ad + " (")) << *baglandi;
    EXPECT_TRUE(baglandi->ends_with(")")) << *baglandi;

    // The viewer's window, titled with the host's number.
    std::optional<std::string> pencere_kimligi;
    ASSERT_TRUE(kosul_bekle([&] {
        pencere_kimligi = ilk_kimlik(komut_ciktisi({"xdotool", "search", "--name", afis.numara},
                                                   xdo_, ev_.yol() / "xdotool.txt"));
        return pencere_kimligi.has_value();
    })) << "görüntüleyici penceresi yok";
    const Window izleyici_penceresi = std::stoul(*pencere_kimligi);

    // What it shows is the host's synthetic screen.
    std::optional<Ppm> resim;
    ASSERT_TRUE(kosul_bekle([&] { return (resim = ppm_oku(ppm)).has_value(); }))
        << "görüntüleyici resmi kaydetmedi";
    sentetik_ekran_mi(*resim);

    // The window recorded the connection with the host's own number.
    const fs::path son = veri() / "son-baglantilar.json";
    nlohmann::json kayit;
    const bool kaydedildi = kosul_bekle([&] {
        std::ifstream d(son);
        kayit = nlohmann::json::parse(d, nullptr, false);
        return kayit.is_array() && !kayit.empty();
    });
    ASSERT_TRUE(kaydedildi) << "son bağlantı kaydedilmedi";
    EXPECT_EQ(kayit[0].value("hedef", ""), hedef);
    EXPECT_EQ(kayit[0].value("numara", 0u), *host_numarasi);

    // Closing the viewer's window ends the session on the host and the
    // viewer process; the window stays.
    const std::size_t sonraki = host.satirlar().size();
    kapatma_istegi(d_, izleyici_penceresi);
    EXPECT_TRUE(host.satir_bekle("Bağlantı bitti", sonraki)) << host.hata_metni();
    EXPECT_TRUE(kosul_bekle([&] { return !izleyici.yasiyor(); })) << "görüntüleyici kapanmadı";
    EXPECT_EQ(kill(pencere_, 0), 0) << "pencere görüntüleyiciyle kapandı";

    // The window ends cleanly, and nothing it started is left.
    EXPECT_EQ(pencereyi_kapat(), 0) << gunluk();
    surec_kalmadi();
}

// ---- Turkish letters typed into the target box ----

TEST_F(PencereUctan, TurkceHarflerHedefKutusundanGoruntuleyiciyeAynen) {
    // A host name of letters: every Turkish letter in both cases, the two
    // i's with and without their dots among them.
    const std::string hedef = "çğıiöşü.ÇĞIİÖŞÜ.örnek";

    // The viewer child reads the display-name file before it resolves its
    // target. Made a FIFO here, the file holds the child at that read, so
    // that its arguments can be looked at, and the name is never resolved:
    // the child is killed there. The child runs in a network namespace of
    // its own besides, when the system grants one, so that not even a
    // changed order could send the name to a real resolver.
    const fs::path fifo = veri() / "gorunen-ad.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> onek;
    if (sessiz_calistir({"unshare", "--net", "--", "true"}) == 0) onek = {"unshare", "--net", "--"};
    // A Turkish keyboard, as its users have: every letter is on a key of
    // its own (xdotool would otherwise bind a missing letter to a spare key
    // alone, and X turns an upper-case Latin-1 letter bound that way into
    // its lower case, Ç into ç, before any program sees it).
    ASSERT_EQ(sessiz_calistir({"setxkbmap", "-display", x_.ad(), "tr"}), 0);
    ASSERT_NO_FATAL_FAILURE(pencereyi_ac(onek, {}));

    const auto cocuk = baglan(hedef, "gizli-sifre");
    ASSERT_TRUE(cocuk.has_value());
    const SurecKaydi izleyici{*cocuk, baslangic_ani(*cocuk)};
    const auto a = sinama::argumanlar(*cocuk);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[2], hedef);

    // The child waits at the FIFO (a writer can open it only once a reader
    // has): it has not got to its target yet.
    int yazar = -1;
    EXPECT_TRUE(kosul_bekle([&] {
        yazar = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return yazar >= 0;
    })) << "görüntüleyici görünen adı okumadı";
    kill(*cocuk, SIGKILL);
    if (yazar >= 0) close(yazar);
    EXPECT_TRUE(kosul_bekle([&] { return !izleyici.yasiyor(); })) << "görüntüleyici bitmedi";

    EXPECT_EQ(pencereyi_kapat(), 0) << gunluk();
    surec_kalmadi();
}

}  // namespace
}  // namespace movra_connect::arayuz
