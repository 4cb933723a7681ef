// etiket: goruntuleyici
// maliyet: 53
// The viewer command: its command line, its reconnect rules, and the whole
// viewer process against a real `movra-connect host` process over loopback
// QUIC, on an Xvfb display of the test's own, driven through XTest.
#include "baglan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cekirdek/dosya.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum_el.h"
#include "gecici_klasor.h"
#include "goruntuleyici/arac_cubugu.h"
#include "goruntuleyici/dosya_paneli.h"
#include "goruntuleyici/goruntuleyici.h"
#include "host.h"
#include "host_destek.h"
#include "xvfb.h"

// Last: Xlib's macros (None, Bool, …) clash with names in the headers above.
#include "x11_ekran.h"

namespace {

using namespace movra_connect;
using namespace std::chrono_literals;
using host_destek::bol_sure;
using host_destek::kosul_bekle;
namespace fs = std::filesystem;

// ---- Command line ----

TEST(BaglanGirdisi, HedefVeSifre) {
    struct Ornek {
        Argumanlar argumanlar;
        std::string stdin_metni;
        std::string hedef;
        std::string sifre;
        std::string hata;
    };
    const Ornek ornekler[] = {
        {{"baglan"}, "", "", "", std::string(baglan_kullanimi)},
        {{"baglan", "123456789"}, "x\n", "", "", "--sifre gerekli"},
        {{"baglan", "123456789", "--sifre"}, "", "", "", "--sifre gerekli"},
        {{"baglan", "--sifre", "gizli"}, "", "--sifre", "gizli", ""},
        {{"baglan", "1.2.3.4", "--sifre", "a b"}, "", "1.2.3.4", "a b", ""},
        {{"baglan", "h", "--sifre", "argv", "--sifre-stdin"},
         "  girilen \t\nikinci\n",
         "h",
         "girilen",
         ""},
        // An empty password never leaves this computer.
        {{"baglan", "h", "--sifre-stdin"}, "", "", "", std::string(bos_sifre_metni)},
        {{"baglan", "h", "--sifre-stdin"}, " \t\n", "", "", std::string(bos_sifre_metni)},
        {{"baglan", "h", "--sifre-stdin"}, "sonsuz", "h", "sonsuz", ""},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.argumanlar.size() > 1 ? o.argumanlar[1] : "-");
        std::istringstream girdi(o.stdin_metni);
        try {
            BaglanGirdisi g = baglan_girdisi(o.argumanlar, girdi);
            EXPECT_EQ(o.hata, "");
            EXPECT_EQ(g.hedef, o.hedef);
            EXPECT_EQ(g.sifre, o.sifre);
        } catch (const cekirdek::Hata& h) {
            EXPECT_EQ(h.what(), o.hata);
        }
    }
}

// ---- Reconnect rules ----

