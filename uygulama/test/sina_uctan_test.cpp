// etiket: e2e
// The scripted test command end to end: a real headless host process on
// loopback (synthetic screen, printing input applier) and `movra-connect
// sina` as a second process, each in a fresh home.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "sina.h"
#include "sistem.h"

namespace {

using namespace host_destek;
using movra_connect::Argumanlar;
namespace mesaj = cekirdek::mesaj;

class SinaUctan : public ::testing::Test {
  protected:
    std::unique_ptr<Surec> host(std::vector<std::string> ek = {}) {
        std::vector<std::string> a{"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"};
        a.insert(a.end(), ek.begin(), ek.end());
        return std::make_unique<Surec>(a, host_ev_.yol());
    }
    struct Sonuc {
        int durum;
        std::vector<std::string> satirlar;
        std::string hata;
    };
    Sonuc sina(std::vector<std::string> argumanlar) {
        // No signalling server: right after the target, so that a flag
        // left last by a case stays last.
        if (!argumanlar.empty()) argumanlar.insert(argumanlar.begin() + 1, "--sunucu-yok");
        argumanlar.insert(argumanlar.begin(), "sina");
        Surec s(argumanlar, sina_ev_.yol());
        s.akislarin_sonu();
        const int durum = s.bitmesini_bekle().value_or(-1);
        return {durum, s.satirlar(), s.hata_metni()};
    }
    std::filesystem::path cikti() { return sina_ev_.yol() / "son.ppm"; }

    GeciciKlasor host_ev_{"movra-sina-host"};
    GeciciKlasor sina_ev_{"movra-sina"};
};

// The host's input lines that a script should produce, in order: the
// script's own events as the printing applier writes them, pointer moves
// left out (the host does not print them).
std::vector<std::string> beklenen_girdiler(std::optional<std::string> betik,
                                           const Argumanlar& argumanlar) {
    asio::io_context io;
    auto [gonder, al] = cekirdek::kanal::yeni<mesaj::Girdi>();
    movra_connect::sina::Bekle bekle = [](movra_connect::sina::Sure) -> asio::awaitable<void> {
        co_return;
    };
    auto f =
        asio::co_spawn(io, movra_connect::sina::betik_calistir(betik, argumanlar, gonder, bekle),
                       asio::use_future);
    io.run();
    f.get();
    std::vector<std::string> satirlar;
    while (auto g = al.dene_al())
        if (!std::holds_alternative<mesaj::FareKonum>(*g))
            satirlar.push_back("[sınama] girdi: " + mesaj::metin(*g));
    return satirlar;
}

std::vector<std::string> host_girdileri(Surec& h) {
    std::vector<std::string> g;
    for (const auto& s : h.satirlar())
        if (s.starts_with("[sınama] girdi: ")) g.push_back(s);
    return g;
}

// The command's failure line on standard error (other lines, such as a
// keychain warning, may come before it).
bool hata_satiri_var(const std::string& hata, const std::string& bas) {
    return hata.starts_with(bas) || hata.find("\n" + bas) != std::string::npos;
}

bool satir_var(const std::vector<std::string>& satirlar, const std::string& aranan) {
    return std::find(satirlar.begin(), satirlar.end(), aranan) != satirlar.end();
}

// The synthetic screen is a gradient (red 90, green by row, blue by column)
// with a white square moving over it; the file must show that picture,
// whatever scale the session chose.
void sentetik_resim_mi(const std::filesystem::path& yol, std::size_t en_az_genislik) {
    std::ifstream d(yol, std::ios::binary);
    std::string magic;
    std::size_t w = 0, h = 0, azami = 0;
    d >> magic >> w >> h >> azami;
    d.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(azami, 255u);
    ASSERT_GE(w, en_az_genislik);
    ASSERT_GT(h, 0u);
    std::string veri{std::istreambuf_iterator<char>(d), {}};
    ASSERT_EQ(veri.size(), w * h * 3);
    std::size_t uyan = 0, beyaz = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(veri.data() + (y * w + x) * 3);
            const int r = p[0], g = p[1], b = p[2];
            const int eg = static_cast<int>(y * 255 / h), eb = static_cast<int>(x * 255 / w);
            if (std::abs(r - 90) <= 12 && std::abs(g - eg) <= 12 && std::abs(b - eb) <= 12)
                ++uyan;
            else if (r >= 235 && g >= 235 && b >= 235)
                ++beyaz;
        }
    // The square covers about 1/36 of the screen; edges may blur.
    EXPECT_GE(uyan + beyaz, w * h * 95 / 100) << uyan << " gradyan, " << beyaz << " beyaz";
    EXPECT_GT(beyaz, w * h / 100);
}

struct BetikDurumu {
    const char* ad;
    std::vector<std::string> ek;
};

