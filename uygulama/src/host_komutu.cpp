/*
 * Runs host mode from the command line and stays on the calling thread until the host's event
 * channel closes or a granted elevation ends the process. Options that store or delete the
 * permanent password come first and end the command without starting a host. Otherwise the
 * continuation record and settings are read, the worker threads start, the host is started on
 * them, and a banner is printed from the state it returns. From then on the host's tasks run on
 * the workers and send events through a channel; the calling thread takes them one by one, passes
 * them to subscribers, updates the connected viewer in the shared state and prints a line.
 */
#include "host_komutu.h"

#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "sistem.h"
#include "surum.h"
#include "yayin.h"

namespace movra_connect {

namespace {

using namespace std::chrono_literals;
namespace oturum = cekirdek::oturum;

// A granted elevation ends this process after this pause, so that the
// answer reaches the viewer first.
constexpr auto yukseltme_beklemesi = 800ms;
// Host events are copied to this many queued entries per subscriber.
constexpr std::size_t olay_yayini_kapasitesi = 16;

// The runtime: one worker per processor, stopped and joined when dropped.
class Calisma {
  public:
    // The work guard must exist before the first worker calls run(), which would otherwise return
    // at once for lack of work and leave the runtime without threads.
    Calisma() : io_(static_cast<int>(isci_sayisi())), is_(asio::make_work_guard(io_)) {
        for (unsigned i = 0; i < isci_sayisi(); ++i) iscler_.emplace_back([this] { io_.run(); });
    }
    // Dropping the guard alone is not enough: the host's tasks, such as the accept loop, do not
    // end by themselves, so stop() is what makes run() return. The joins must finish before the
    // members are destroyed, since the workers use io_.
    ~Calisma() {
        is_.reset();
        io_.stop();
        for (auto& t : iscler_) t.join();
    }
    Calisma(const Calisma&) = delete;
    Calisma& operator=(const Calisma&) = delete;
    asio::io_context& io() { return io_; }