TEST(YenidenBaglanma, KopmaIzinVeSinirlar) {
    const YenidenBaglanmaSureleri s;
    const char* kopma =
        "Bağlantı koptu (Windows oturumu değişiyor olabilir); yeniden "
        "bağlanılıyor…";
    // Texts as plain pointers (nullptr: none), so the table stays trivial.
    struct Ornek {
        const char* ad;
        bool yetki, karsi_geldi, izin;
        const char* hata;
        std::optional<std::chrono::milliseconds> bekle;
        const char* bildirim;
        const char* metin;
    };
    const Ornek ilk_deneme[] = {
        {"beklenmeyen kopma, izinli", false, true, true, "bağlantı kapandı", s.ilk, kopma, ""},
        {"izin yok", false, true, false, "bağlantı kapandı", {}, nullptr, "bağlantı kapandı"},
        {"kesildi",
         false,
         true,
         true,
         "Bağlantı karşı taraftan kesildi",
         {},
         nullptr,
         "Bağlantı karşı taraftan kesildi"},
        {"mesgul", false, true, true, "mesgul", {}, nullptr, "mesgul"},
        {"karşı taraf gelmeden", false, false, true, "şifre yanlış", {}, nullptr, "şifre yanlış"},
        {"hatasız son", false, true, true, nullptr, {}, nullptr, "kapatıldı"},
        {"yönetici, kesildi bile", true, true, false, "kesildi", s.yonetici,
         "Yönetici yetkisiyle yeniden bağlanılıyor…", ""},
    };
    for (const auto& o : ilk_deneme) {
        SCOPED_TRACE(o.ad);
        YenidenBaglanma d;
        DenemeSonu son{o.yetki, o.karsi_geldi, o.izin, std::nullopt};
        if (o.hata) son.hata = o.hata;
        SonrakiAdim a = oturumdan_sonra(d, son);
        EXPECT_EQ(a.bekle, o.bekle);
        EXPECT_EQ(a.bildirim.value_or("-"), o.bildirim ? o.bildirim : "-");
        EXPECT_EQ(a.son_metin, o.metin);
        EXPECT_EQ(d.suruyor, o.bekle.has_value());
    }

    // After a loss: eight attempts in all, each without a peer, then the end.
    YenidenBaglanma d;
    ASSERT_EQ(oturumdan_sonra(d, {false, true, true, "bağlantı kapandı"}).bekle, s.ilk);
    const DenemeSonu basarisiz{false, false, true, "yeniden bağlanılamadı"};
    int deneme = 1;
    for (;; ++deneme) {
        SonrakiAdim a = oturumdan_sonra(d, basarisiz);
        if (!a.bekle) {
            EXPECT_EQ(a.son_metin, "yeniden bağlanılamadı");
            break;
        }
        EXPECT_EQ(*a.bekle, s.sonraki);
        EXPECT_FALSE(a.bildirim);
        ASSERT_LT(deneme, 20);
    }
    EXPECT_EQ(deneme, 8);

    // A password refusal while reconnecting (the host renewed its password,
    // or is locked) ends the reconnect at once with the reason: another try
    // would only spend the host's attempt limiter. Also after an elevation.
    for (const std::string& ret : {std::string("Şifre yanlış"), std::string("şifre yanlış"),
                                   cekirdek::oturum::kilit_metni(std::chrono::minutes(10))}) {
        SCOPED_TRACE(ret);
        for (bool yetki : {false, true}) {
            YenidenBaglanma y;
            const DenemeSonu kopus{yetki, true, true, "bağlantı kapandı"};
            ASSERT_TRUE(oturumdan_sonra(y, kopus).bekle);
            SonrakiAdim a = oturumdan_sonra(y, {false, false, true, ret});
            EXPECT_FALSE(a.bekle);
            EXPECT_EQ(a.son_metin, "yeniden bağlanılamadı: " + ret +
                                       " (bilgisayarın şifresi değişmiş olabilir; yeni şifreyle "
                                       "bağlanın)");
        }
    }

    // Failed resolutions while reconnecting count the same way and end with
    // the resolution's own text; outside a reconnect they end at once.
    YenidenBaglanma r{true, 7};
    EXPECT_EQ(cozum_hatasindan_sonra(r, "sunucu yanıt vermedi").bekle, s.sonraki);
    SonrakiAdim son = cozum_hatasindan_sonra(r, "sunucu yanıt vermedi");
    EXPECT_FALSE(son.bekle);
    EXPECT_EQ(son.son_metin, "sunucu yanıt vermedi");
    YenidenBaglanma bos;
    EXPECT_EQ(cozum_hatasindan_sonra(bos, "x bulunamadı").son_metin, "x bulunamadı");

    // A successful reconnect followed by another loss starts a new round.
    YenidenBaglanma tekrar{false, 0};
    EXPECT_EQ(oturumdan_sonra(tekrar, {false, true, true, "bağlantı kapandı"}).bildirim, kopma);
}

