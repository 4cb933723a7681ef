#include "sina.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <future>
#include <ostream>
#include <system_error>
#include <thread>

#include "cekirdek/bekleme.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/sistem_hatasi.h"
#include "hedef.h"
#include "host.h"
#include "kopru.h"
#include "sistem.h"

namespace movra_connect::sina {

namespace {

using cekirdek::Hata;
using cekirdek::kanal::Alici;
using cekirdek::kanal::Gonderen;
using cekirdek::oturum::GoruntuOlayi;
using cekirdek::oturum::KarsiTaraf;
namespace mesaj = cekirdek::mesaj;
using namespace std::chrono_literals;

constexpr auto kabul_bekleme = 10s;
// After that, how long the session may take to end by itself and say why.
constexpr auto sonuc_bekleme = 20s;
constexpr auto yanit_bekleme = 120s;
// A cancelled session writes its close and ends at once; the bound only
// matters for a runtime too loaded to run it.
constexpr auto kapanis_bekleme = 5s;

// A send on a channel whose session has gone ends the command.
template <class T>
asio::awaitable<void> gonder_ya_da_hata(const Gonderen<T>& kanal, T oge) {
    const bool tamam = co_await kanal.async_gonder(std::move(oge));
    if (!tamam) throw Hata("channel closed");
}

// ---- Scripts ----

class Oynatici {
  public:
    Oynatici(const Gonderen<mesaj::Girdi>& girdi, const Bekle& bekle)
        : girdi_(girdi), bekle_(bekle) {}

    asio::awaitable<void> gonder(mesaj::Girdi g) {
        co_await gonder_ya_da_hata(girdi_, std::move(g));
    }
    asio::awaitable<void> bekle(Sure s) { co_await bekle_(s); }

    asio::awaitable<void> tus(uint16_t kod, bool basili, bool genis = false) {
        co_await gonder(mesaj::Tus{kod, genis, basili});
    }
    asio::awaitable<void> bas(uint16_t kod) {
        co_await tus(kod, true);
        co_await tus(kod, false);
    }
    // One Karakter per code point, each followed by the pause when it has one.
    asio::awaitable<void> yaz(std::u32string_view metin, Sure ara) {
        for (char32_t c : metin) {
            co_await gonder(mesaj::Karakter{c});
            if (ara.count()) co_await bekle(ara);
        }
    }
    asio::awaitable<void> windows_r() {
        co_await tus(0x5B, true, true);
        co_await bas(0x13);
        co_await tus(0x5B, false, true);
    }

