// etiket: host
// Host start-up and the headless host command. The continuation record, the
// server choice and the number file are checked in process; everything else
// runs the built movra-connect as a real host (synthetic screen, printing
// input applier) and logs in to it over real QUIC on loopback.
#include "host.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>

#include "cekirdek/kimlik.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "sinyal_sunucusu.h"
#include "sistem.h"

namespace {

namespace fs = std::filesystem;
using namespace host_destek;
using movra_connect::host::Devam;

void yaz(const fs::path& yol, std::string_view metin) {
    fs::create_directories(yol.parent_path());
    std::ofstream(yol, std::ios::binary) << metin;
}

// Keeps an environment variable for the test and restores it afterwards.
class OrtamDegiskeni {
  public:
    explicit OrtamDegiskeni(const char* ad) : ad_(ad) {
        if (const char* d = std::getenv(ad)) eski_ = d;
    }
    ~OrtamDegiskeni() {
        if (eski_)
            ::setenv(ad_, eski_->c_str(), 1);
        else
            ::unsetenv(ad_);
    }
    void ayarla(const std::optional<std::string>& deger) {
        if (deger)
            ::setenv(ad_, deger->c_str(), 1);
        else
            ::unsetenv(ad_);
    }

  private:
    const char* ad_;
    std::optional<std::string> eski_;
};

// ---- Continuation ----

TEST(Devam, KodlamaSiraliVeGeriOkunur) {
    const Devam d{"/ev/kimlik.bin", "abc234", std::nullopt, 7070, true, false, false};
    EXPECT_EQ(movra_connect::host::devam_kodla(d),
              R"({"kimlik":"/ev/kimlik.bin","gecici":"abc234","kalici":null,"port":7070,)"
              R"("sinama":true,"sentetik":false,"arayuz":false})");
    Devam k = d;
    k.kalici = "kalıcı-şifre";
    k.arayuz = true;
    EXPECT_EQ(movra_connect::host::devam_coz(movra_connect::host::devam_kodla(k)), k);
}

TEST(Devam, OkumaKurallari) {
    struct Durum {
        const char* ad;
        std::string metin;
        std::optional<Devam> beklenen;
    };
    const std::string temel =
        R"("kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true)";
    const Devam d{"k", "g", std::nullopt, 1, false, true, false};
    Devam kalicili = d;
    kalicili.kalici = "p";
    Devam arayuzlu = d;
    arayuzlu.arayuz = true;
    const std::vector<Durum> durumlar = {
        {"kalici_ve_arayuz_yok", "{" + temel + "}", d},
        {"kalici_bos", "{" + temel + R"(,"kalici":null})", d},
        {"kalici_metin", "{" + temel + R"(,"kalici":"p"})", kalicili},
        {"arayuz_var", "{" + temel + R"(,"arayuz":true})", arayuzlu},
        {"bilinmeyen_uye_atlanir", "{" + temel + R"(,"yeni":[1,{"a":2}]})", d},
        {"gecici_yok", R"({"kimlik":"k","port":1,"sinama":false,"sentetik":true})", std::nullopt},
        {"yinelenen_uye", "{" + temel + R"(,"port":2})", std::nullopt},
        {"port_tasar", R"({"kimlik":"k","gecici":"g","port":65536,"sinama":false,"sentetik":true})",
         std::nullopt},
        {"yanlis_tur", R"({"kimlik":"k","gecici":"g","port":1,"sinama":0,"sentetik":true})",
         std::nullopt},
        {"arkasinda_cop", "{" + temel + "} x", std::nullopt},
        {"json_degil", "devam", std::nullopt},
    };
    for (const auto& durum : durumlar) {
        SCOPED_TRACE(durum.ad);
        EXPECT_EQ(movra_connect::host::devam_coz(durum.metin), durum.beklenen);
    }
}