// Runs an X tool on `ekran` and returns its standard output (trimmed);
// nothing when it fails.
std::optional<std::string> x_araci(const std::string& ekran, const std::string& komut) {
    FILE* f = ::popen(("DISPLAY=" + ekran + " " + komut + " 2>/dev/null").c_str(), "r");
    if (!f) return std::nullopt;
    std::string cikti;
    char tampon[256];
    while (std::fgets(tampon, sizeof tampon, f)) cikti += tampon;
    if (::pclose(f) != 0) return std::nullopt;
    while (!cikti.empty() && std::isspace(static_cast<unsigned char>(cikti.back())))
        cikti.pop_back();
    return cikti;
}

// The viewer window: the first visible window whose name begins with
// "Movra Zoredez", and its place on the screen.
struct Pencere {
    unsigned long id = 0;
    int x = 0, y = 0, genislik = 0, yukseklik = 0;
};

std::optional<Pencere> pencere_bul(const std::string& ekran) {
    std::optional<Pencere> p;
    kosul_bekle([&] {
        auto c = x_araci(ekran, "xdotool search --onlyvisible --name '^Movra Zoredez'");
        if (!c || c->empty()) return false;
        Pencere bulunan;
        bulunan.id = std::stoul(c->substr(0, c->find('\n')));
        auto g = x_araci(ekran, "xdotool getwindowgeometry --shell " + std::to_string(bulunan.id));
        if (!g) return false;
        std::istringstream satirlar(*g);
        for (std::string s; std::getline(satirlar, s);) {
            const auto esit = s.find('=');
            if (esit == std::string::npos) continue;
            const std::string ad = s.substr(0, esit);
            const int deger = std::stoi(s.substr(esit + 1));
            if (ad == "X") bulunan.x = deger;
            if (ad == "Y") bulunan.y = deger;
            if (ad == "WIDTH") bulunan.genislik = deger;
            if (ad == "HEIGHT") bulunan.yukseklik = deger;
        }
        p = bulunan;
        return bulunan.genislik > 0;
    });
    return p;
}

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
void kapat_iste(const std::string& ekran, unsigned long pencere) {
    Display* d = XOpenDisplay(ekran.c_str());
    ASSERT_NE(d, nullptr);
    movra_connect::sinama::kapatma_istegi(d, pencere);
    XSync(d, False);
    XCloseDisplay(d);
}

// A binary PPM ("P6 W H 255") as 0x00RRGGBB pixels; nothing until the file
// is complete.
std::optional<host_destek::Resim> ppm_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::string tur;
    uint32_t w = 0, h = 0, en = 0;
    if (!(f >> tur >> w >> h >> en) || tur != "P6" || en != 255) return std::nullopt;
    f.get();
    std::vector<uint8_t> veri(std::size_t(w) * h * 3);
    if (!f.read(reinterpret_cast<char*>(veri.data()), static_cast<std::streamsize>(veri.size())))
        return std::nullopt;
    host_destek::Resim r;
    r.genislik = w;
    r.yukseklik = h;
    r.pikseller.resize(std::size_t(w) * h);
    for (std::size_t i = 0; i < r.pikseller.size(); ++i)
        r.pikseller[i] =
            uint32_t(veri[3 * i]) << 16 | uint32_t(veri[3 * i + 1]) << 8 | veri[3 * i + 2];
    return r;
}

// How much of the picture area of a viewer screenshot shows the host's
// synthetic source: red 90, blue rising from left to right, green from top
// to bottom (the moving white square is left out). The share of sample
// points within `sinir` per channel.
double sentetik_uyumu(const host_destek::Resim& r, int sinir) {
    const auto y = goruntuleyici::yerlesim(
        r.genislik, r.yukseklik, 1.0, false,
        std::pair<uint32_t, uint32_t>{host::sentetik_genislik, host::sentetik_yukseklik});
    if (!y.resim_alani) return 0;
    const auto& a = *y.resim_alani;
    int uyan = 0, toplam = 0;
    for (int i = 1; i < 20; ++i)
        for (int j = 1; j < 20; ++j) {
            const double fx = i / 20.0, fy = j / 20.0;
            const auto px = static_cast<uint32_t>(a.x + fx * a.w);
            const auto py = static_cast<uint32_t>(a.y + fy * a.h);
            const uint32_t p = r.piksel(px, py);
            const int R = p >> 16 & 0xFF, G = p >> 8 & 0xFF, B = p & 0xFF;
            if (R > 200 && G > 200 && B > 200) continue;  // the square
            ++toplam;
            uyan += std::abs(R - 90) <= sinir && std::abs(G - int(fy * 255)) <= sinir &&
                    std::abs(B - int(fx * 255)) <= sinir;
        }
    return toplam ? double(uyan) / toplam : 0;
}