  private:
    // hardware_concurrency() returns 0 when the count is unknown; the lower bound then gives one
    // worker instead of none.
    static unsigned isci_sayisi() { return std::max(1u, std::thread::hardware_concurrency()); }
    // Must stay declared before the guard and the threads: both refer to it, and members are built
    // in this order and destroyed in reverse.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> iscler_;
};

// An unusable record gives the same result as no "--devam": the host starts without a continuation
// and no error is raised here.
std::optional<host::Devam> devam_secimi(const Argumanlar& argumanlar) {
    auto yol = arg(argumanlar, "--devam");
    if (!yol) return std::nullopt;
    return host::devam_oku(*yol);
}

host::HostSecenek secenekler(const Argumanlar& argumanlar) {
    host::HostSecenek s;
    s.sunucu = host::sunucu_secimi(argumanlar);
    s.port = sayi_arg<uint16_t>(argumanlar, "--port").value_or(host::varsayilan_port);
    s.sinama = bayrak_var_mi(argumanlar, "--sinama");
    s.sentetik = bayrak_var_mi(argumanlar, "--sentetik");
    s.pano = !bayrak_var_mi(argumanlar, "--pano-kapali");
    s.arayuz = false;
    s.hizmet = bayrak_var_mi(argumanlar, "--hizmet");
    return s;
}

// Events other than a connection or its end leave the value as it is.
void bagliyi_guncelle(const host::HostBilgisi& bilgi, const oturum::HostOlayi& olay) {
    std::lock_guard k(bilgi.bagli->kilit);
    if (const auto* b = std::get_if<oturum::Baglandi>(&olay))
        bilgi.bagli->deger.emplace(b->ad, b->numara);
    else if (std::holds_alternative<oturum::Bitti>(olay))
        bilgi.bagli->deger.reset();
}

// al() blocks until an event arrives and gives nothing once the channel is closed, which ends the
// loop.
void olay_dongusu(cekirdek::kanal::Alici<oturum::HostOlayi>& olaylar,
                  const host::HostBilgisi& bilgi, Yayinci<oturum::HostOlayi>& yayin) {
    while (auto olay = olaylar.al()) {
        yayin.gonder(*olay);
        bagliyi_guncelle(bilgi, *olay);
        std::cout << olay_satiri(*olay) << '\n' << std::flush;
        if (std::holds_alternative<oturum::Yukselt>(*olay)) {
            std::this_thread::sleep_for(yukseltme_beklemesi);
            // _exit flushes no streams, so text still buffered would be lost.
            std::cout.flush();
            std::cerr.flush();
            // The runtime's workers are still running: end without unwinding
            // static state under them.
            ::_exit(0);
        }
    }
}

}  // namespace

// A new event kind needs an overload in Satir, or the visit does not compile.
std::string olay_satiri(const oturum::HostOlayi& olay) {
    struct Satir {
        std::string operator()(const oturum::Baglandi& b) const {
            return "Bağlandı: " + b.ad + " (" + cekirdek::kimlik::numara_metni(b.numara) + ")";
        }
        std::string operator()(const oturum::Bitti&) const { return "Bağlantı bitti"; }
        std::string operator()(const oturum::YeniSifre& y) const {
            return "Yeni şifre: " + y.sifre;
        }
        std::string operator()(const oturum::Yukselt&) const {
            return "Yönetici yetkisiyle yeniden başlatılıyor…";
        }
    };
    return std::visit(Satir{}, olay);
}

// Shows the number known at start-up, not the live one, which the signalling server may replace
// later. The port is the bound one, so it can differ from the one asked for.
void afis_yaz(std::ostream& cikti, const host::HostBilgisi& bilgi) {
    cikti << "Movra Zoredez " << surum << (bilgi.yonetici ? " (yönetici)" : "") << '\n';
    cikti << "  Numara : " << cekirdek::kimlik::numara_metni(bilgi.ilk_numara) << '\n';
    {
        std::lock_guard k(bilgi.gecici_sifre->kilit);
        cikti << "  Şifre  : " << bilgi.gecici_sifre->deger << '\n';
    }
    // Only the existence of the permanent password is taken out of the lock; its text is not
    // printed.
    bool kalici = false;
    {
        std::lock_guard k(bilgi.kalici_sifre->kilit);
        kalici = bilgi.kalici_sifre->deger.has_value();
    }
    if (kalici) cikti << "  Kalıcı şifre tanımlı (gözetimsiz erişim açık)\n";
    cikti << "  Adres  : " << bilgi.yerel_ip.value_or("?") << ':' << bilgi.port << '\n';
    cikti << "  Güvenlik kodu: " << bilgi.parmak_izi << '\n';
    if (bilgi.sinama) cikti << "  Sınama kipi: fare ve klavye uygulanmaz\n";
    // Stays empty when no signalling server is chosen, and the line is then left out.
    std::optional<std::string> durum;
    {
        std::lock_guard k(bilgi.sunucu_durumu->kilit);
        if (bilgi.sunucu_durumu->deger) durum = bilgi.sunucu_durumu->deger->second;
    }
    if (durum) cikti << "  İnternet: " << *durum << '\n';
    cikti << "Bağlantı bekleniyor…\n";
}

std::optional<std::string> kalici_sifre_secimi(const Argumanlar& argumanlar, std::istream& girdi) {
    // Asked for but not given: starting a host instead would surprise.
    if (bayrak_var_mi(argumanlar, "--kalici-sifre-belirle") &&
        !arg(argumanlar, "--kalici-sifre-belirle") &&
        !bayrak_var_mi(argumanlar, kalici_sifre_stdin_bayragi))
        throw cekirdek::Hata(std::string(kalici_sifre_eksik_metni));
    return sifre_arg(argumanlar, girdi, kalici_sifre_stdin_bayragi, "--kalici-sifre-belirle");
}

void host_komutu(const Argumanlar& argumanlar) {
    host_komutu(argumanlar, std::cin);
}

void host_komutu(const Argumanlar& argumanlar, std::istream& girdi) {
    // Checked before deletion, so when both options are given the new password is stored and the
    // delete option is ignored.
    if (auto sifre = kalici_sifre_secimi(argumanlar, girdi)) {
        sistem::kalici_sifre_kaydet(*sifre);
        std::cout << "Kalıcı şifre kaydedildi\n";
        return;
    }
    if (bayrak_var_mi(argumanlar, "--kalici-sifre-sil")) {
        sistem::kalici_sifre_kaydet(std::nullopt);
        std::cout << "Kalıcı şifre silindi\n";
        return;
    }
    // A valid record's file is deleted by this read, so the record cannot be used again even if
    // the start below fails.
    auto devam = devam_secimi(argumanlar);
    const host::HostSecenek secenek = secenekler(argumanlar);

    // Declared before everything built on its io_context, so it is destroyed last; if baslat
    // throws, unwinding stops and joins the workers.
    Calisma calisma;
    // The sender is moved into baslat and none is kept here, since a sender held by this function
    // would keep the event loop waiting forever.
    auto [gonderen, alici] = cekirdek::kanal::yeni<oturum::HostOlayi>();
    auto kesme = std::make_shared<cekirdek::dosya::Tetik>();
    host::HostBilgisi bilgi =
        host::baslat(calisma.io(), secenek, std::move(devam), std::move(gonderen), kesme);

    // Other user interfaces of this process subscribe here; this command
    // has none, so its first receiver is dropped at once.
    Yayinci<oturum::HostOlayi> yayin(olay_yayini_kapasitesi);
    (void)yayin.abone_ol();

    afis_yaz(std::cout, bilgi);
    std::cout.flush();
    olay_dongusu(alici, bilgi, yayin);
}

}  // namespace movra_connect
