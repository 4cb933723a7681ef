#include "oturum_koprusu.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <set>
#include <thread>
#include <variant>

#include "cekirdek/hata.h"
#include "cekirdek/karo.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_kare.h"
#include "cekirdek/tasima.h"
#include "quic/quic.h"

namespace kopru {

using namespace std::chrono_literals;
using cekirdek::Hata;
using cekirdek::mesaj::KareBasligi;
using cekirdek::mesaj::Kontrol;
using cekirdek::oturum::Gonderim;
using Baytlar = std::vector<uint8_t>;

namespace {

// Frame streams: the kind byte, then framed header and payload.
constexpr uint8_t h264_akisi = 1;
constexpr uint8_t karo_akisi = 3;
// The viewer refuses payloads above this.
constexpr uint32_t azami_yuk = 8'388'608;
// The datagram copy leaves this long after the stream copy starts.
constexpr auto datagram_gecikmesi = 15ms;
// The viewer's loop looks at its reorder buffers at least this often.
constexpr auto izleyici_tiki = 50ms;
constexpr std::size_t izleyici_kanal_kapasitesi = 64;
constexpr uint32_t karo_biti = 0x80000000u;
// How long set-up and tear-down may take before something is wrong.
constexpr auto kurulum_siniri = 10s;
constexpr auto kapanis_siniri = 5s;

std::array<uint8_t, 4> be32(uint32_t n) {
    return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

// One frame copy as the viewer's readers pass it on.
struct GelenKare {
    KareBasligi baslik;
    Baytlar yuk;
    bool datagram = false;
    bool karo = false;
};
struct Tik {};
using IzleyiciOgesi = std::variant<GelenKare, Tik>;
using IzleyiciKanali =
    asio::experimental::concurrent_channel<void(asio::error_code, IzleyiciOgesi)>;

}  // namespace

struct Kopru::Ic {
    KopruAyari ayar;
    std::function<void(const Goruntu&)> goruntu_cb;

    std::optional<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is;
    std::vector<std::thread> iplikler;

    quic::Uc host_ucu;
    quic::Uc izleyici_ucu;
    quic::Baglanti host_b;
    quic::Baglanti izleyici_b;

    cekirdek::oturum::PaylasilanGonderim gonderim;
    std::thread yakalama;
    std::optional<IzleyiciKanali> izleyici_kanali;

    mutable std::mutex olay_kilit;
    Olaylar olaylar;

    std::atomic<bool> duruyor{false};
    std::mutex canli_kilit;
    std::condition_variable canli_bitti;
    int canli = 0;

    template <class F>
    void olay(F&& f) {
        std::lock_guard k(olay_kilit);
        f(olaylar);
    }

    // Starts a task; counted so that tear-down can wait for it.
    void baslat(asio::awaitable<void> a) {
        {
            std::lock_guard k(canli_kilit);
            ++canli;
        }
        asio::co_spawn(*io, std::move(a), [this](std::exception_ptr) {
            std::lock_guard k(canli_kilit);
            if (--canli == 0) canli_bitti.notify_all();
        });
    }

    void kur(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak);
    void durdur();

    // Host side.
    asio::awaitable<void> kare_gonderici(cekirdek::kanal::Alici<cekirdek::oturum::KareOgesi> al);
    asio::awaitable<void> datagram_gonder(Baytlar veri);
    asio::awaitable<std::optional<quic::GonderYarisi>> akisa_yaz(
        const cekirdek::oturum::KareOgesi& oge, bool sifirla);
    asio::awaitable<void> kontrol_okuyucu();
    void kontrol_isle(const Kontrol& k);