// One host and its data folder; restartable on the same port.
struct HostOrtami {
    GeciciKlasor ev{"baglan-host"};
    std::unique_ptr<host_destek::Surec> surec;
    host_destek::Afis afis;

    void baslat(std::vector<std::string> ek = {}, uint16_t port = 0) {
        Argumanlar a{"host",         "--sentetik", "--sinama",
                     "--sunucu-yok", "--port",     std::to_string(port)};
        a.insert(a.end(), ek.begin(), ek.end());
        surec = std::make_unique<host_destek::Surec>(a, ev.yol());
        afis = host_destek::afis_oku(*surec);
    }
};

constexpr const char* kalici_sifre = "kalici-sifre-123";

class BaglanUcu : public ::testing::Test {
  protected:
    void SetUp() override {
        host_destek::Surec kayit({"host", "--kalici-sifre-belirle", kalici_sifre}, host_.ev.yol());
        ASSERT_EQ(kayit.bitmesini_bekle(), 0) << kayit.hata_metni();
        ASSERT_EQ(::mkdir((izleyen_ev_.yol() / "calisma").c_str(), 0700), 0);
    }

    std::unique_ptr<host_destek::Surec> izleyen(const std::string& hedef,
                                                std::vector<std::string> ek_ortam = {}) {
        std::vector<std::string> ortam{
            "XDG_RUNTIME_DIR=" + (izleyen_ev_.yol() / "calisma").string(),
            "DISPLAY=" + x_.ad(),
            "MOVRA_EKRAN_KAYDET=" + ppm_.string(),
            "MOVRA_EKRAN_KAYDET_KARE=10",
            "MOVRA_YEREL_YOK=1",
            // No session bus: the keychain is unavailable at once
            // instead of being launched on the test's display.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
        };
        ortam.insert(ortam.end(), ek_ortam.begin(), ek_ortam.end());
        return std::make_unique<host_destek::Surec>(
            Argumanlar{"baglan", hedef, "--sifre-stdin", "--sunucu-yok"}, izleyen_ev_.yol(),
            std::move(ortam), std::vector<std::string>{}, std::string("  ") + kalici_sifre + " \n");
    }

    // Waits for "@baglandi", "@kalici" and "@yol" from index `bas` on and
    // checks them; the index after "@yol".
    std::size_t baglandi_bekle(host_destek::Surec& c, std::size_t bas = 0) {
        auto yol = c.satir_yeri("@yol IP ile doğrudan", bas);
        EXPECT_TRUE(yol) << c.hata_metni();
        if (!yol || *yol < bas + 2) return bas;
        auto satirlar = c.satirlar();
        std::string numara = host_.afis.numara;
        std::erase(numara, ' ');
        EXPECT_EQ(satirlar[*yol - 1], "@kalici");
        EXPECT_TRUE(satirlar[*yol - 2].starts_with("@baglandi " + numara + " "))
            << satirlar[*yol - 2];
        return *yol + 1;
    }

    platform::sinama::XvfbSunucusu x_{1600, 1000};
    HostOrtami host_;
    GeciciKlasor izleyen_ev_{"baglan-izleyen"};
    fs::path ppm_ = izleyen_ev_.yol() / "ekran.ppm";
};

bool girdi_var(host_destek::Surec& h, const std::string& metin) {
    return h
        .satir_bekle([&](const std::string& s) { return s.find("[sınama] girdi: " + metin) == 0; })
        .has_value();
}