// A continuation names a file from the command line: it is deleted only
// once it proved to be a continuation, never when it could not be parsed.
TEST(Devam, DosyaYalnizGecerliyseSilinir) {
    GeciciKlasor k;
    const fs::path gecerli = k.yol() / "devam-abcdef.json";
    const fs::path gecersiz = k.yol() / "onemli-belge.txt";
    const Devam d{"k", "g", "kalici-sifre", 9, false, true, true};
    yaz(gecerli, movra_connect::host::devam_kodla(d));
    yaz(gecersiz, "önemli içerik");
    EXPECT_EQ(movra_connect::host::devam_oku(gecerli), d);
    EXPECT_FALSE(fs::exists(gecerli));
    EXPECT_EQ(movra_connect::host::devam_oku(gecersiz), std::nullopt);
    ASSERT_TRUE(fs::exists(gecersiz));
    std::ifstream f(gecersiz);
    std::string icerik((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(icerik, "önemli içerik");
    EXPECT_EQ(movra_connect::host::devam_oku(k.yol() / "yok.json"), std::nullopt);
}

TEST(SifreOmru, SifirVeTasanDegerHicBitmez) {
    using movra_connect::host::sifre_omru;
    EXPECT_EQ(sifre_omru(0), cekirdek::oturum::sonsuz_omur);
    EXPECT_EQ(sifre_omru(60), std::chrono::minutes(60));
    EXPECT_EQ(sifre_omru(4'294'967'295u), cekirdek::oturum::sonsuz_omur);
    EXPECT_GT(sifre_omru(153'000'000u), std::chrono::hours(24 * 365 * 290));
}

// ---- Server choice ----

TEST(SunucuSecimi, BayraklarVeOrtam) {
    OrtamDegiskeni ortam("MOVRA_SUNUCU");
    struct Durum {
        const char* ad;
        movra_connect::Argumanlar argumanlar;
        std::optional<std::string> ortam;
        std::optional<std::string> beklenen;
    };
    const std::string varsayilan(movra_connect::host::varsayilan_sunucu);
    const std::vector<Durum> durumlar = {
        {"hicbiri", {"host"}, std::nullopt, varsayilan},
        {"sunucu_yok_kazanir", {"--sunucu", "a:1", "--sunucu-yok"}, "b", std::nullopt},
        {"ilk_sunucu", {"--sunucu", "a:1", "--sunucu", "c"}, "b", "a:1"},
        {"sondaki_sunucu_alinmaz", {"host", "--sunucu"}, "b", "b"},
        {"ortam", {"host"}, "b:9", "b:9"},
        {"bos_ortam", {"host"}, "", ""},
        {"gecersiz_utf8_ortam", {"host"}, std::string("\xff\xfe"), varsayilan},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        ortam.ayarla(d.ortam);
        EXPECT_EQ(movra_connect::host::sunucu_secimi(d.argumanlar), d.beklenen);
    }
}

// ---- Number file ----

TEST(KayitliNumara, DosyaMetinleri) {
    GeciciKlasor k;
    OrtamDegiskeni veri("XDG_DATA_HOME");
    veri.ayarla(k.yol().string());
    const fs::path dosya = movra_connect::host::numara_dosyasi();
    EXPECT_EQ(dosya.filename(), "numara.txt");
    EXPECT_EQ(movra_connect::host::kayitli_numara(), std::nullopt);
    struct Durum {
        const char* metin;
        std::optional<uint32_t> beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"  123456789 \n", 123456789}, {"+987654321", 987654321}, {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},  {"-5", std::nullopt},      {"12a4", std::nullopt},
        {"++5", std::nullopt},         {"+", std::nullopt},       {"   \n", std::nullopt},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.metin);
        yaz(dosya, d.metin);
        EXPECT_EQ(movra_connect::host::kayitli_numara(), d.beklenen);
    }
    // Without a usable file, the number derives from the stored identity.
    yaz(dosya, "x");
    const auto kimlik =
        movra_connect::kimlik_yukle(movra_connect::sistem::veri_klasoru() / "kimlik.bin");
    EXPECT_EQ(movra_connect::host::numara_bilgisi(),
              cekirdek::kimlik::yerel_numara(kimlik->acik()));
}

// ---- The host command as a process ----

// One fresh home per test; every host here runs without a signalling server.
class HostKomutu : public ::testing::Test {
  protected:
    std::vector<std::string> host_argumanlari(std::vector<std::string> ek) {
        std::vector<std::string> a{"host", "--sentetik", "--sinama", "--sunucu-yok"};
        a.insert(a.end(), ek.begin(), ek.end());
        return a;
    }
    std::unique_ptr<Surec> host(std::vector<std::string> ek, std::vector<std::string> ortam = {}) {
        return std::make_unique<Surec>(host_argumanlari(std::move(ek)), ev_.yol(),
                                       std::move(ortam));
    }
    int komut(const std::vector<std::string>& argumanlar) {
        Surec s(argumanlar, ev_.yol());
        s.akislarin_sonu();
        return s.bitmesini_bekle().value_or(-1);
    }

    GeciciKlasor ev_;
};

// A session that logs in, sends input and ends: the host prints the
// connection, each input event, the renewed password and the end, and the
// renewed password is the one that opens the next session.
TEST_F(HostKomutu, OturumOlaylariSatirSatir) {
    auto h = host({"--port", "0"});
    const Afis afis = afis_oku(*h);
    ASSERT_FALSE(afis.sifre.empty());
    ASSERT_NE(afis.port, 0);
    const auto satirlar = h->satirlar();
    EXPECT_EQ(satirlar.front(), "Movra Zoredez 0.1.0");
    EXPECT_NE(
        std::find(satirlar.begin(), satirlar.end(), "  Sınama kipi: fare ve klavye uygulanmaz"),
        satirlar.end());
    for (const auto& s : satirlar) EXPECT_FALSE(s.starts_with("  İnternet:")) << s;
    EXPECT_FALSE(afis.numara.empty());

    {
        Izleyici yanlis;
        EXPECT_THROW(yanlis.giris(afis.port, afis.sifre + "x"), cekirdek::Hata);
    }
    // A refused login ends its connection too; the session's lines follow.
    ASSERT_TRUE(h->satir_bekle("Bağlantı bitti"));
    const std::size_t bas = h->satirlar().size();
    Izleyici iz;
    auto kabul = iz.giris(afis.port, afis.sifre, "deneme-izleyici");
    EXPECT_FALSE(kabul.kalici);
    EXPECT_EQ(kabul.host.numara, static_cast<uint32_t>(std::stoul([&] {
                  std::string n = afis.numara;
                  std::erase(n, ' ');
                  return n;
              }())));
    ASSERT_TRUE(h->satir_bekle(
        "Bağlandı: deneme-izleyici (" + cekirdek::kimlik::numara_metni(iz.numara()) + ")", bas));
    iz.girdi_gonder({cekirdek::mesaj::FareKonum{10, 20}, cekirdek::mesaj::FareTus{1, true},
                     cekirdek::mesaj::Tus{30, false, true}, cekirdek::mesaj::Karakter{U'ğ'}});
    ASSERT_TRUE(h->satir_bekle("[sınama] girdi: Karakter('ğ')", bas));
    auto girdiler = h->satirlar();
    std::vector<std::string> basilan;
    for (const auto& s : girdiler)
        if (s.starts_with("[sınama] girdi: ")) basilan.push_back(s);
    // Pointer moves are not printed; the rest in their order.
    EXPECT_EQ(basilan, (std::vector<std::string>{
                           "[sınama] girdi: FareTus { tus: 1, basili: true }",
                           "[sınama] girdi: Tus { scancode: 30, genis: false, basili: true }",
                           "[sınama] girdi: Karakter('ğ')"}));
    // Frames reached the viewer, so the host renews the password at the end.
    ASSERT_TRUE(kosul_bekle([&] { return iz.kare_sayisi() > 0; }));
    iz.kapat();
    auto yeni =
        h->satir_bekle([](const std::string& s) { return s.starts_with("Yeni şifre: "); }, bas);
    ASSERT_TRUE(yeni);
    ASSERT_TRUE(h->satir_bekle("Bağlantı bitti", bas));
    // The renewal is reported before the end of the session it follows.
    const auto son = h->satirlar();
    const auto yeni_yer = std::find(son.begin() + bas, son.end(), *yeni);
    EXPECT_NE(std::find(yeni_yer, son.end(), "Bağlantı bitti"), son.end());
    const std::string yeni_sifre = yeni->substr(std::string("Yeni şifre: ").size());
    EXPECT_NE(yeni_sifre, afis.sifre);

    const std::size_t eski_bas = h->satirlar().size();
    {
        Izleyici eski;
        EXPECT_THROW(eski.giris(afis.port, afis.sifre), cekirdek::Hata);
    }
    // The refused viewer has gone once its connection is over.
    ASSERT_TRUE(h->satir_bekle("Bağlantı bitti", eski_bas));
    Izleyici sonraki;
    EXPECT_NO_THROW(sonraki.giris(afis.port, yeni_sifre));
}

// A received-files folder that fails its checks (here another mode) does
// not keep the host from starting: receiving is off and standard error
// says which folder and why. Without a runtime folder the private folder
// lies in the user's cache, never in /tmp.
TEST_F(HostKomutu, BozukGelenKlasoruylaBaslarNedeniniSoyler) {
    const fs::path calisma = ev_.yol() / "calisma";
    fs::create_directories(calisma / "MovraConnect");
    ::chmod(calisma.c_str(), 0700);
    ::chmod((calisma / "MovraConnect").c_str(), 0755);
    {
        auto h = host({"--port", "0"}, {"XDG_RUNTIME_DIR=" + calisma.string()});
        ASSERT_NO_THROW(afis_oku(*h));
        // Standard error has its own reader: the warning, written before the
        // banner, may still be on its way.
        EXPECT_TRUE(kosul_bekle(
            [&] { return h->hata_metni().find("dosya alma kapalı") != std::string::npos; }));
        const std::string hata = h->hata_metni();
        EXPECT_NE(hata.find("Uyarı: Gelen dosyalar klasörünün izinleri 0755, 0700 olmalı"),
                  std::string::npos)
            << hata;
        EXPECT_NE(hata.find((calisma / "MovraConnect").string()), std::string::npos) << hata;
        EXPECT_NE(hata.find("dosya alma kapalı"), std::string::npos) << hata;
    }
    {
        auto h = std::make_unique<Surec>(
            host_argumanlari({"--port", "0"}), ev_.yol(), std::vector<std::string>{},
            std::vector<std::string>{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"});
        ASSERT_NO_THROW(afis_oku(*h));
        EXPECT_EQ(h->hata_metni().find("dosya alma kapalı"), std::string::npos) << h->hata_metni();
        const fs::path gelen = ev_.yol() / ".cache" / "Movra" / "Zoredez" / "gelen";
        struct stat st {};
        ASSERT_EQ(::lstat(gelen.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// The permanent password: stored, shown in the banner, opening a session;
// removed again. Setting wins over removing; a short one is refused.
TEST_F(HostKomutu, KaliciSifreBayraklari) {
    {
        Surec kisa({"host", "--kalici-sifre-belirle", "kisa"}, ev_.yol());
        EXPECT_EQ(kisa.bitmesini_bekle(), 1);
        kisa.akislarin_sonu();
        EXPECT_EQ(kisa.hata_metni(), "Hata: Kalıcı şifre en az 8 karakter olmalı\n");
    }
    {
        Surec belirle({"host", "--kalici-sifre-sil", "--kalici-sifre-belirle", "uzun-kalici-1"},
                      ev_.yol());
        EXPECT_EQ(belirle.bitmesini_bekle(), 0);
        belirle.akislarin_sonu();
        EXPECT_EQ(belirle.satirlar(), std::vector<std::string>{"Kalıcı şifre kaydedildi"});
    }
    {
        auto h = host({"--port", "0"});
        const Afis afis = afis_oku(*h);
        const auto s = h->satirlar();
        EXPECT_NE(std::find(s.begin(), s.end(), "  Kalıcı şifre tanımlı (gözetimsiz erişim açık)"),
                  s.end());
        Izleyici iz;
        EXPECT_TRUE(iz.giris(afis.port, "uzun-kalici-1").kalici);
    }
    {
        Surec sil({"host", "--kalici-sifre-sil"}, ev_.yol());
        EXPECT_EQ(sil.bitmesini_bekle(), 0);
        sil.akislarin_sonu();
        EXPECT_EQ(sil.satirlar(), std::vector<std::string>{"Kalıcı şifre silindi"});
    }
    {
        // A trailing --kalici-sifre-belirle has no value: a usage error, and
        // no host starts behind the user's back.
        Surec eksik({"host", "--port", "0", "--sunucu-yok", "--kalici-sifre-belirle"}, ev_.yol());
        EXPECT_EQ(eksik.bitmesini_bekle(), 1);
        eksik.akislarin_sonu();
        EXPECT_EQ(eksik.satirlar(), std::vector<std::string>{});
        EXPECT_EQ(eksik.hata_metni(),
                  "Hata: --kalici-sifre-belirle bir şifre ister (ya da şifreyi standart "
                  "girdiden okuyan --kalici-sifre-stdin)\n");
    }
    {
        // From standard input, out of the process list; spaces around it go.
        Surec girdiden({"host", "--kalici-sifre-stdin"}, ev_.yol(), {}, {},
                       std::string("  girdiden-kalici-2 \n"));
        EXPECT_EQ(girdiden.bitmesini_bekle(), 0);
        girdiden.akislarin_sonu();
        EXPECT_EQ(girdiden.satirlar(), std::vector<std::string>{"Kalıcı şifre kaydedildi"});
        auto h = host({"--port", "0"});
        const Afis afis = afis_oku(*h);
        Izleyici iz;
        EXPECT_TRUE(iz.giris(afis.port, "girdiden-kalici-2").kalici);
    }
    {
        // An empty standard input stores nothing and starts nothing.
        Surec bos({"host", "--kalici-sifre-stdin"}, ev_.yol());
        EXPECT_EQ(bos.bitmesini_bekle(), 1);
        bos.akislarin_sonu();
        EXPECT_EQ(bos.satirlar(), std::vector<std::string>{});
        EXPECT_NE(bos.hata_metni().find("Hata: standart girdiden şifre okunamadı"),
                  std::string::npos)
            << bos.hata_metni();
    }
}

// Asking a host for help shows its usage and starts nothing.
TEST_F(HostKomutu, YardimHostBaslatmaz) {
    Surec yardim({"host", "--port", "0", "--help"}, ev_.yol());
    EXPECT_EQ(yardim.bitmesini_bekle(), 0);
    yardim.akislarin_sonu();
    const auto s = yardim.satirlar();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), "kullanım: movra-connect host [seçenekler]");
    EXPECT_TRUE(std::any_of(s.begin(), s.end(),
                            [](const std::string& l) { return l.find("--sunucu-yok") == 2; }));
    for (const auto& l : s) EXPECT_FALSE(l.starts_with("  Şifre")) << l;
    EXPECT_FALSE(std::filesystem::exists(ev_.yol() / ".local/share/Movra/Zoredez/kimlik.bin"));
}

// A UDP port held by this test for as long as it lives.
class TutulanPort {
  public:
    TutulanPort() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("bağlanamadı");
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~TutulanPort() { ::close(fd_); }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST_F(HostKomutu, TutulanPortRastgelePortaGecer) {
    TutulanPort tutulan;
    auto h = host({"--port", std::to_string(tutulan.port())});
    const Afis afis = afis_oku(*h);
    EXPECT_NE(afis.port, tutulan.port());
    EXPECT_TRUE(h->hata_satiri_bekle("port " + std::to_string(tutulan.port()) +
                                     " kullanımda; rastgele port açılıyor"))
        << h->hata_metni();
    Izleyici iz;
    EXPECT_NO_THROW(iz.giris(afis.port, afis.sifre));
}

// Bad --port values mean 7070: either the banner shows it, or 7070 was
// taken (by another test) and the fallback line names it.
TEST_F(HostKomutu, GecersizPortVarsayilanaDoner) {
    for (const auto& ek : std::vector<std::vector<std::string>>{
             {"--port", "65536"}, {"--port", "yedi"}, {"--port"}}) {
        SCOPED_TRACE(ek.size() == 2 ? ek[1] : "yok");
        auto h = host(ek);
        const Afis afis = afis_oku(*h);
        const bool kullanimda =
            afis.port != 7070 &&
            h->hata_satiri_bekle("port 7070 kullanımda; rastgele port açılıyor").has_value();
        EXPECT_TRUE(afis.port == 7070 || kullanimda) << afis.port << h->hata_metni();
    }
}

// A continuation's port is retried (41 attempts, 250 ms apart), never
// moved; when it stays taken the start fails. The file was a valid
// continuation, so it is gone.
TEST_F(HostKomutu, DevamPortuTutuluyorsaBaslamaz) {
    TutulanPort tutulan;
    const fs::path dosya = ev_.yol() / "devam-xyzxyz.json";
    yaz(dosya,
        movra_connect::host::devam_kodla({(ev_.yol() / "kimlik-devam.bin").string(), "devam234",
                                          std::nullopt, tutulan.port(), true, true, false}));
    const auto bas = std::chrono::steady_clock::now();
    Surec s({"host", "--sunucu-yok", "--devam", dosya.string()}, ev_.yol());
    EXPECT_EQ(s.bitmesini_bekle(), 1);
    s.akislarin_sonu();
    EXPECT_GE(std::chrono::steady_clock::now() - bas, std::chrono::seconds(9));
    EXPECT_TRUE(s.satirlar().empty());
    // The last line is the error (a keychain warning may come before it).
    const std::string hata = s.hata_metni();
    const auto son_satir = hata.rfind('\n', hata.size() - 2);
    EXPECT_EQ(hata.compare(son_satir == std::string::npos ? 0 : son_satir + 1, 6, "Hata: "), 0)
        << hata;
    EXPECT_EQ(s.hata_metni().find("kullanımda"), std::string::npos);
    EXPECT_FALSE(fs::exists(dosya));
}

// A continuation gives the password, the port and the modes; a file that
// is no continuation is kept and the host starts as without one.
TEST_F(HostKomutu, DevamdanBaslar) {
    const fs::path dosya = ev_.yol() / "devam-abcabc.json";
    yaz(dosya, movra_connect::host::devam_kodla({(ev_.yol() / "kimlik-devam.bin").string(),
                                                 "devam234", std::nullopt, 0, true, true, false}));
    {
        Surec s({"host", "--sunucu-yok", "--devam", dosya.string()}, ev_.yol());
        const Afis afis = afis_oku(s);
        EXPECT_EQ(afis.sifre, "devam234");
        EXPECT_FALSE(fs::exists(dosya));
        EXPECT_TRUE(fs::exists(ev_.yol() / "kimlik-devam.bin"));
        Izleyici iz;
        EXPECT_NO_THROW(iz.giris(afis.port, "devam234"));
    }
    const fs::path belge = ev_.yol() / "belge.txt";
    yaz(belge, "devam değil");
    auto h = host({"--port", "0", "--devam", belge.string()});
    const Afis afis = afis_oku(*h);
    EXPECT_NE(afis.sifre, "devam234");
    EXPECT_TRUE(fs::exists(belge));
}

// With approval asked for and nobody at a window of this headless host to
// answer, the request is answered at once: the viewer hears that nobody
// answered long before the approval's own time limit (32 s).
TEST_F(HostKomutu, OnayDinleyicisizHemenYanitlanir) {
    yaz(ev_.yol() / ".local/share/Movra/Zoredez/ayarlar.json", R"({"onay": true})");
    auto h = host({"--port", "0"});
    const Afis afis = afis_oku(*h);
    Izleyici iz;
    const auto bas = std::chrono::steady_clock::now();
    std::string hata;
    try {
        iz.giris(afis.port, afis.sifre);
    } catch (const cekirdek::Hata& e) {
        hata = e.what();
    }
    EXPECT_EQ(hata, cekirdek::oturum::onay_yanitsiz_metni);
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(25));
    iz.kapat();  // as a viewer does on reading a refusal
    EXPECT_TRUE(h->satir_bekle("Bağlantı bitti"));
    for (const auto& s : h->satirlar()) EXPECT_FALSE(s.starts_with("Bağlandı")) << s;
}

// With a signalling server chosen the host registers: the banner shows the
// status, and the number the server assigns (its first is 100000001) is
// stored in the number file.
TEST_F(HostKomutu, SunucuyaKaydolurNumarayiSaklar) {
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::thread isci([&] { io.run(); });
    {
        auto sunucu = std::make_unique<sinyal_test::TestSinyalSunucusu>(
            io.get_executor(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        const std::string adres = "127.0.0.1:" + std::to_string(sunucu->adres().port());
        Surec h({"host", "--sentetik", "--sinama", "--port", "0", "--sunucu", adres}, ev_.yol());
        afis_oku(h);
        const auto s = h.satirlar();
        EXPECT_NE(std::find(s.begin(), s.end(), "  İnternet: Sunucuya bağlanılıyor…"), s.end());
        const fs::path dosya = ev_.yol() / ".local/share/Movra/Zoredez/numara.txt";
        std::string numara;
        EXPECT_TRUE(kosul_bekle([&] {
            std::ifstream f(dosya);
            numara.assign(std::istreambuf_iterator<char>(f), {});
            return !numara.empty();
        })) << h.hata_metni();
        EXPECT_EQ(numara, "100000001");
        sunucu.reset();
    }
    is.reset();
    io.stop();
    isci.join();
}

// The approval path of a host started in process: a window that listens to
// the approval centre gets the viewer's name and number, and its answer
// decides the session.
TEST(HostOnayi, DinleyenPencereninYanitiOturumuBelirler) {
    GeciciKlasor ev;
    OrtamDegiskeni veri("XDG_DATA_HOME"), calisma_klasoru("XDG_RUNTIME_DIR");
    veri.ayarla(ev.yol().string());
    calisma_klasoru.ayarla(ev.yol().string());
    yaz(ev.yol() / "Movra/Zoredez/ayarlar.json", R"({"onay": true})");

    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::vector<std::thread> isciler;
    for (int i = 0; i < 3; ++i) isciler.emplace_back([&] { io.run(); });
    {
        auto [gonderen, olaylar] = cekirdek::kanal::yeni<cekirdek::oturum::HostOlayi>();
        movra_connect::host::HostSecenek secenek;
        secenek.port = 0;
        secenek.sentetik = true;
        secenek.sinama = true;
        auto bilgi = movra_connect::host::baslat(io, secenek, std::nullopt, gonderen, nullptr);
        auto istekler = bilgi.onay_merkezi->yayin();
        bilgi.onay_merkezi->dinleyici_ekle();
        std::string sifre;
        {
            std::lock_guard k(bilgi.gecici_sifre->kilit);
            sifre = bilgi.gecici_sifre->deger;
        }
        for (bool onay : {false, true}) {
            SCOPED_TRACE(onay);
            Izleyici iz;
            auto giris = std::async(std::launch::async, [&] {
                try {
                    iz.giris(bilgi.port, sifre, "onay-izleyici");
                    return std::string();
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
            });
            auto istek = istekler.al(bol_sure);
            ASSERT_TRUE(istek);
            const auto [id, ad, numara] = *istek;
            EXPECT_EQ(ad, "onay-izleyici");
            EXPECT_EQ(numara, iz.numara());
            EXPECT_TRUE(bilgi.onay_merkezi->yanitla(id, onay));
            EXPECT_EQ(giris.get(), onay ? "" : cekirdek::oturum::onay_reddi_metni);
            if (onay) {
                auto o = olaylar.al();
                ASSERT_TRUE(o);
                EXPECT_EQ(*o, (cekirdek::oturum::HostOlayi{
                                  cekirdek::oturum::Baglandi{"onay-izleyici", iz.numara()}}));
            }
            iz.kapat();
            // Each connection ends with Bitti; renewals may come before it.
            for (;;) {
                auto o = olaylar.al();
                ASSERT_TRUE(o);
                if (std::holds_alternative<cekirdek::oturum::Bitti>(*o)) break;
                if (auto* y = std::get_if<cekirdek::oturum::YeniSifre>(&*o)) sifre = y->sifre;
            }
        }
    }
    is.reset();
    io.stop();
    for (auto& t : isciler) t.join();
}

}  // namespace