  private:
    const Gonderen<mesaj::Girdi>& girdi_;
    const Bekle& bekle_;
};

constexpr uint16_t enter = 0x1C;

asio::awaitable<void> varsayilan_betik(Oynatici& o) {
    co_await o.windows_r();
    co_await o.bekle(1200ms);
    co_await o.yaz(U"notepad", 0ms);
    co_await o.bas(enter);
    co_await o.bekle(2500ms);
    co_await o.yaz(U"Movra Zoredez karakter: İıĞğŞşÇçÖöÜü @ \\ € ~", 15ms);
    co_await o.bas(enter);
    co_await o.yaz(U"Movra Zoredez tus: ", 0ms);
    // The physical keys that carry Turkish letters on the Q layout.
    for (uint16_t kod : {0x1A, 0x1B, 0x27, 0x28, 0x33, 0x34}) {
        co_await o.tus(kod, true);
        co_await o.bekle(15ms);
        co_await o.tus(kod, false);
        co_await o.bekle(15ms);
    }
    // Space, then AltGr+Q (the at sign on the Turkish Q layout).
    const mesaj::Tus tuslar[] = {{0x39, false, true}, {0x39, false, false}, {0x38, true, true},
                                 {0x10, false, true}, {0x10, false, false}, {0x38, true, false}};
    for (const auto& t : tuslar) {
        co_await o.gonder(t);
        co_await o.bekle(15ms);
    }
    co_await o.bekle(2500ms);
}

asio::awaitable<void> calistir_betigi(Oynatici& o) {
    co_await o.windows_r();
    co_await o.bekle(1200ms);
    co_await o.yaz(U"Movra Zoredez: İıĞğŞşÇçÖöÜü @ \\ € ~ ABC def XYZ", 0ms);
    co_await o.bekle(2500ms);
}

asio::awaitable<void> hiz_betigi(Oynatici& o, const Argumanlar& argumanlar) {
    auto tikla = arg(argumanlar, "--tikla");
    if (auto konum = tikla ? tikla_coz(*tikla) : std::nullopt) {
        co_await o.gonder(*konum);
        co_await o.bekle(100ms);
        co_await o.gonder(mesaj::FareTus{0, true});
        co_await o.gonder(mesaj::FareTus{0, false});
        co_await o.bekle(400ms);
        // Ctrl+End: to the end of the document.
        co_await o.tus(0x1D, true);
        co_await o.tus(0x4F, true, true);
        co_await o.tus(0x4F, false, true);
        co_await o.tus(0x1D, false);
        co_await o.bekle(300ms);
    }
    const std::pair<std::u32string_view, Sure> kipler[] = {{U"arasiz", 0ms}, {U"yavas", 15ms}};
    for (auto [ad, ara] : kipler) {
        co_await o.bas(enter);
        co_await o.yaz(std::u32string(ad) + U": Movra Zoredez tus", ara);
        co_await o.bekle(500ms);
    }
    co_await o.bekle(2000ms);
}

std::optional<double> ondalik_coz(std::string_view metin) {
    double deger = 0;
    auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), deger);
    if (hata != std::errc{} || son != metin.data() + metin.size()) return std::nullopt;
    // "nan" and "inf" parse but name no place on the screen.
    if (!std::isfinite(deger)) return std::nullopt;
    return deger;
}

uint16_t olcekle(double kesir) {
    return static_cast<uint16_t>(std::clamp(kesir * 65535.0, 0.0, 65535.0));
}

// ---- Session tasks ----

// The session's error text, or "bitti" when it ended without one.
asio::awaitable<std::string> sonuc_metni(kopru::Gorev& gorev) {
    const std::exception_ptr hata = co_await gorev.bekle();
    if (!hata) co_return "bitti";
    try {
        std::rethrow_exception(hata);
    } catch (const std::exception& h) {
        co_return h.what();
    } catch (...) {
        co_return "bilinmeyen hata";
    }
}

struct OturumUclari {
    Gonderen<KarsiTaraf> karsi;
    Gonderen<GoruntuOlayi> goruntu;
    Alici<mesaj::Girdi> girdi;
    std::optional<Alici<mesaj::Kontrol>> giden;
    std::optional<Gonderen<mesaj::Kontrol>> gelen;
};

kopru::Gorev oturum_baslat(asio::any_io_executor ex, std::string sifre, std::string ad,
                           CozulenHedef hedef, OturumUclari uclar,
                           std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik) {
    cekirdek::oturum::BaglanSecenek secenek;
    secenek.giden_kontrol = std::move(uclar.giden);
    secenek.gelen_kontrol = std::move(uclar.gelen);
    secenek.uc = std::move(hedef.uc);
    secenek.beklenen_anahtar = hedef.anahtar;
    return kopru::Gorev(std::move(ex),
                        cekirdek::oturum::baglan_calistir(
                            std::move(sifre), std::move(ad), "bilinmiyor", std::move(uclar.karsi),
                            std::move(uclar.goruntu), std::move(uclar.girdi), std::move(secenek),
                            hedef.adres, std::move(kimlik)));
}

// Cancels the session and waits for its end: a cancelled session writes its
// close before it ends, so the host is free for the next viewer at once
// instead of after its idle time-out. The command's runtime stops as soon as
// the command returns; nothing of the session runs after that.
asio::awaitable<void> oturumu_kapat(kopru::Gorev& gorev) {
    gorev.iptal();
    co_await cekirdek::bekleme::en_fazla(kapanis_bekleme, gorev.bekle());
}