TEST_F(BaglanUcu, ResimGirdiSatirlarVeKapanis) {
    host_.baslat();
    auto c = izleyen("127.0.0.1:" + std::to_string(host_.afis.port));
    baglandi_bekle(*c);
    ASSERT_TRUE(
        host_.surec->satir_bekle([](const std::string& s) { return s.starts_with("Bağlandı: "); }));

    // The window's picture is the host's synthetic screen.
    std::optional<host_destek::Resim> ekran;
    ASSERT_TRUE(kosul_bekle([&] { return (ekran = ppm_oku(ppm_)).has_value(); }))
        << c->hata_metni();
    EXPECT_GE(sentetik_uyumu(*ekran, 40), 0.9);

    // XTest input in the window reaches the host as input events.
    auto p = pencere_bul(x_.ad());
    ASSERT_TRUE(p);
    const std::string id = std::to_string(p->id);
    const std::string ic =
        std::to_string(p->genislik / 2) + " " + std::to_string(p->yukseklik * 2 / 3);
    ASSERT_TRUE(x_araci(x_.ad(), "xdotool mousemove --window " + id + " " + ic + " click 1"));
    EXPECT_TRUE(girdi_var(*host_.surec, "FareTus { tus: 0, basili: true }"));
    EXPECT_TRUE(girdi_var(*host_.surec, "FareTus { tus: 0, basili: false }"));
    ASSERT_TRUE(x_araci(x_.ad(), "xdotool click 4"));
    EXPECT_TRUE(girdi_var(*host_.surec, "Teker { dx: 0, dy: 120 }"));
    ASSERT_TRUE(x_araci(x_.ad(), "xdotool key a"));
    EXPECT_TRUE(girdi_var(*host_.surec, "Tus { scancode: 30, genis: false, basili: true }"));
    EXPECT_TRUE(girdi_var(*host_.surec, "Tus { scancode: 30, genis: false, basili: false }"));

    // Closing the window tells the host, which ends the session normally.
    const std::size_t onceki = host_.surec->satirlar().size();
    kapat_iste(x_.ad(), p->id);
    EXPECT_EQ(c->bitmesini_bekle(), 0) << c->hata_metni();
    c->akislarin_sonu();
    EXPECT_TRUE(host_.surec->satir_bekle("Bağlantı bitti", onceki)) << host_.surec->hata_metni();
    // A session that ended on the viewer's closing message leaves no error
    // line (a lost connection would, after the idle time-out).
    EXPECT_EQ(host_.surec->hata_metni().find("oturum bitti:"), std::string::npos)
        << host_.surec->hata_metni();
    EXPECT_EQ(c->hata_metni().find("Hata:"), std::string::npos) << c->hata_metni();
}

// ---- Files both ways, through the file panel ----

// A file of `boyut` random bytes; its SHA-256.
std::string rastgele_dosya(const fs::path& yol, std::size_t boyut, uint32_t tohum) {
    std::mt19937 uretec(tohum);
    std::vector<uint8_t> veri(boyut);
    for (auto& b : veri) b = static_cast<uint8_t>(uretec());
    std::ofstream(yol, std::ios::binary)
        .write(reinterpret_cast<const char*>(veri.data()), static_cast<std::streamsize>(boyut));
    cekirdek::dosya::Sha256 h;
    h.ekle(veri);
    return cekirdek::dosya::onaltilik(h.bitir());
}

// The file's SHA-256; empty when it cannot be read.
std::string ozet(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> veri{std::istreambuf_iterator<char>(f), {}};
    cekirdek::dosya::Sha256 h;
    h.ekle(veri);
    return cekirdek::dosya::onaltilik(h.bitir());
}

