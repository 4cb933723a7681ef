/*
 * Runs a host session and a scripted viewer against each other over a loopback QUIC connection, so
 * a test can inspect pictures and events from both ends. Set-up connects the two endpoints, opens
 * the control stream, starts the viewer's tasks and then the host session. Datagram and stream
 * readers push frame copies into one channel; a single picture loop takes them out, reorders and
 * decodes them, calls the test's callback and answers the host on the control stream. Host hooks
 * and viewer tasks write their counts under one lock, and tear-down closes the viewer's
 * connection, waits for the tasks and then stops the threads.
 */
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
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/oturum_host.h"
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

// The viewer's loop looks at its reorder buffers at least this often.
constexpr auto izleyici_tiki = 50ms;
// When this many items are queued, the readers wait in async_send until the picture loop catches
// up.
constexpr std::size_t izleyici_kanal_kapasitesi = 64;
// How long set-up and tear-down may take before something is wrong.
constexpr auto kurulum_siniri = 10s;
// Upper bound on the wait for running tasks in durdur; tasks still alive after it are abandoned
// and destroyed with the io_context.
constexpr auto kapanis_siniri = 5s;

// One frame copy as the viewer's readers pass it on.
struct GelenKare {
    KareBasligi baslik;
    Baytlar yuk;
    // Tells which copy of the frame this is. The loop uses it for the arrival counts alone; both
    // copies take the same path afterwards.
    bool datagram = false;
    bool karo = false;
};
// Carries no data: receiving one just wakes the picture loop so it drains its reorder buffers even
// when no frame arrives.
struct Tik {};
using IzleyiciOgesi = std::variant<GelenKare, Tik>;
using IzleyiciKanali =
    asio::experimental::concurrent_channel<void(asio::error_code, IzleyiciOgesi)>;

// The host's input injector: these tests send no input.
class BosGirdi final : public cekirdek::girdi::GirdiUygulayici {
  public:
    void uygula(const cekirdek::mesaj::Girdi&) override {}
    void ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

}  // namespace

// Everything the tasks and hooks touch. They hold a plain pointer to it, so durdur has to end the
// threads and destroy the leftover task frames before this object goes.
struct Kopru::Ic {
    KopruAyari ayar;
    std::function<void(const Goruntu&)> goruntu_cb;

    // Optional so that durdur can destroy it at a chosen moment, before the members that suspended
    // tasks still refer to.
    std::optional<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is;
    std::vector<std::thread> iplikler;

    quic::Uc host_ucu;
    quic::Uc izleyici_ucu;
    quic::Baglanti host_b;
    quic::Baglanti izleyici_b;

    cekirdek::oturum::PaylasilanGonderim gonderim;  // once the session has made it
    std::optional<IzleyiciKanali> izleyici_kanali;

    // Guards both olaylar and gonderim, which io threads write and the test's thread reads.
    mutable std::mutex olay_kilit;
    Olaylar olaylar;

    std::atomic<bool> duruyor{false};
    std::mutex canli_kilit;
    std::condition_variable canli_bitti;
    // Tasks started through baslat and not yet finished; guarded by canli_kilit.
    int canli = 0;

    // Runs f on the event record with the lock held, so f has to be short and must not call olay
    // again: the mutex is not recursive.
    template <class F>
    void olay(F&& f) {
        std::lock_guard k(olay_kilit);
        f(olaylar);
    }

    // Starts a task; counted so that tear-down can wait for it.
    void baslat(asio::awaitable<void> a) {
        {
            // Counted before the spawn, because the task may finish on another thread at once and
            // would otherwise bring the count below zero.
            std::lock_guard k(canli_kilit);
            ++canli;
        }
        // The completion handler ignores the exception, so a task that throws simply counts as
        // finished.
        asio::co_spawn(*io, std::move(a), [this](std::exception_ptr) {
            std::lock_guard k(canli_kilit);
            if (--canli == 0) canli_bitti.notify_all();
        });
    }

    void kur(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak);
    void durdur();

    // Host side: the session, its outcome recorded.
    asio::awaitable<void> oturum(asio::awaitable<cekirdek::oturum::HostOturumSonucu> a);