asio::awaitable<void> kontrol_yazici(Alici<mesaj::Kontrol> gelen, std::ostream& cikti) {
    while (auto m = co_await gelen.async_al())
        if (auto satir = kontrol_satiri(*m)) cikti << *satir << '\n' << std::flush;
}

asio::awaitable<void> kare_tutucu(Alici<GoruntuOlayi> kareler, std::shared_ptr<SonKare> yuva) {
    while (auto k = co_await kareler.async_al()) {
        std::lock_guard kilit(yuva->kilit);
        yuva->kare = std::move(*k);
    }
}

std::shared_ptr<const cekirdek::kimlik::Kimlik> kimligi_yukle() {
    return kimlik_yukle(sistem::veri_klasoru() / "kimlik.bin");
}

// Creates or replaces the file's content; the file system's own message on
// failure.
void dosyaya_yaz(const std::filesystem::path& yol, const std::string& veri) {
    auto hata = [&] { return cekirdek::dosya_hatasi(yol, errno); };
    const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw hata();
    std::size_t yazilan = 0;
    while (yazilan < veri.size()) {
        const ssize_t n = ::write(fd, veri.data() + yazilan, veri.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto h = hata();
            ::close(fd);
            throw h;
        }
        yazilan += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw hata();
}

std::string evet_hayir(bool b) {
    return b ? "true" : "false";
}

// ---- Administrator request ----

struct Calisma {
    const Argumanlar& argumanlar;
    std::ostream& cikti;
    Yeniden baglanti;
};

asio::awaitable<std::optional<mesaj::YetkiYaniti>> yanit_bekle(Alici<mesaj::Kontrol>& gelen) {
    for (;;) {
        auto m = co_await cekirdek::bekleme::en_fazla(yanit_bekleme, gelen.async_al());
        if (!m || !*m) co_return std::nullopt;
        if (auto* y = std::get_if<mesaj::YetkiYaniti>(&**m)) co_return *y;
    }
}

// One reconnection attempt: true when the host accepted a session.
asio::awaitable<bool> yeniden_dene(const Yeniden& y, std::ostream& cikti, int deneme, Sure kabul) {
    auto ex = co_await asio::this_coro::executor;
    // The route of the first session cannot be used twice (a relayed or
    // punched socket belongs to one session), so each attempt resolves the
    // target afresh; the key the host proved the first time stays required.
    CozulenHedef hedef;
    try {
        hedef = co_await hedef_coz(y.hedef, y.sunucu, [](const std::string&) {});
    } catch (const Hata&) {
        co_return false;
    }
    if (y.anahtar) hedef.anahtar = y.anahtar;
    auto [karsi_g, karsi_a] = cekirdek::kanal::yeni<KarsiTaraf>(1);
    auto [kare_g, kare_a] = cekirdek::kanal::yeni<GoruntuOlayi>(4);
    auto [girdi_g, girdi_a] = cekirdek::kanal::yeni<mesaj::Girdi>(4);
    auto kimlik = kimligi_yukle();
    kopru::Gorev gorev = oturum_baslat(
        ex, y.sifre, bilgisayar_adi(), std::move(hedef),
        {std::move(karsi_g), std::move(kare_g), std::move(girdi_a), std::nullopt, std::nullopt},
        std::move(kimlik));
    auto karsi = co_await cekirdek::bekleme::en_fazla(kabul, karsi_a.async_al());
    co_await oturumu_kapat(gorev);
    if (!karsi || !*karsi) {
        // The host refused the password (renewed by its restart, say): more
        // attempts would only spend its shared attempt limiter, whose lock
        // shuts everybody out. One refusal ends the reconnection.
        const std::string neden = co_await sonuc_metni(gorev);
        if (cekirdek::oturum::sifre_reddi_mi(neden))
            throw Hata("yeniden bağlanılamadı: " + neden +
                       " (bilgisayarın şifresi değişmiş olabilir)");
        co_return false;
    }
    cikti << "Yeniden bağlandı (" << deneme << ". deneme): " << (*karsi)->ad
          << " — yönetici: " << evet_hayir((*karsi)->yonetici) << '\n'
          << std::flush;
    co_return true;
}

asio::awaitable<void> yetki_akisi(Calisma& c, Gonderen<mesaj::Kontrol>& giden,
                                  Alici<mesaj::Kontrol>& gelen, kopru::Gorev& ilk) {
    co_await gonder_ya_da_hata(giden, mesaj::Kontrol(mesaj::YetkiIste{}));
    c.cikti << "Yönetici yetkisi istendi; destek alan bilgisayarda UAC onayı bekleniyor…\n"
            << std::flush;
    auto yanit = co_await yanit_bekle(gelen);
    if (!yanit) throw Hata("yanıt gelmedi");
    c.cikti << "Yanıt: " << (yanit->basarili ? "onaylandı" : "olmadı:") << ' '
            << yanit->metin.value_or("") << '\n'
            << std::flush;
    co_await oturumu_kapat(ilk);
    if (!yanit->basarili) co_return;
    co_await yeniden_baglan(c.baglanti, c.cikti);
}

// ---- The command body ----

// The command's ends of the first session's channels.
struct OturumUclariKomut {
    Alici<KarsiTaraf> karsi;
    Alici<GoruntuOlayi> kare;
    Gonderen<mesaj::Girdi> girdi;
    Gonderen<mesaj::Kontrol> giden;
    Alici<mesaj::Kontrol> gelen;
};

asio::awaitable<void> oturumda(Calisma& c, kopru::Gorev& gorev, OturumUclariKomut& u);

asio::awaitable<void> govde(Calisma& c) {
    auto ex = co_await asio::this_coro::executor;
    auto hedef = co_await hedef_coz(c.baglanti.hedef, c.baglanti.sunucu);
    c.baglanti.anahtar = hedef.anahtar;

    auto [karsi_g, karsi_a] = cekirdek::kanal::yeni<KarsiTaraf>(1);
    auto [kare_g, kare_a] = cekirdek::kanal::yeni<GoruntuOlayi>(4);
    auto [girdi_g, girdi_a] = cekirdek::kanal::yeni<mesaj::Girdi>(512);
    auto kimlik = kimligi_yukle();
    auto [giden_g, giden_a] = cekirdek::kanal::yeni<mesaj::Kontrol>(4);
    auto [gelen_g, gelen_a] = cekirdek::kanal::yeni<mesaj::Kontrol>();

    kopru::Gorev gorev = oturum_baslat(ex, c.baglanti.sifre, gorunen_ad(), std::move(hedef),
                                       {std::move(karsi_g), std::move(kare_g), std::move(girdi_a),
                                        std::move(giden_a), std::move(gelen_g)},
                                       std::move(kimlik));
    OturumUclariKomut u{std::move(karsi_a), std::move(kare_a), std::move(girdi_g),
                        std::move(giden_g), std::move(gelen_a)};
    // Every way out (success, refusal, a failed script or frame file, an
    // error) closes the session before the command returns.
    std::exception_ptr hata;
    try {
        auto oturum = oturumda(c, gorev, u);
        co_await std::move(oturum);
    } catch (...) {
        hata = std::current_exception();
    }
    co_await oturumu_kapat(gorev);
    if (hata) std::rethrow_exception(hata);
}

asio::awaitable<void> oturumda(Calisma& c, kopru::Gorev& gorev, OturumUclariKomut& u) {
    auto ex = co_await asio::this_coro::executor;
    auto& karsi_a = u.karsi;
    auto& kare_a = u.kare;
    auto& girdi_g = u.girdi;
    auto& giden_g = u.giden;
    auto& gelen_a = u.gelen;
    auto karsi = co_await cekirdek::bekleme::en_fazla(kabul_bekleme, karsi_a.async_al());
    if (!karsi) {
        // No acceptance yet: the session's own end says why (nothing
        // answering on the port ends at the transport's idle time-out). A
        // host that accepts later still (a slow approval, say) would keep
        // the command waiting for ever: that session is given up.
        auto neden = co_await cekirdek::bekleme::en_fazla(sonuc_bekleme, sonuc_metni(gorev));
        gorev.iptal();
        if (!neden) throw Hata("bağlanılamadı: karşı taraf oturumu kabul etmedi");
        throw Hata("bağlanılamadı: " + *neden);
    }
    if (!*karsi) {
        // (A co_await inside the throw expression miscompiles with GCC 12.)
        const std::string neden = co_await sonuc_metni(gorev);
        throw Hata("bağlanılamadı: " + neden);
    }
    c.cikti << "Bağlandı: " << (*karsi)->ad << " (klavye düzeni " << (*karsi)->duzen_kimligi
            << ", yönetici: " << evet_hayir((*karsi)->yonetici) << ")\n"
            << std::flush;

    const auto betik = arg(c.argumanlar, "--betik");
    if (betik == "yetki") {
        co_await yetki_akisi(c, giden_g, gelen_a, gorev);
        co_return;
    }

    const auto ekran = arg(c.argumanlar, "--ekran");
    if (auto n = ekran ? sayi_coz<uint8_t>(*ekran) : std::nullopt) {
        const auto sira = static_cast<uint8_t>(*n == 0 ? 0 : *n - 1);
        co_await gonder_ya_da_hata(giden_g, mesaj::Kontrol(mesaj::EkranSec{sira}));
    }
    if (bayrak_var_mi(c.argumanlar, "--ctrl-alt-del")) {
        co_await zamanlayici_ile_bekle(500ms);
        co_await gonder_ya_da_hata(giden_g, mesaj::Kontrol(mesaj::CtrlAltDel{}));
    }

    auto yuva = std::make_shared<SonKare>();
    asio::co_spawn(ex, kontrol_yazici(std::move(gelen_a), c.cikti), asio::detached);
    asio::co_spawn(ex, kare_tutucu(std::move(kare_a), yuva), asio::detached);

    const Bekle bekle = zamanlayici_ile_bekle;
    co_await betik_calistir(betik, c.argumanlar, girdi_g, bekle);

    c.cikti << son_kareyi_yaz(*yuva, arg(c.argumanlar, "--cikti").value_or("sina.ppm")) << '\n'
            << std::flush;

    // Escape closes the Run dialog the script opened. It goes before the
    // closing notice: once the host has read that, the input stream is gone.
    if (betik == "calistir") {
        co_await Oynatici(girdi_g, bekle).bas(0x01);
        co_await zamanlayici_ile_bekle(300ms);
    }
    co_await giden_g.async_gonder(mesaj::Ayril{});
    co_await zamanlayici_ile_bekle(400ms);
}

}  // namespace