// Reads pixels of the viewer's window on the test's display. X errors on
// this connection (the window gone between two reads) make a read fail
// instead of ending the test through Xlib's default handler.
class EkranOkuyucu {
  public:
    explicit EkranOkuyucu(const std::string& ekran) : d_(XOpenDisplay(ekran.c_str())) {
        onceki_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~EkranOkuyucu() {
        XSetErrorHandler(onceki_);
        if (d_) XCloseDisplay(d_);
    }
    EkranOkuyucu(const EkranOkuyucu&) = delete;
    EkranOkuyucu& operator=(const EkranOkuyucu&) = delete;

    std::optional<uint32_t> piksel(unsigned long pencere, int x, int y) {
        if (!d_) return std::nullopt;
        XImage* r = XGetImage(d_, pencere, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!r) return std::nullopt;
        const uint32_t p = static_cast<uint32_t>(XGetPixel(r, 0, 0)) & 0xFFFFFF;
        XDestroyImage(r);
        return p;
    }
    // Waits until the pixel at (x, y) has the colour.
    bool renk_bekle(unsigned long pencere, int x, int y, uint32_t renk) {
        return kosul_bekle([&] { return piksel(pencere, x, y) == renk; });
    }
    // Writes the whole screen as a PPM file, to see what a failed wait saw;
    // returns the path, or an empty one when the screen cannot be read.
    fs::path kaydet(const std::string& ad) {
        if (!d_) return {};
        auto r = sinama::ekran(d_);
        if (!r) return {};
        const fs::path yol = fs::absolute(ad + ".ppm");
        std::ofstream f(yol, std::ios::binary);
        f << "P6\n" << r->genislik << ' ' << r->yukseklik << "\n255\n";
        for (std::size_t i = 0; i < r->pikseller.size(); i += 4)
            f.write(reinterpret_cast<const char*>(&r->pikseller[i]), 3);
        return yol;
    }

  private:
    Display* d_;
    XErrorHandler onceki_ = nullptr;
};

// A left click at (x, y) of the window, then a pause for the window to
// take it: two clicks on one row closer than the double-click time open it.
void tikla(const std::string& ekran, const Pencere& p, double x, double y, int kez = 1) {
    const std::string komut = "xdotool mousemove --window " + std::to_string(p.id) + " " +
                              std::to_string(static_cast<int>(x)) + " " +
                              std::to_string(static_cast<int>(y)) + " click --repeat " +
                              std::to_string(kez) + " --delay 80 1";
    ASSERT_TRUE(x_araci(ekran, komut)) << komut;
}

// A panel drawn at the window's size in the state the viewer's panel is in,
// so that its buttons and rows are where the viewer draws them (scale 1, the
// toolbar band 40 points high).
dosya_paneli::Panel panel_ikizi(const Pencere& p, const std::string& yol,
                                std::vector<cekirdek::dosya::DizinOgesi> ogeler,
                                std::set<std::size_t> secili = {}) {
    dosya_paneli::Panel ikiz;
    ikiz.acik = true;
    ikiz.yol = yol;
    ikiz.ogeler = std::move(ogeler);
    ikiz.secili = std::move(secili);
    std::vector<uint32_t> t(std::size_t(p.genislik) * p.yukseklik);
    arac_cubugu::Tuval tuval(t, p.genislik, p.yukseklik);
    ikiz.ciz(arac_cubugu::arac_cubugu_yuksekligi, 1, tuval, *arac_cubugu::yazi_yukle_onbellek());
    return ikiz;
}

arac_cubugu::Dikdortgen alan(const dosya_paneli::Panel& panel, std::string_view anahtar) {
    for (const auto& a : panel.alanlar)
        if (a.anahtar == anahtar) return a.d;
    ADD_FAILURE() << "panel has no " << anahtar;
    return {};
}

// The middle of row `i` of the panel's list, and the place of its icon.
std::pair<double, double> satir_ortasi(const dosya_paneli::Panel& panel, std::size_t i) {
    return {panel.alan.x + 120, panel.liste_ust + 28.0 * static_cast<double>(i) + 14};
}

// A file on the host's folder comes down into the viewer's download folder,
// and a file picked in the file picker (a stand-in first on PATH that picks
// the prepared file, as a person would in the dialog) goes up into the
// folder the panel shows. Both arrive whole: SHA-256 against the source.
TEST_F(BaglanUcu, DosyalarIkiYondeGecer) {
    const fs::path host_evi = host_.ev.yol();
    const std::string indirilecek_ozeti = rastgele_dosya(host_evi / "indirilecek.bin", 300'000, 1);
    const fs::path kaynak = izleyen_ev_.yol() / "yuklenecek.bin";
    const std::string yuklenecek_ozeti = rastgele_dosya(kaynak, 200'000, 2);
    const fs::path bin = izleyen_ev_.yol() / "bin";
    fs::create_directory(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << kaynak.string() << "'\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* yol_degiskeni = std::getenv("PATH");
    host_.baslat();
    auto c = izleyen("127.0.0.1:" + std::to_string(host_.afis.port),
                     {"PATH=" + bin.string() + ":" + (yol_degiskeni ? yol_degiskeni : "/usr/bin")});
    baglandi_bekle(*c);
    auto p = pencere_bul(x_.ad());
    ASSERT_TRUE(p);
    EkranOkuyucu ekran(x_.ad());

    // "Dosyalar" in the toolbar of a connected session whose host runs as an
    // application (no Ctrl+Alt+Del) without administrator rights.
    arac_cubugu::AracCubugu cubuk("", arac_cubugu::yazi_yukle_onbellek());
    cubuk.dosyalar = true;
    std::vector<uint32_t> t(std::size_t(p->genislik) * p->yukseklik);
    arac_cubugu::Tuval tuval(t, p->genislik, p->yukseklik);
    cubuk.ciz(1, tuval);
    arac_cubugu::Dikdortgen dosyalar;
    for (const auto& [d, r] : cubuk.dugmeler())
        if (d.tur == arac_cubugu::Dugme::Dosyalar) dosyalar = r;
    ASSERT_GT(dosyalar.w, 0);
    ASSERT_TRUE(ekran.renk_bekle(p->id, static_cast<int>(dosyalar.x + 3),
                                 static_cast<int>(dosyalar.y + dosyalar.h / 2),
                                 arac_cubugu::renk::cizgi))
        << "no Dosyalar button";
    tikla(x_.ad(), *p, dosyalar.x + dosyalar.w / 2, dosyalar.y + dosyalar.h / 2);

    // The top level lists "/" and the host's home folder; open the latter.
    const std::vector<cekirdek::dosya::DizinOgesi> ust{{"/", true, 0, 0},
                                                       {host_evi.string(), true, 0, 0}};
    auto ikiz = panel_ikizi(*p, "", ust);
    auto [ev_x, ev_y] = satir_ortasi(ikiz, 1);
    constexpr uint32_t klasor_rengi = 0xE8B04B;
    ASSERT_TRUE(ekran.renk_bekle(p->id, static_cast<int>(ikiz.alan.x + 22), static_cast<int>(ev_y),
                                 klasor_rengi))
        << "top level not listed; the screen: " << ekran.kaydet("dosyalar_ust_duzey")
        << "\nviewer: " << c->hata_metni() << "\nhost: " << host_.surec->hata_metni();
    tikla(x_.ad(), *p, ev_x, ev_y, 2);

    // The home folder as the host lists it.
    auto ev = cekirdek::dosya::listele(host_evi.string());
    std::size_t sira = ev.ogeler.size();
    for (std::size_t i = 0; i < ev.ogeler.size(); ++i)
        if (ev.ogeler[i].ad == "indirilecek.bin") sira = i;
    ASSERT_LT(sira, ev.ogeler.size());
    ikiz = panel_ikizi(*p, host_evi.string(), ev.ogeler);
    auto [dosya_x, dosya_y] = satir_ortasi(ikiz, sira);
    ASSERT_TRUE(ekran.renk_bekle(p->id, static_cast<int>(ikiz.alan.x + 22),
                                 static_cast<int>(dosya_y), arac_cubugu::renk::ikincil))
        << "home folder not listed";

    // Download: select the file, then "İndir (1)".
    tikla(x_.ad(), *p, dosya_x, dosya_y);
    ikiz = panel_ikizi(*p, host_evi.string(), ev.ogeler, {sira});
    const auto indir = alan(ikiz, "indir");
    ASSERT_TRUE(ekran.renk_bekle(p->id, static_cast<int>(indir.x + 3),
                                 static_cast<int>(indir.y + indir.h / 2), arac_cubugu::renk::vurgu))
        << "file not selected";
    tikla(x_.ad(), *p, indir.x + indir.w / 2, indir.y + indir.h / 2);
    const fs::path inen = izleyen_ev_.yol() / "Downloads" / "Movra Zoredez" / "indirilecek.bin";
    EXPECT_TRUE(kosul_bekle([&] { return ozet(inen) == indirilecek_ozeti; })) << c->hata_metni();

    // Upload: "Yükle…" runs the picker, whose pick goes into the shown folder.
    const auto yukle = alan(ikiz, "yukle");
    tikla(x_.ad(), *p, yukle.x + yukle.w / 2, yukle.y + yukle.h / 2);
    EXPECT_TRUE(kosul_bekle([&] { return ozet(host_evi / "yuklenecek.bin") == yuklenecek_ozeti; }))
        << c->hata_metni() << host_.surec->hata_metni();

    kapat_iste(x_.ad(), p->id);
    EXPECT_EQ(c->bitmesini_bekle(), 0) << c->hata_metni();
}

// The host is killed, so the viewer learns of the loss only at the QUIC
// idle time-out (15 s); each half takes about that long.
TEST_F(BaglanUcu, HizmetKipindeYenidenBaglanirDegilseBiter) {
    // Service mode: the host goes away and comes back on the same port.
    host_.baslat({"--hizmet"});
    const uint16_t port = host_.afis.port;
    auto c = izleyen("127.0.0.1:" + std::to_string(port));
    std::size_t sonraki = baglandi_bekle(*c);
    // The service flag comes after the acceptance that "@yol" reports; the
    // pictures come after the flag. A host gone before the flag arrived is
    // rightly not waited for.
    ASSERT_TRUE(kosul_bekle([&] { return ppm_oku(ppm_).has_value(); })) << c->hata_metni();
    host_.surec.reset();
    host_.baslat({"--hizmet"}, port);
    ASSERT_EQ(host_.afis.port, port);
    sonraki = baglandi_bekle(*c, sonraki);
    EXPECT_TRUE(
        host_.surec->satir_bekle([](const std::string& s) { return s.starts_with("Bağlandı: "); }));
    auto p = pencere_bul(x_.ad());
    ASSERT_TRUE(p);
    kapat_iste(x_.ad(), p->id);
    EXPECT_EQ(c->bitmesini_bekle(), 0) << c->hata_metni();

    // Without service mode the loss ends the viewer with its text, even with
    // the host back.
    host_.surec.reset();
    host_.baslat({}, port);
    auto d = izleyen("127.0.0.1:" + std::to_string(port));
    sonraki = baglandi_bekle(*d);
    host_.surec.reset();
    host_.baslat({}, port);
    EXPECT_EQ(d->bitmesini_bekle(), 0) << d->hata_metni();
    d->akislarin_sonu();
    EXPECT_NE(d->hata_metni().find("Bağlantı bitti: bağlantı kapandı"), std::string::npos)
        << d->hata_metni();
    for (std::size_t i = sonraki; i < d->satirlar().size(); ++i)
        EXPECT_FALSE(d->satirlar()[i].starts_with("@baglandi")) << d->satirlar()[i];
}

TEST_F(BaglanUcu, CozulemeyenHedefPencereAcikkenBiter) {
    auto c = izleyen("yok.invalid");
    EXPECT_EQ(c->bitmesini_bekle(), 0) << c->hata_metni();
    c->akislarin_sonu();
    EXPECT_NE(c->hata_metni().find(
                  "Bağlantı bitti: yok.invalid bulunamadı: 9 haneli numara, IP ya da adres yazın"),
              std::string::npos)
        << c->hata_metni();
}

}  // namespace