    // Viewer side.
    asio::awaitable<void> izleyici_kontrolu(quic::AlYarisi al);
    asio::awaitable<void> datagram_okuyucu();
    asio::awaitable<void> akis_kabulcu();
    asio::awaitable<void> akis_okuyucu(quic::AlYarisi al);
    asio::awaitable<void> tikci();
    asio::awaitable<void> izleyici_dongusu(quic::GonderYarisi kontrol);
};

// ---------------------------------------------------------------------------
// Set-up and tear-down

void Kopru::Ic::kur(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak) {
    // Threads start before any connection work because the waits below block the calling thread;
    // with no thread in run(), they could only time out. A setting of 0 threads still gives one.
    io.emplace();
    is.emplace(asio::make_work_guard(*io));
    for (unsigned i = 0; i < std::max(1u, ayar.is_parcacigi); ++i)
        iplikler.emplace_back([this] { io->run(); });
    izleyici_kanali.emplace(*io, izleyici_kanal_kapasitesi);

    namespace tasima = cekirdek::tasima;
    host_ucu = quic::Uc::bagla(io->get_executor(), {asio::ip::address_v4::loopback(), 0},
                               tasima::sunucu_ayari(tasima::oturum_alpn));
    izleyici_ucu = tasima::istemci_ucu(io->get_executor(), tasima::oturum_alpn);
    // One coroutine plays both ends in turn: the viewer connects first, then the host accepts the
    // connection that is already waiting. A time-out or a failure throws to the constructor, which
    // tears down whatever exists by then.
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

    // The viewer opens the control stream with a message of its own, which
    // stands in for the handshake: the host takes it off before the
    // session starts.
    auto kontrol = asio::co_spawn(
        *io,
        [this]() -> asio::awaitable<std::pair<quic::CiftAkis, quic::CiftAkis>> {
            quic::CiftAkis i = co_await izleyici_b.cift_yonlu_ac();
            Kontrol merhaba = cekirdek::mesaj::Yedek{};
            // This write has to precede the accept below: a QUIC peer learns of a stream only when
            // something arrives on it, so accepting first would wait until the time-out.
            co_await cekirdek::mesaj::yaz(i.gonder, merhaba);
            quic::CiftAkis h = co_await host_b.cift_yonlu_kabul();
            (void)co_await cekirdek::mesaj::oku<Kontrol>(h.al);
            co_return std::pair{std::move(h), std::move(i)};
        },
        asio::use_future);
    if (kontrol.wait_for(kurulum_siniri) != std::future_status::ready)
        throw Hata("kontrol akışı açılamadı");
    auto [host_cift, izleyici_cift] = kontrol.get();

    // The viewer's tasks start before the host session, so the first frames already find their
    // readers. Each half of the control stream has a single owner: one task reads it, the picture
    // loop writes it.
    baslat(izleyici_kontrolu(std::move(izleyici_cift.al)));
    baslat(datagram_okuyucu());
    baslat(akis_kabulcu());
    baslat(tikci());
    baslat(izleyici_dongusu(std::move(izleyici_cift.gonder)));

    auto host_ayari = std::make_shared<cekirdek::oturum::HostOturumAyari>();
    host_ayari->azami_kbit = ayar.azami_kbit;
    cekirdek::oturum::OturumKancalari kancalar;
    kancalar.kare.kayip = ayar.kayip;
    // Each frame enters gonderilen, including those lost on purpose. It also counts as lost when
    // neither copy went out: akista false with datagramda true is still a sent frame.
    kancalar.kare.gonderildi = [this](const cekirdek::oturum::KareOgesi& oge, bool akista,
                                      bool datagramda) {
        olay([&](Olaylar& o) {
            o.gonderilen.push_back(oge.baslik.numara);
            if (oge.baslik.anahtar_kare) o.anahtar_kareler.push_back(oge.baslik.numara);
            if (!akista && !datagramda) o.kaybedilen.push_back(oge.baslik.numara);
        });
    };
    kancalar.kare.akis_sifirlandi = [this] { olay([](Olaylar& o) { ++o.sifirlanan_akis; }); };
    kancalar.kare.datagram_gitti = [this] { olay([](Olaylar& o) { ++o.datagram_gonderilen; }); };
    kancalar.geri_bildirim = [this](const Kontrol& k) {
        olay([&](Olaylar& o) {
            if (std::holds_alternative<cekirdek::mesaj::AnahtarKareIste>(k))
                ++o.host_anahtar_istegi;
            else if (std::holds_alternative<cekirdek::mesaj::KareAlindi>(k))
                ++o.host_alindi;
            else if (auto* kk = std::get_if<cekirdek::mesaj::KareKayip>(&k))
                o.host_kayip.push_back(kk->numara);
        });
    };
    // Called with the session's own sending state; until then gonderim() returns an empty default.
    kancalar.gonderim = [this](const cekirdek::oturum::PaylasilanGonderim& g) {
        std::lock_guard k(olay_kilit);
        gonderim = g;
    };
    auto yakalayici =
        cekirdek::paylas<std::unique_ptr<cekirdek::yakalama::Yakalayici>>(std::move(kaynak));
    auto girdi = cekirdek::paylas<std::unique_ptr<cekirdek::girdi::GirdiUygulayici>>(
        std::make_unique<BosGirdi>());
    // The level decides what the viewer may be sent: 3 when tiles are allowed, otherwise 2.
    cekirdek::oturum::Karsi karsi{"izleyici", 1, static_cast<uint16_t>(ayar.karo_izinli ? 3 : 2)};
    baslat(oturum(cekirdek::oturum::host_oturumu(host_b, std::move(host_cift.gonder),
                                                 std::move(host_cift.al), host_ayari, yakalayici,
                                                 girdi, karsi, std::move(kancalar))));
}