asio::awaitable<void> zamanlayici_ile_bekle(Sure sure) {
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    co_await t.async_wait(asio::use_awaitable);
}

asio::awaitable<void> yeniden_baglan(const Yeniden& y, std::ostream& cikti,
                                     YenidenSureleri sureler) {
    for (int n = 1; n <= sureler.deneme; ++n) {
        co_await zamanlayici_ile_bekle(sureler.ara);
        const bool dondu = co_await yeniden_dene(y, cikti, n, sureler.kabul);
        if (dondu) co_return;
    }
    throw Hata("yeniden bağlanılamadı");
}

std::optional<mesaj::FareKonum> tikla_coz(std::string_view deger) {
    const auto virgul = deger.find(',');
    if (virgul == std::string_view::npos) return std::nullopt;
    auto x = ondalik_coz(deger.substr(0, virgul));
    auto y = ondalik_coz(deger.substr(virgul + 1));
    if (!x || !y) return std::nullopt;
    return mesaj::FareKonum{olcekle(*x), olcekle(*y)};
}

asio::awaitable<void> betik_calistir(std::optional<std::string> ad, const Argumanlar& argumanlar,
                                     const Gonderen<mesaj::Girdi>& girdi, const Bekle& bekle) {
    Oynatici o(girdi, bekle);
    if (ad == "calistir")
        co_await calistir_betigi(o);
    else if (ad == "yok")
        co_await o.bekle(2500ms);
    else if (ad == "hiz")
        co_await hiz_betigi(o, argumanlar);
    else
        co_await varsayilan_betik(o);
}