    // Viewer side.
    asio::awaitable<void> datagram_okuyucu();
    asio::awaitable<void> akis_kabulcu();
    asio::awaitable<void> akis_okuyucu(quic::AlYarisi al);
    asio::awaitable<void> tikci();
    asio::awaitable<void> izleyici_dongusu(quic::GonderYarisi kontrol);
};

// ---------------------------------------------------------------------------
// Set-up and tear-down

void Kopru::Ic::kur(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak) {
    io.emplace();
    is.emplace(asio::make_work_guard(*io));
    for (unsigned i = 0; i < std::max(1u, ayar.is_parcacigi); ++i)
        iplikler.emplace_back([this] { io->run(); });
    izleyici_kanali.emplace(*io, izleyici_kanal_kapasitesi);

    namespace tasima = cekirdek::tasima;
    host_ucu = quic::Uc::bagla(io->get_executor(), {asio::ip::address_v4::loopback(), 0},
                               tasima::sunucu_ayari(tasima::oturum_alpn));
    izleyici_ucu = tasima::istemci_ucu(io->get_executor(), tasima::oturum_alpn);
    auto baglanti = asio::co_spawn(
        *io,
        [this]() -> asio::awaitable<std::pair<quic::Baglanti, quic::Baglanti>> {
            auto i = co_await tasima::baglan(izleyici_ucu, host_ucu.yerel_adres());
            auto h = co_await host_ucu.kabul();
            co_return std::pair{std::move(h), std::move(i)};
        },
        asio::use_future);
    if (baglanti.wait_for(kurulum_siniri) != std::future_status::ready)
        throw Hata("bağlantı kurulamadı");
    std::tie(host_b, izleyici_b) = baglanti.get();

    // The send state as the host session builds it once authenticated.
    gonderim =
        cekirdek::paylas<Gonderim>(Gonderim::yeni(ayar.azami_kbit, host_b.rtt(), ayar.karo_izinli));

    // The viewer opens the control stream; the host sees it with its first
    // message.
    auto kontrol = asio::co_spawn(*io, izleyici_b.cift_yonlu_ac(), asio::use_future);
    if (kontrol.wait_for(kurulum_siniri) != std::future_status::ready)
        throw Hata("kontrol akışı açılamadı");
    quic::CiftAkis cift = kontrol.get();

    baslat(kontrol_okuyucu());
    baslat(datagram_okuyucu());
    baslat(akis_kabulcu());
    baslat(tikci());
    baslat(izleyici_dongusu(std::move(cift.gonder)));

    auto [gonderen, alici] = cekirdek::kanal::yeni<cekirdek::oturum::KareOgesi>(1);
    baslat(kare_gonderici(std::move(alici)));
    auto yakalayici =
        cekirdek::paylas<std::unique_ptr<cekirdek::yakalama::Yakalayici>>(std::move(kaynak));
    yakalama = std::thread([this, yakalayici, g = std::move(gonderen)]() mutable {
        try {
            cekirdek::oturum::yakalama_calistir(gonderim, yakalayici, std::move(g), ayar.azami_kbit,
                                                ayar.karo_izinli, ayar.ortam);
        } catch (const std::exception& e) {
            olay([&](Olaylar& o) { o.yakalama_hatasi = e.what(); });
        }
    });
}

void Kopru::Ic::durdur() {
    if (gonderim) {
        std::lock_guard k(gonderim->kilit);
        gonderim->deger.dur = true;
    }
    // Closing first fails every pending write, so the frame sender ends and
    // drops the channel even if the viewer had stopped reading; the capture
    // thread then ends at its next iteration or hand-over.
    duruyor = true;
    if (host_b.gecerli_mi()) host_b.kapat(0, "bitti");
    if (izleyici_b.gecerli_mi()) izleyici_b.kapat(0, "bitti");
    if (izleyici_kanali) izleyici_kanali->close();
    if (yakalama.joinable()) yakalama.join();
    {
        std::unique_lock k(canli_kilit);
        canli_bitti.wait_for(k, kapanis_siniri, [this] { return canli == 0; });
    }
    host_b = {};
    izleyici_b = {};
    host_ucu = {};
    izleyici_ucu = {};
    is.reset();
    if (io) io->stop();
    for (auto& t : iplikler) t.join();
    izleyici_kanali.reset();
    io.reset();  // destroys whatever task frames were left, while all else lives
}

Kopru::Kopru(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak, KopruAyari ayar,
             std::function<void(const Goruntu&)> goruntu)
    : ic_(std::make_shared<Ic>()) {
    ic_->ayar = std::move(ayar);
    ic_->goruntu_cb = std::move(goruntu);
    try {
        ic_->kur(std::move(kaynak));
    } catch (...) {
        ic_->durdur();
        throw;
    }
}

Kopru::~Kopru() {
    ic_->durdur();
}

Olaylar Kopru::olaylar() const {
    std::lock_guard k(ic_->olay_kilit);
    return ic_->olaylar;
}

const cekirdek::oturum::PaylasilanGonderim& Kopru::gonderim() const {
    return ic_->gonderim;
}

// ---------------------------------------------------------------------------
// Host side: the frame sender

asio::awaitable<void> Kopru::Ic::datagram_gonder(Baytlar veri) {
    asio::steady_timer t(co_await asio::this_coro::executor, datagram_gecikmesi);
    co_await t.async_wait(asio::use_awaitable);
    if (!host_b.datagram_gonder(veri)) olay([](Olaylar& o) { ++o.datagram_gonderilen; });
}

asio::awaitable<std::optional<quic::GonderYarisi>> Kopru::Ic::akisa_yaz(
    const cekirdek::oturum::KareOgesi& oge, bool sifirla) {
    quic::GonderYarisi akis = co_await host_b.tek_yonlu_ac();
    akis.oncelik_ayarla(0);
    if (sifirla) {
        // Lost on purpose: not one byte of it leaves.
        akis.sifirla(0);
        olay([](Olaylar& o) { ++o.sifirlanan_akis; });
        co_return std::nullopt;
    }
    Baytlar baslik = cekirdek::mesaj::kodla(oge.baslik);
    Baytlar on;
    on.reserve(1 + 4 + baslik.size() + 4);
    on.push_back(oge.karo ? karo_akisi : h264_akisi);
    auto bl = be32(static_cast<uint32_t>(baslik.size()));
    on.insert(on.end(), bl.begin(), bl.end());
    on.insert(on.end(), baslik.begin(), baslik.end());
    auto yl = be32(static_cast<uint32_t>(oge.veri.size()));
    on.insert(on.end(), yl.begin(), yl.end());
    std::array<asio::const_buffer, 2> parcalar{asio::buffer(on), asio::buffer(oge.veri)};
    co_await asio::async_write(akis, parcalar, asio::use_awaitable);
    std::error_code e;
    co_await akis.bitir(asio::redirect_error(asio::use_awaitable, e));  // failure ignored
    co_return std::optional<quic::GonderYarisi>(std::move(akis));
}

asio::awaitable<void> Kopru::Ic::kare_gonderici(
    cekirdek::kanal::Alici<cekirdek::oturum::KareOgesi> al) {
    // Streams written and finished, by frame number, oldest first.
    std::deque<std::pair<uint32_t, quic::GonderYarisi>> kare_akislari;
    try {
        while (auto oge = co_await al.async_al()) {
            std::vector<uint32_t> yoldakiler;
            {
                std::lock_guard k(gonderim->kilit);
                Gonderim& g = gonderim->deger;
                g.iptaller.clear();
                for (const auto& y : g.yolda) yoldakiler.push_back(y.numara);
                g.ekran_degisti = false;  // one display: nothing to announce
            }
            // Frames no longer on the way (answered or given up) need their
            // streams no more.
            std::erase_if(kare_akislari, [&](auto& ka) {
                if (std::find(yoldakiler.begin(), yoldakiler.end(), ka.first) != yoldakiler.end())
                    return false;
                ka.second.sifirla(0);
                olay([](Olaylar& o) { ++o.sifirlanan_akis; });
                return true;
            });

            KayipKarari karar = ayar.kayip ? ayar.kayip(*oge) : KayipKarari{};
            Baytlar dg = cekirdek::oturum::datagram_karesi(oge->baslik, oge->veri);
            if (oge->karo) dg.insert(dg.begin(), {0xFF, 0xFF});
            auto azami = host_b.azami_datagram();
            bool datagram = azami && dg.size() <= *azami && !karar.datagram_dusur;
            if (datagram) baslat(datagram_gonder(std::move(dg)));

            auto akis = co_await akisa_yaz(*oge, karar.akis_sifirla);
            if (akis) kare_akislari.emplace_back(oge->baslik.numara, std::move(*akis));
            olay([&](Olaylar& o) {
                o.gonderilen.push_back(oge->baslik.numara);
                if (oge->baslik.anahtar_kare) o.anahtar_kareler.push_back(oge->baslik.numara);
                if (!akis && !datagram) o.kaybedilen.push_back(oge->baslik.numara);
            });
            std::lock_guard k(gonderim->kilit);
            if (gonderim->deger.dur) break;
        }
    } catch (const std::exception&) {
        // A failed write ends frame sending, as in the session.
    }
    // Dropping the receiving end lets a capture thread waiting on it end.
}

// ---------------------------------------------------------------------------
// Host side: the control reader

void Kopru::Ic::kontrol_isle(const Kontrol& k) {
    const auto simdi = std::chrono::steady_clock::now();
    std::lock_guard kilit(gonderim->kilit);
    Gonderim& g = gonderim->deger;
    auto bul = [&g](uint32_t n) {
        return std::find_if(g.yolda.begin(), g.yolda.end(),
                            [n](const auto& y) { return y.numara == n; });
    };
    if (std::holds_alternative<cekirdek::mesaj::AnahtarKareIste>(k)) {
        g.anahtar_iste = true;
        olay([](Olaylar& o) { ++o.host_anahtar_istegi; });
    } else if (auto* a = std::get_if<cekirdek::mesaj::KareAlindi>(&k)) {
        g.rtt = host_b.rtt();
        if (auto y = bul(a->numara); y != g.yolda.end()) {
            auto gecikme = std::max<std::chrono::nanoseconds>(simdi - y->gonderildi, 0ns);
            uint64_t bayt = y->bayt;
            g.yolda.erase(y);
            g.hiz.kare_gonderildi(bayt, gecikme, g.rtt);
        }
        if (a->numara >= karo_biti && g.karo_izinli) g.karo_olaylari.push_back({a->numara, true});
        olay([](Olaylar& o) { ++o.host_alindi; });
    } else if (auto* kk = std::get_if<cekirdek::mesaj::KareKayip>(&k)) {
        if (auto y = bul(kk->numara); y != g.yolda.end()) {
            g.yolda.erase(y);
            g.iptaller.push_back(kk->numara);
            g.hiz.kare_gonderildi(0, cekirdek::oturum::zaman_asimi(g.rtt), g.rtt);
        }
        if (kk->numara >= karo_biti && g.karo_izinli)
            g.karo_olaylari.push_back({kk->numara, false});
        olay([&](Olaylar& o) { o.host_kayip.push_back(kk->numara); });
    } else if (std::holds_alternative<cekirdek::mesaj::Ayril>(k)) {
        g.dur = true;
    }
}

asio::awaitable<void> Kopru::Ic::kontrol_okuyucu() {
    try {
        quic::CiftAkis cift = co_await host_b.cift_yonlu_kabul();
        while (true) kontrol_isle(co_await cekirdek::mesaj::oku<Kontrol>(cift.al));
    } catch (const std::exception&) {
    }
    // The end of the control stream ends the session.
    std::lock_guard k(gonderim->kilit);
    gonderim->deger.dur = true;
}

// ---------------------------------------------------------------------------
// Viewer side: readers

asio::awaitable<void> Kopru::Ic::datagram_okuyucu() {
    try {
        while (true) {
            Baytlar d = co_await izleyici_b.datagram_al();
            bool karo = d.size() >= 2 && d[0] == 0xFF && d[1] == 0xFF;
            std::span<const uint8_t> govde(d);
            if (karo) govde = govde.subspan(2);
            auto cozulen = cekirdek::oturum::datagram_coz(govde);
            if (!cozulen) continue;
            IzleyiciOgesi oge = GelenKare{cozulen->first, std::move(cozulen->second), true, karo};
            co_await izleyici_kanali->async_send(asio::error_code{}, std::move(oge),
                                                 asio::use_awaitable);
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> Kopru::Ic::akis_kabulcu() {
    try {
        while (true) baslat(akis_okuyucu(co_await izleyici_b.tek_yonlu_kabul()));
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> Kopru::Ic::akis_okuyucu(quic::AlYarisi al) {
    try {
        uint8_t tur = 0;
        co_await al.tam_oku(asio::buffer(&tur, 1));
        if (tur != h264_akisi && tur != karo_akisi) co_return;
        Baytlar baslik_b = co_await cekirdek::mesaj::cerceve_oku(al);
        auto baslik = cekirdek::mesaj::coz<KareBasligi>(baslik_b);
        std::array<uint8_t, 4> uzunluk{};
        co_await al.tam_oku(asio::buffer(uzunluk));
        uint32_t n = (uint32_t(uzunluk[0]) << 24) | (uint32_t(uzunluk[1]) << 16) |
                     (uint32_t(uzunluk[2]) << 8) | uint32_t(uzunluk[3]);
        if (n > azami_yuk) co_return;  // "kare çok büyük": only this stream is given up
        Baytlar yuk(n);
        if (n > 0) co_await al.tam_oku(asio::buffer(yuk));
        IzleyiciOgesi oge = GelenKare{baslik, std::move(yuk), false, tur == karo_akisi};
        co_await izleyici_kanali->async_send(asio::error_code{}, std::move(oge),
                                             asio::use_awaitable);
    } catch (const std::exception&) {
        // A reset stream (its frame already arrived, or was lost on purpose)
        // ends here silently.
    }
}

asio::awaitable<void> Kopru::Ic::tikci() {
    asio::steady_timer t(co_await asio::this_coro::executor);
    while (!duruyor) {
        t.expires_after(izleyici_tiki);
        co_await t.async_wait(asio::use_awaitable);
        izleyici_kanali->try_send(asio::error_code{}, IzleyiciOgesi{Tik{}});
    }
}

// ---------------------------------------------------------------------------
// Viewer side: the picture loop

namespace {

// The viewer's decoding state: reorder buffers, decoder, canvas. The canvas
// is not seeded from the last H.264 picture after a switch to tiles: the
// planner starts every tile-loop run with an empty mirror, so it sends every
// tile again anyway.
struct Izleyici {
    cekirdek::oturum::Siralayici sira;
    cekirdek::oturum::KaroSiralayici karo_sira;
    cekirdek::kodlama::Cozucu cozucu = cekirdek::kodlama::Cozucu::yeni();
    cekirdek::karo::Tuval tuval;
    std::optional<std::pair<uint32_t, uint64_t>> bekleyen_karo;  // (number, capture time)
    uint64_t son_zaman = 0;
    std::set<uint32_t> gorulen;  // numbers seen, for first-arrival counts
};

}  // namespace

asio::awaitable<void> Kopru::Ic::izleyici_dongusu(quic::GonderYarisi kontrol) {
    Izleyici iz;
    auto yaz = [&kontrol](Kontrol k) -> asio::awaitable<void> {
        co_await cekirdek::mesaj::yaz(kontrol, k);
    };
    try {
        while (!duruyor) {
            IzleyiciOgesi oge = co_await izleyici_kanali->async_receive(asio::use_awaitable);
            if (auto* k = std::get_if<GelenKare>(&oge)) {
                uint32_t n = k->baslik.numara;
                if (iz.gorulen.insert(n).second) {
                    bool dg = k->datagram;
                    olay([dg](Olaylar& o) { ++(dg ? o.datagramla_gelen : o.akisla_gelen); });
                }
                if (k->karo)
                    iz.karo_sira.ekle(k->baslik, std::move(k->yuk));
                else
                    iz.sira.ekle(k->baslik, std::move(k->yuk));
            }
            if (izleyici_b.kapanis()) break;
            auto bekleme = 2 * izleyici_b.rtt() + 300ms;
            auto simdi = cekirdek::oturum::Saat::now();

            for (auto& s : iz.sira.al(bekleme, simdi)) {
                if (std::holds_alternative<cekirdek::oturum::AnahtarKareIsareti>(s)) {
                    olay([](Olaylar& o) { ++o.izleyici_anahtar_istegi; });
                    co_await yaz(cekirdek::mesaj::AnahtarKareIste{});
                    continue;
                }
                auto& kare = std::get<cekirdek::oturum::Kare>(s);
                std::optional<cekirdek::kodlama::CozulmusKare> resim;
                bool hata = false;
                try {
                    resim = iz.cozucu.coz(kare.yuk);
                } catch (const Hata&) {
                    hata = true;
                }
                if (hata) {
                    olay([](Olaylar& o) {
                        ++o.cozme_hatasi;
                        ++o.izleyici_anahtar_istegi;
                    });
                    co_await yaz(cekirdek::mesaj::AnahtarKareIste{});
                } else if (resim && kare.baslik.zaman >= iz.son_zaman) {
                    iz.son_zaman = kare.baslik.zaman;
                    Goruntu g{resim->pikseller,   resim->genislik,   resim->yukseklik,
                              kare.baslik.numara, kare.baslik.zaman, false};
                    if (goruntu_cb) goruntu_cb(g);
                    olay([](Olaylar& o) { ++o.goruntu; });
                }
                co_await yaz(cekirdek::mesaj::KareAlindi{kare.baslik.numara});
            }

            for (auto& s : iz.karo_sira.al(bekleme, simdi)) {
                if (auto* kayip = std::get_if<cekirdek::oturum::KayipIsareti>(&s)) {
                    uint32_t n = kayip->numara;
                    olay([n](Olaylar& o) { o.izleyici_kayip.push_back(n); });
                    co_await yaz(cekirdek::mesaj::KareKayip{n});
                    continue;
                }
                auto& kare = std::get<cekirdek::oturum::Kare>(s);
                bool basarili = true;
                try {
                    iz.tuval.uygula(cekirdek::mesaj::coz<cekirdek::karo::KaroGuncelleme>(kare.yuk));
                } catch (const Hata&) {
                    basarili = false;
                }
                uint32_t n = kare.baslik.numara;
                if (basarili) {
                    iz.bekleyen_karo = std::pair{n, kare.baslik.zaman};
                    co_await yaz(cekirdek::mesaj::KareAlindi{n});
                } else {
                    olay([n](Olaylar& o) {
                        ++o.cozme_hatasi;
                        o.izleyici_kayip.push_back(n);
                    });
                    co_await yaz(cekirdek::mesaj::KareKayip{n});
                }
            }

            if (iz.bekleyen_karo) {
                auto [n, zaman] = *iz.bekleyen_karo;
                iz.bekleyen_karo.reset();
                if (zaman >= iz.son_zaman) {
                    iz.son_zaman = zaman;
                    Goruntu g{iz.tuval.pikseller(),
                              iz.tuval.genislik(),
                              iz.tuval.yukseklik(),
                              n,
                              zaman,
                              true};
                    if (goruntu_cb) goruntu_cb(g);
                    olay([](Olaylar& o) { ++o.goruntu; });
                }
            }
        }
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------

DiziKaynagi::DiziKaynagi(Uretici uret) : uret_(std::move(uret)) {}

std::optional<cekirdek::yakalama::Ekran> DiziKaynagi::yakala(std::chrono::nanoseconds zaman_asimi) {
    if (!bitti_) {
        if (auto e = uret_(sira_)) {
            ++sira_;
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(zaman_asimi, 5ms));
            std::lock_guard k(son_->kilit);
            son_->ekran = *e;
            son_->adet = sira_;
            return e;
        }
        bitti_ = true;
        std::lock_guard k(son_->kilit);
        son_->bitti = true;
    }
    std::this_thread::sleep_for(zaman_asimi);  // a still screen: nothing new
    return std::nullopt;
}

std::vector<Piksel> piksellere(const cekirdek::yakalama::Ekran& ekran) {
    std::vector<Piksel> p(std::size_t(ekran.genislik) * ekran.yukseklik);
    const uint8_t* b = ekran.pikseller.data();
    for (std::size_t i = 0; i < p.size(); ++i, b += 4)
        p[i] = (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
    return p;
}

}  // namespace kopru