// Both ways of failing, an error in the result and an exception, end up in yakalama_hatasi; a
// session that ends without an error leaves it unset.
asio::awaitable<void> Kopru::Ic::oturum(asio::awaitable<cekirdek::oturum::HostOturumSonucu> a) {
    try {
        auto sonuc = co_await std::move(a);
        if (sonuc.hata) olay([&](Olaylar& o) { o.yakalama_hatasi = sonuc.hata; });
    } catch (const std::exception& e) {
        olay([&](Olaylar& o) { o.yakalama_hatasi = e.what(); });
    }
}

// Also runs after a set-up that failed halfway, hence the checks for a missing connection, channel
// or io_context. The io threads have to keep running during the wait, since the tasks need them to
// notice the close and finish.
void Kopru::Ic::durdur() {
    // The viewer leaves: the host session sees the connection close, stops
    // its capture thread and ends; the viewer's tasks fail their reads.
    duruyor = true;
    if (izleyici_b.gecerli_mi()) izleyici_b.kapat(0, "bitti");
    if (izleyici_kanali) izleyici_kanali->close();
    {
        std::unique_lock k(canli_kilit);
        // The condition is tested before sleeping, so this returns at once if no task was started
        // or all have ended. The tick task may need one more tick, about 50 ms, to see duruyor.
        canli_bitti.wait_for(k, kapanis_siniri, [this] { return canli == 0; });
    }
    // Connections and endpoints are released while the io_context they were built on still exists.
    host_b = {};
    izleyici_b = {};
    host_ucu = {};
    izleyici_ucu = {};
    is.reset();
    // Makes run() return even if some task outlived the wait; otherwise the joins below could
    // block forever.
    if (io) io->stop();
    for (auto& t : iplikler) t.join();
    // The channel is tied to the io_context and has to be destroyed before it.
    izleyici_kanali.reset();
    io.reset();  // destroys whatever task frames were left, while all else lives
}

Kopru::Kopru(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak, KopruAyari ayar,
             std::function<void(const Goruntu&)> goruntu)
    : ic_(std::make_shared<Ic>()) {
    // Stored before kur, which reads the settings and starts the tasks that use the callback.
    ic_->ayar = std::move(ayar);
    ic_->goruntu_cb = std::move(goruntu);
    try {
        ic_->kur(std::move(kaynak));
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so tear-down is called
        // here; destroying threads that are still joinable would terminate the program.
        ic_->durdur();
        throw;
    }
}

Kopru::~Kopru() {
    ic_->durdur();
}

// Returns a copy taken under the lock, so the test can examine it while the session goes on.
Olaylar Kopru::olaylar() const {
    std::lock_guard k(ic_->olay_kilit);
    return ic_->olaylar;
}