std::optional<std::string> kontrol_satiri(const mesaj::Kontrol& m) {
    if (auto* l = std::get_if<mesaj::EkranListesi>(&m)) {
        std::string ekranlar;
        for (const auto& e : l->ekranlar) {
            if (!ekranlar.empty()) ekranlar += ", ";
            ekranlar += e.ad + ' ' + std::to_string(e.genislik) + 'x' + std::to_string(e.yukseklik);
        }
        // Index 255 is the 256th screen, not the first.
        return "Monitörler: " + ekranlar + " (görüntülenen " +
               std::to_string(static_cast<unsigned>(l->secili) + 1) + ")";
    }
    if (auto* d = std::get_if<mesaj::CtrlAltDelDestegi>(&m))
        return std::string("Karşı taraf ") +
               (d->destek ? "hizmet olarak çalışıyor" : "uygulama olarak çalışıyor");
    return std::nullopt;
}

std::string ppm(const GoruntuOlayi& kare) {
    std::string veri =
        "P6 " + std::to_string(kare.genislik) + ' ' + std::to_string(kare.yukseklik) + " 255\n";
    const std::size_t baslik = veri.size();
    veri.resize(baslik + kare.pikseller.size() * 3);
    char* p = veri.data() + baslik;
    for (uint32_t piksel : kare.pikseller) {
        *p++ = static_cast<char>(piksel >> 16);
        *p++ = static_cast<char>(piksel >> 8);
        *p++ = static_cast<char>(piksel);
    }
    return veri;
}