class SinaBetikleri : public SinaUctan, public ::testing::WithParamInterface<BetikDurumu> {};

TEST_P(SinaBetikleri, GirdilerSirayla_SonKareSentetikResim) {
    const auto& d = GetParam();
    auto h = host();
    const Afis afis = afis_oku(*h);
    std::vector<std::string> a{"127.0.0.1:" + std::to_string(afis.port), "--sifre", afis.sifre,
                               "--cikti", cikti().string()};
    std::optional<std::string> betik;
    if (*d.ad) {
        betik = d.ad;
        a.insert(a.end(), {"--betik", d.ad});
    }
    a.insert(a.end(), d.ek.begin(), d.ek.end());
    const auto s = sina(a);
    ASSERT_EQ(s.durum, 0) << s.hata;
    ASSERT_FALSE(s.satirlar.empty());
    EXPECT_TRUE(s.satirlar.front().starts_with("Bağlandı: ")) << s.satirlar.front();
    EXPECT_TRUE(s.satirlar.front().ends_with(" (klavye düzeni bilinmiyor, yönetici: false)"));
    EXPECT_TRUE(satir_var(s.satirlar, "Karşı taraf uygulama olarak çalışıyor"));
    EXPECT_TRUE(satir_var(s.satirlar, "Monitörler:  (görüntülenen 1)"));
    const auto kare = std::find_if(s.satirlar.begin(), s.satirlar.end(), [](const auto& l) {
        return l.starts_with("Son kare kaydedildi: ");
    });
    ASSERT_NE(kare, s.satirlar.end());
    EXPECT_TRUE(kare->starts_with("Son kare kaydedildi: " + cikti().string() + " ("));
    sentetik_resim_mi(cikti(), 320);

    ASSERT_TRUE(h->satir_bekle("Bağlantı bitti"));
    Argumanlar argumanlar{"sina", "x"};
    argumanlar.insert(argumanlar.end(), d.ek.begin(), d.ek.end());
    auto beklenen = beklenen_girdiler(betik, argumanlar);
    if (betik == "calistir") {  // Escape after the frame
        beklenen.push_back("[sınama] girdi: Tus { scancode: 1, genis: false, basili: true }");
        beklenen.push_back("[sınama] girdi: Tus { scancode: 1, genis: false, basili: false }");
    }
    EXPECT_EQ(host_girdileri(*h), beklenen);
}

INSTANTIATE_TEST_SUITE_P(Betikler, SinaBetikleri,
                         ::testing::Values(BetikDurumu{"", {"--ekran", "1"}},
                                           BetikDurumu{"calistir", {}},
                                           BetikDurumu{"yok", {"--ctrl-alt-del"}},
                                           BetikDurumu{"hiz", {"--tikla", "0.5,0.5"}}),
                         [](const auto& i) {
                             return std::string(*i.param.ad ? i.param.ad : "varsayilan");
                         });

TEST_F(SinaUctan, Hatalar) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const std::string adres = "127.0.0.1:" + std::to_string(afis.port);
    struct Durum {
        std::vector<std::string> argumanlar;
        std::string hata_basi;
    };
    const Durum durumlar[] = {
        {{}, "Hata: hedef gerekli"},
        {{adres}, "Hata: --sifre gerekli"},
        {{adres, "--sifre"}, "Hata: --sifre gerekli"},
        {{adres, "--sifre", afis.sifre + "x"}, "Hata: bağlanılamadı: "},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.hata_basi);
        const auto s = sina(d.argumanlar);
        EXPECT_EQ(s.durum, 1);
        EXPECT_TRUE(hata_satiri_var(s.hata, d.hata_basi)) << s.hata;
        EXPECT_FALSE(std::filesystem::exists(cikti()));
    }
}

// A host busy with one viewer turns the next away; the command says so.
TEST_F(SinaUctan, MesgulHost) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const std::string adres = "127.0.0.1:" + std::to_string(afis.port);
    std::vector<std::string> ilk{
        "sina",        adres, "--sifre", afis.sifre,
        "--betik",     "yok", "--cikti", (sina_ev_.yol() / "ilk.ppm").string(),
        "--sunucu-yok"};
    Surec birinci(ilk, sina_ev_.yol());
    ASSERT_TRUE(h->satir_bekle([](const std::string& s) { return s.starts_with("Bağlandı: "); }));
    const auto s = sina({adres, "--sifre", afis.sifre});
    EXPECT_EQ(s.durum, 1);
    EXPECT_TRUE(hata_satiri_var(s.hata, "Hata: bağlanılamadı: ")) << s.hata;
    EXPECT_EQ(birinci.bitmesini_bekle(), 0) << birinci.hata_metni();
}