cekirdek::oturum::PaylasilanGonderim Kopru::gonderim() const {
    std::lock_guard k(ic_->olay_kilit);
    return ic_->gonderim;
}

// ---------------------------------------------------------------------------
// Viewer side: what the host writes on the control stream

asio::awaitable<void> Kopru::Ic::izleyici_kontrolu(quic::AlYarisi al) {
    try {
        for (;;) {
            // Reads until the connection closes and the read throws. Only the variant index of
            // each message is kept, in order of arrival.
            Kontrol k = co_await cekirdek::mesaj::oku<Kontrol>(al);
            olay([&](Olaylar& o) { o.kontrol_turleri.push_back(k.index()); });
        }
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------
// Viewer side: readers

asio::awaitable<void> Kopru::Ic::datagram_okuyucu() {
    try {
        while (true) {
            Baytlar d = co_await izleyici_b.datagram_al();
            auto cozulen = cekirdek::oturum::kare_datagrami_coz(d);
            // A datagram that does not parse as a frame copy is skipped, and reading continues.
            if (!cozulen) continue;
            IzleyiciOgesi oge =
                GelenKare{cozulen->baslik, std::move(cozulen->veri), true, cozulen->karo};
            co_await izleyici_kanali->async_send(asio::error_code{}, std::move(oge),
                                                 asio::use_awaitable);
        }
    } catch (const std::exception&) {
    }
}

// Gives each incoming stream a task of its own, so a slow or reset stream does not hold up the
// frames behind it. Calling baslat here is sound for the count: this task is itself counted, so it
// cannot reach zero in between.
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
        // The first byte names the kind of stream; a stream of another kind is dropped unread.
        if (tur != cekirdek::oturum::h264_akis_turu && tur != cekirdek::oturum::karo_akis_turu)
            co_return;
        auto kare =
            co_await cekirdek::oturum::kare_akisi_oku(al, tur == cekirdek::oturum::karo_akis_turu);
        IzleyiciOgesi oge = GelenKare{kare.baslik, std::move(kare.veri), false, kare.karo};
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
        // try_send does not wait: a tick is dropped when the channel is full, which does no harm
        // because the queued items wake the loop anyway.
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
    // H.264 frames and tile updates are reordered separately, each kind in its own buffer.
    cekirdek::oturum::Siralayici sira;
    cekirdek::oturum::KaroSiralayici karo_sira;
    cekirdek::kodlama::Cozucu cozucu = cekirdek::kodlama::Cozucu::yeni();
    cekirdek::karo::Tuval tuval;
    // The newest tile update applied but not yet shown; a later one in the same pass overwrites
    // it.
    std::optional<std::pair<uint32_t, uint64_t>> bekleyen_karo;  // (number, capture time)
    // Capture time of the last picture shown, shared by both kinds so that time does not run
    // backwards when the host switches between them.
    uint64_t son_zaman = 0;
    std::set<uint32_t> gorulen;  // numbers seen, for first-arrival counts
};

}  // namespace