std::string son_kareyi_yaz(SonKare& yuva, const std::filesystem::path& yol) {
    std::optional<GoruntuOlayi> kare;
    {
        std::lock_guard kilit(yuva.kilit);
        kare.swap(yuva.kare);
    }
    if (!kare) throw Hata("hiç kare gelmedi");
    const std::string veri = ppm(*kare);
    dosyaya_yaz(yol, veri);
    return "Son kare kaydedildi: " + yol.string() + " (" + std::to_string(kare->genislik) + "×" +
           std::to_string(kare->yukseklik) + ")";
}

void calistir(const Argumanlar& argumanlar, std::istream& girdi, std::ostream& cikti) {
    if (argumanlar.size() < 2) throw Hata("hedef gerekli");
    auto sifre = sifre_arg(argumanlar, girdi);
    if (!sifre) throw Hata("--sifre gerekli");
    Calisma c{argumanlar, cikti,
              Yeniden{argumanlar[1], host::sunucu_secimi(argumanlar), *sifre, std::nullopt}};

    const unsigned is = std::max(2u, std::thread::hardware_concurrency());
    asio::io_context calisma(static_cast<int>(is));
    // On a strand: the command's waits race timers through Asio's
    // cancellation, which must not meet a completion on another worker.
    auto sonuc = asio::co_spawn(asio::make_strand(calisma), govde(c), asio::use_future);
    std::vector<std::thread> iplikler;
    for (unsigned i = 0; i < is; ++i) iplikler.emplace_back([&] { calisma.run(); });
    sonuc.wait();
    // The command's end stops every task still running (printer, keeper,
    // a session still closing).
    calisma.stop();
    for (auto& t : iplikler) t.join();
    sonuc.get();
}

}  // namespace movra_connect::sina