// Nothing answers on the port: the command ends with the session's own
// reason (the transport's time-out), not a guess about the host.
TEST_F(SinaUctan, KapaliPort) {
    const auto s = sina({"127.0.0.1:9", "--sifre", "abc234"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_TRUE(hata_satiri_var(s.hata, "Hata: bağlanılamadı: bağlantı zaman aşımına uğradı"))
        << s.hata;
}

// The password from standard input, as the viewer child takes it: the
// session logs in with it and the command runs its script to the end.
TEST_F(SinaUctan, SifreStandartGirdiden) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const std::string adres = "127.0.0.1:" + std::to_string(afis.port);
    Surec s({"sina", adres, "--sunucu-yok", "--sifre-stdin", "--betik", "yok", "--cikti",
             cikti().string()},
            sina_ev_.yol(), {}, {}, "  " + afis.sifre + "\n");
    EXPECT_EQ(s.bitmesini_bekle(), 0) << s.hata_metni();
    EXPECT_TRUE(std::filesystem::exists(cikti()));
}

// The administrator request: this host cannot restart itself with raised
// rights, so its answer is a refusal, which the command prints and accepts.
TEST_F(SinaUctan, YetkiIstegiReddi) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const auto s = sina({"127.0.0.1:" + std::to_string(afis.port), "--sifre", afis.sifre, "--betik",
                         "yetki", "--ekran", "1", "--cikti", cikti().string()});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_TRUE(satir_var(
        s.satirlar, "Yönetici yetkisi istendi; destek alan bilgisayarda UAC onayı bekleniyor…"));
    const auto yanit = std::find_if(s.satirlar.begin(), s.satirlar.end(),
                                    [](const auto& l) { return l.starts_with("Yanıt: olmadı: "); });
    EXPECT_NE(yanit, s.satirlar.end());
    EXPECT_FALSE(std::filesystem::exists(cikti()));
}

// A host inside the test that may raise itself: it approves the
// administrator request and reports the raise. The test then stops it and
// starts the real host in service mode on the same port, as the raised host
// comes back. Its password is the permanent one given.
class OnaylayanHost {
  public:
    explicit OnaylayanHost(const std::string& kalici_sifre) {
        namespace oturum = cekirdek::oturum;
        oturum::HostAyari ayar;
        ayar.kimlik = cekirdek::kimlik::Kimlik::yeni();
        ayar.ad = "onaylayan";
        ayar.kalici_sifre->deger = kalici_sifre;
        ayar.yetki_iste = [] { return std::optional<std::string>(); };
        auto [g, a] = cekirdek::kanal::yeni<oturum::HostOlayi>();
        ayar.olaylar = std::move(g);
        olaylar_.emplace(std::move(a));
        sunucu_ = oturum::HostSunucusu::yeni(
            std::move(ayar), std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 64, 64),
            std::make_unique<Girdisiz>(), oturum::host_oturumu_calistirici());
        uc_ = quic::Uc::bagla(io_->get_executor(), {asio::ip::address_v4::loopback(), 0},
                              cekirdek::tasima::sunucu_ayari(cekirdek::tasima::oturum_alpn));
        port_ = uc_.yerel_adres().port();
        asio::co_spawn(*io_, oturum::HostSunucusu::dinle(sunucu_, uc_), asio::detached);
        for (int i = 0; i < 2; ++i) iplikler_.emplace_back([this] { io_->run(); });
    }
    ~OnaylayanHost() { durdur(); }
    OnaylayanHost(const OnaylayanHost&) = delete;
    OnaylayanHost& operator=(const OnaylayanHost&) = delete;

    uint16_t port() const { return port_; }

    // Whether the host reported its raise within the generous limit.
    bool yukseltildi() {
        return kosul_bekle([&] {
            while (auto o = olaylar_->dene_al())
                if (std::holds_alternative<cekirdek::oturum::Yukselt>(*o)) return true;
            return false;
        });
    }

    void durdur() {
        if (iplikler_.empty()) return;
        is_.reset();
        io_->stop();
        for (auto& t : iplikler_) t.join();
        iplikler_.clear();
    }

  private:
    struct Girdisiz final : cekirdek::girdi::GirdiUygulayici {
        void uygula(const mesaj::Girdi&) override {}
        void ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>&) override {}
        void ctrl_alt_del() override {}
    };

    std::optional<asio::io_context> io_{std::in_place};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(*io_)};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<cekirdek::oturum::HostSunucusu> sunucu_;
    quic::Uc uc_;
    uint16_t port_ = 0;
    std::optional<cekirdek::kanal::Alici<cekirdek::oturum::HostOlayi>> olaylar_;
};