// Each item, frame or tick, triggers one full pass: store the frame, drain the H.264 buffer, drain
// the tile buffer, then show the canvas once. All decoding state is local to this coroutine and
// needs no lock, and its control messages go out one after another. The test's callback runs
// inside the pass, so a slow one delays everything behind it.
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
                // Counts just the first copy of a number. If frame 7 comes by datagram and then by
                // stream, datagramla_gelen rises by one and akisla_gelen stays, yet both copies go
                // to the reorder buffer.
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
            // The waiting time given to both buffers grows with the round trip: at 20 ms it is 2 *
            // 20 + 300 = 340 ms.
            auto bekleme = 2 * izleyici_b.rtt() + 300ms;
            auto simdi = cekirdek::oturum::Saat::now();

            for (auto& s : iz.sira.al(bekleme, simdi)) {
                // The marker stands in place of a frame, so there is nothing to decode or
                // acknowledge; the host is asked for a key frame instead.
                if (std::holds_alternative<cekirdek::oturum::AnahtarKareIsareti>(s)) {
                    olay([](Olaylar& o) { ++o.izleyici_anahtar_istegi; });
                    co_await yaz(cekirdek::mesaj::AnahtarKareIste{});
                    continue;
                }
                auto& kare = std::get<cekirdek::oturum::Kare>(s);
                std::optional<cekirdek::kodlama::CozulmusKare> resim;
                // A flag carries the failure out of the handler, because co_await is not allowed
                // inside a catch block.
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
                // Sent in all three cases, even after a decoding error: here the acknowledgement
                // means that the frame arrived, and the key frame request reports the failure.
                co_await yaz(cekirdek::mesaj::KareAlindi{kare.baslik.numara});
            }

            for (auto& s : iz.karo_sira.al(bekleme, simdi)) {
                // A missing tile update is reported by its number, unlike H.264, where a key frame
                // is requested.
                if (auto* kayip = std::get_if<cekirdek::oturum::KayipIsareti>(&s)) {
                    uint32_t n = kayip->numara;
                    olay([n](Olaylar& o) { o.izleyici_kayip.push_back(n); });
                    co_await yaz(cekirdek::mesaj::KareKayip{n});
                    continue;
                }
                auto& kare = std::get<cekirdek::oturum::Kare>(s);
                bool basarili = true;
                try {
                    // Parsing and applying share one handler, so a malformed update and one the
                    // canvas rejects are treated alike.
                    iz.tuval.uygula(cekirdek::mesaj::coz<cekirdek::karo::KaroGuncelleme>(kare.yuk));
                } catch (const Hata&) {
                    basarili = false;
                }
                uint32_t n = kare.baslik.numara;
                if (basarili) {
                    // If updates 10, 11 and 12 come out in one pass, all three are acknowledged
                    // but one picture is shown, numbered 12, with the changes of all three on the
                    // canvas.
                    iz.bekleyen_karo = std::pair{n, kare.baslik.zaman};
                    co_await yaz(cekirdek::mesaj::KareAlindi{n});
                } else {
                    // A failed update is reported as lost and not acknowledged, so each update
                    // gets exactly one of the two answers.
                    olay([n](Olaylar& o) {
                        ++o.cozme_hatasi;
                        o.izleyici_kayip.push_back(n);
                    });
                    co_await yaz(cekirdek::mesaj::KareKayip{n});
                }
            }

            if (iz.bekleyen_karo) {
                auto [n, zaman] = *iz.bekleyen_karo;
                // Cleared before the time check, so a picture that is too old is discarded and not
                // tried again on the next pass.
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

// The generator is asked for frames 0, 1, 2 and so on until it first returns nothing; after that
// it is never called again. With three frames it is called four times and adet ends at 3.
std::optional<cekirdek::yakalama::Ekran> DiziKaynagi::yakala(std::chrono::nanoseconds zaman_asimi) {
    if (!bitti_) {
        if (auto e = uret_(sira_)) {
            ++sira_;
            // Sleeps before taking the lock, so readers of the shared state are not held up. A
            // time-out of 100 ms gives 5 ms here, one of 2 ms gives 2 ms.
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(zaman_asimi, 5ms));
            std::lock_guard k(son_->kilit);
            // The copy is published before the frame is returned, so a test can already compare
            // against it when the session receives the frame.
            son_->ekran = *e;
            son_->adet = sira_;
            return e;
        }
        bitti_ = true;
        // bitti_ belongs to the capturing side; this shared flag tells other threads that no more
        // frames will come.
        std::lock_guard k(son_->kilit);
        son_->bitti = true;
    }
    std::this_thread::sleep_for(zaman_asimi);  // a still screen: nothing new
    return std::nullopt;
}

// Packs four bytes per pixel, stored blue, green, red, unused, into 0x00RRGGBB: bytes 10 20 30 FF
// (hex) become 0x00302010. The buffer must hold width * height * 4 bytes with no padding between
// rows. The cast widens the product before it is computed.
std::vector<Piksel> piksellere(const cekirdek::yakalama::Ekran& ekran) {
    std::vector<Piksel> p(std::size_t(ekran.genislik) * ekran.yukseklik);
    const uint8_t* b = ekran.pikseller.data();
    for (std::size_t i = 0; i < p.size(); ++i, b += 4)
        p[i] = (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
    return p;
}

}  // namespace kopru