// The approving host in a process of its own, as the real one: when it has
// raised itself it ends at once, and the system frees its port for the host
// that comes back (an endpoint in this process keeps its socket while any
// of its connections is still referred to).
class OnaylayanSurec {
  public:
    explicit OnaylayanSurec(const std::string& kalici_sifre) {
        int boru[2];
        if (::pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("boru açılamadı");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork başarısız");
        if (pid_ == 0) {
            ::close(boru[0]);
            cocuk(kalici_sifre, boru[1]);
        }
        ::close(boru[1]);
        okur_ = boru[0];
        uint8_t p[2];
        if (!oku(p, 2)) throw std::runtime_error("onaylayan host başlamadı");
        port_ = static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    ~OnaylayanSurec() {
        ::kill(pid_, SIGKILL);
        int durum = 0;
        ::waitpid(pid_, &durum, 0);
        ::close(okur_);
    }
    OnaylayanSurec(const OnaylayanSurec&) = delete;
    OnaylayanSurec& operator=(const OnaylayanSurec&) = delete;

    uint16_t port() const { return port_; }
    // Whether it raised itself (and has ended) within the generous limit.
    bool yukseltildi() {
        uint8_t b = 0;
        if (!oku(&b, 1) || b != 1) return false;
        int durum = 0;
        return ::waitpid(pid_, &durum, 0) == pid_;
    }

  private:
    [[noreturn]] static void cocuk(const std::string& kalici_sifre, int yazar) {
        OnaylayanHost h(kalici_sifre);
        const uint8_t p[2] = {uint8_t(h.port() >> 8), uint8_t(h.port())};
        (void)!::write(yazar, p, 2);
        const uint8_t sonuc = h.yukseltildi() ? 1 : 0;
        (void)!::write(yazar, &sonuc, 1);
        ::_exit(0);
    }
    bool oku(uint8_t* veri, std::size_t n) {
        std::size_t alinan = 0;
        while (alinan < n) {
            pollfd fd{okur_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(bol_sure.count() * 1000)) <= 0) return false;
            const ssize_t r = ::read(okur_, veri + alinan, n - alinan);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            alinan += static_cast<std::size_t>(r);
        }
        return true;
    }

    pid_t pid_ = -1;
    int okur_ = -1;
    uint16_t port_ = 0;
};

// The approved request: the command reports the approval, the first host
// goes away, and the command reconnects to the host that came back in
// service mode on the same port.
TEST_F(SinaUctan, YetkiOnaylanincaYenidenBaglanir) {
    const std::string sifre = "kalici-sifre-456";
    Surec kayit({"host", "--kalici-sifre-belirle", sifre}, host_ev_.yol());
    ASSERT_EQ(kayit.bitmesini_bekle(), 0) << kayit.hata_metni();

    auto ilk = std::make_unique<OnaylayanSurec>(sifre);
    const uint16_t port = ilk->port();
    Surec s({"sina", "127.0.0.1:" + std::to_string(port), "--sunucu-yok", "--sifre", sifre,
             "--betik", "yetki"},
            sina_ev_.yol());
    ASSERT_TRUE(s.satir_bekle("Bağlandı: onaylayan (klavye düzeni bilinmiyor, yönetici: false)"))
        << s.hata_metni();
    // Gone as soon as it has answered, as a host that restarts itself: the
    // command's first attempt comes a second after the answer.
    ASSERT_TRUE(ilk->yukseltildi()) << s.hata_metni();
    ilk.reset();
    ASSERT_TRUE(s.satir_bekle("Yanıt: onaylandı ")) << s.hata_metni();

    auto h = std::make_unique<Surec>(
        std::vector<std::string>{"host", "--sentetik", "--sinama", "--sunucu-yok", "--hizmet",
                                 "--port", std::to_string(port)},
        host_ev_.yol());
    const Afis afis = afis_oku(*h);
    ASSERT_EQ(afis.port, port);

    const std::string geri = "): " + movra_connect::bilgisayar_adi() + " — yönetici: false";
    auto satir = s.satir_bekle([&](const std::string& l) {
        return l.starts_with("Yeniden bağlandı (") && l.ends_with(geri);
    });
    ASSERT_TRUE(satir) << s.hata_metni();
    const int deneme = std::stoi(satir->substr(std::string("Yeniden bağlandı (").size()));
    EXPECT_GE(deneme, 1);
    EXPECT_LE(deneme, 30);
    EXPECT_EQ(*satir, "Yeniden bağlandı (" + std::to_string(deneme) + ". deneme" + geri);
    EXPECT_EQ(s.bitmesini_bekle(), 0) << s.hata_metni();
    EXPECT_TRUE(h->satir_bekle([](const std::string& l) { return l.starts_with("Bağlandı: "); }));
    const auto satirlar = s.satirlar();
    EXPECT_TRUE(satir_var(
        satirlar, "Yönetici yetkisi istendi; destek alan bilgisayarda UAC onayı bekleniyor…"));
}

}  // namespace
