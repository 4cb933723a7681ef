/*
 * Carries input, uploads, commands, pictures and control messages between the viewer window and a
 * client session. Commands pass through komut_kontrolu on the way out and host messages through
 * kontrol_etkisi on the way in; both only map values, and the loops do the waiting and sending.
 * The outgoing loops hold a shared receiver's lock from taking an item until it is handed on,
 * which keeps the order when the next attempt's loop takes over. Gorev runs one coroutine on a
 * strand, where its abort and its end meet in a state shared with the completion handler.
 */
#include "kopru.h"

#include <thread>
#include <type_traits>

namespace movra_connect::kopru {

namespace mesaj = cekirdek::mesaj;
namespace olay = goruntuleyici::olay;
namespace komut = goruntuleyici::komut;

// ---- Mappings ----

std::optional<Kontrol> komut_kontrolu(const Komut& k) {
    // A command type added to the variant without a branch here still compiles and falls through
    // to nullopt, so komut_koprusu would send nothing for it.
    return std::visit(
        [](const auto& c) -> std::optional<Kontrol> {
            using K = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<K, komut::YetkiIste>) return mesaj::YetkiIste{};
            if constexpr (std::is_same_v<K, komut::Kapat>) return mesaj::Ayril{};
            if constexpr (std::is_same_v<K, komut::EkranSec>) return mesaj::EkranSec{c.ekran};
            if constexpr (std::is_same_v<K, komut::CtrlAltDel>) return mesaj::CtrlAltDel{};
            if constexpr (std::is_same_v<K, komut::DizinIste>) return mesaj::Listele{c.yol};
            if constexpr (std::is_same_v<K, komut::Indir>) return mesaj::DosyaIste{c.yollar};
            return std::nullopt;  // AktarimOnayla and Yukle act locally
        },
        k);
}

// Taken by value so that strings and lists can be moved into the event. A message type with no
// branch gives an effect with all three fields empty, which kontrol_koprusu treats as nothing to
// do.
KontrolEtkisi kontrol_etkisi(Kontrol k) {
    KontrolEtkisi e;
    if (auto* y = std::get_if<mesaj::YetkiYaniti>(&k)) {
        // Set for a refusal too: an optional holding false clears the mark, while an empty one
        // leaves it alone.
        e.yetki = y->basarili;
        e.olay = olay::YetkiYaniti{std::move(y->metin), y->basarili};
    } else if (auto* l = std::get_if<mesaj::EkranListesi>(&k)) {
        // The window only shows buttons, so the count is enough; a list too
        // long for the toolbar's 8-bit count is cut, never wrapped.
        const auto sayi = std::min<std::size_t>(l->ekranlar.size(), 255);
        // 300 screens give 255 here, where a bare cast would give 44.
        e.olay = olay::Ekranlar{static_cast<uint8_t>(sayi), l->secili};
    } else if (auto* c = std::get_if<mesaj::CtrlAltDelDestegi>(&k)) {
        e.yeniden = c->destek;
        e.olay = olay::CtrlAltDelVar{c->destek};
    } else if (auto* d = std::get_if<mesaj::Liste>(&k)) {
        e.olay = olay::Dizin{std::move(d->yol), std::move(d->ogeler), std::move(d->hata)};
    } else if (auto* o = std::get_if<mesaj::OnayBekleniyor>(&k)) {
        e.olay = olay::OnayBekleniyor{o->saniye};
    }
    return e;
}

// ---- Attempt bridges ----

namespace {

// One round of a forwarding bridge: under the shared receiver's lock, wait
// for an item and hand it on. False when either side has closed.
template <class T>
asio::awaitable<bool> aktar(OrtakAlici<T>& ortak, cekirdek::kanal::Gonderen<T>& hedef) {
    // The guard lives until the coroutine returns, so the lock also covers the wait for room in
    // the target; no other bridge can take the next item and overtake this one.
    auto kilit = co_await ortak->kilitle();
    std::optional<T> oge = co_await kilit->async_al();
    if (!oge) co_return false;
    co_return co_await hedef.async_gonder(std::move(*oge));
}

}  // namespace

asio::awaitable<void> girdi_koprusu(OrtakAlici<Girdi> ortak,
                                    cekirdek::kanal::Gonderen<Girdi> oturum) {
    // (GCC 12 miscompiles a co_await in a loop condition: kept in the body.)
    for (;;) {
        // aktar keeps references to both arguments while suspended; they stay valid because the
        // parameters live in this coroutine's own frame.
        const bool devam = co_await aktar(ortak, oturum);
        if (!devam) co_return;
    }
}

asio::awaitable<void> yukleme_koprusu(OrtakAlici<Yukleme> ortak,
                                      cekirdek::kanal::Gonderen<Yukleme> oturum) {
    // (GCC 12 miscompiles a co_await in a loop condition: kept in the body.)
    for (;;) {
        const bool devam = co_await aktar(ortak, oturum);
        if (!devam) co_return;
    }
}

asio::awaitable<void> komut_koprusu(OrtakAlici<Komut> ortak,
                                    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                                    cekirdek::kanal::Gonderen<Yukleme> yuklemeler,
                                    cekirdek::kanal::Gonderen<Kontrol> giden) {
    for (;;) {
        // Released at the end of each round, after any wait on giden, so another attempt's bridge
        // gets in only between commands.
        auto kilit = co_await ortak->kilitle();
        std::optional<Komut> k = co_await kilit->async_al();
        if (!k) co_return;
        // The mapping only reads the command, so the file list is still whole when the Yukle
        // branch moves it out.
        if (auto kontrol = komut_kontrolu(*k)) {
            if (!co_await giden.async_gonder(std::move(*kontrol))) co_return;
        } else if (std::holds_alternative<komut::AktarimOnayla>(*k)) {
            if (aktarim) aktarim->tetik.uyandir();
        } else if (auto* y = std::get_if<komut::Yukle>(&*k)) {
            // A closed upload channel drops the request; commands go on.
            yuklemeler.dene_gonder(Yukleme{std::move(y->dosyalar), std::move(y->klasor)});
        }
    }
}

asio::awaitable<void> kontrol_koprusu(OlayGonderici pencere, cekirdek::kanal::Alici<Kontrol> gelen,
                                      std::shared_ptr<std::atomic<bool>> yetki,
                                      std::shared_ptr<std::atomic<bool>> yeniden) {
    for (;;) {
        std::optional<Kontrol> k = co_await gelen.async_al();
        if (!k) co_return;
        KontrolEtkisi e = kontrol_etkisi(std::move(*k));
        // Both flags are stored before the event is posted, so whoever handles the event already
        // finds the new values. The tests ask whether a value is present, not whether it is true.
        if (e.yetki) yetki->store(*e.yetki);
        if (e.yeniden) yeniden->store(*e.yeniden);
        if (e.olay) pencere(std::move(*e.olay));
    }
}

// ---- Command-long bridges ----

asio::awaitable<void> goruntu_koprusu(
    OlayGonderici pencere, cekirdek::kanal::Alici<cekirdek::oturum::GoruntuOlayi> kanal) {
    for (;;) {
        auto g = co_await kanal.async_al();
        if (!g || !pencere(olay::Goruntu{std::move(*g)})) co_return;
    }
}

asio::awaitable<void> tik_gorevi(OlayGonderici pencere) {
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor);
    for (;;) {
        // Armed again after each send, so the first Tik comes one interval after the start.
        zamanlayici.expires_after(tik_araligi);
        co_await zamanlayici.async_wait(asio::use_awaitable);
        if (!pencere(olay::Tik{})) co_return;
    }
}

void gosterme_zamanlayicisi(OlayGonderici pencere) {
    std::thread([pencere = std::move(pencere)] {
        std::this_thread::sleep_for(gosterme_gecikmesi);
        pencere(olay::Goster{});
    }).detach();
}

void gecikme_zamanlayicisi(OlayGonderici pencere, std::shared_ptr<std::atomic<uint32_t>> rtt) {
    // The thread outlives this call, so it shares ownership of rtt. It sleeps before each send and
    // thus notices the end of the window loop up to one interval late.
    std::thread([pencere = std::move(pencere), rtt = std::move(rtt)] {
        do {
            std::this_thread::sleep_for(gecikme_araligi);
        } while (pencere(olay::Gecikme{rtt->load()}));
    }).detach();
}

// ---- Gorev ----

struct Gorev::Durum {
    explicit Durum(asio::any_io_executor y) : serit(asio::make_strand(std::move(y))) {}
    asio::strand<asio::any_io_executor> serit;
    asio::cancellation_signal sinyal;  // used on the strand only
    bool bitti = false;                // on the strand only
};

Gorev::Gorev(asio::any_io_executor yurutucu, asio::awaitable<void> is)
    : d_(std::make_shared<Durum>(std::move(yurutucu))) {
    // One slot holds the single result, so the completion handler can store it without waiting,
    // even if nobody calls bekle.
    auto kanal = cekirdek::kanal::yeni<std::exception_ptr>(1);
    son_.emplace(std::move(kanal.second));
    // A named copy: clang 14 cannot capture a structured binding.
    auto gonderen = std::move(kanal.first);
    asio::co_spawn(d_->serit, std::move(is),
                   asio::bind_cancellation_slot(d_->sinyal.slot(),
                                                [d = d_, gonderen](std::exception_ptr hata) {
                                                    d->bitti = true;
                                                    gonderen.dene_gonder(hata);
                                                }));
}

Gorev::~Gorev() {
    iptal();
}

Gorev& Gorev::operator=(Gorev&& diger) noexcept {
    if (this != &diger) {
        // The completion handler keeps the old state alive, so merely replacing d_ would leave the
        // old task running with no handle to stop it.
        iptal();
        d_ = std::move(diger.d_);
        son_ = std::move(diger.son_);
        sonuc_ = std::move(diger.sonuc_);
    }
    return *this;
}

void Gorev::iptal() {
    // Empty in a default-made or moved-from handle.
    if (!d_) return;
    // A cancellation signal is not thread-safe, so the emit goes through the strand the coroutine
    // runs on. The captured copy of d_ keeps the state alive if the handle is destroyed meanwhile.
    asio::post(d_->serit, [d = d_] {
        if (!d->bitti) d->sinyal.emit(asio::cancellation_type::all);
    });
}

asio::awaitable<std::exception_ptr> Gorev::bekle() {
    // The outer optional tells "not read yet" from "ended without an exception", which is a stored
    // null pointer. son_ must be set, so a default-made Gorev must not be awaited.
    if (!sonuc_) {
        auto hata = co_await son_->async_al();
        sonuc_ = hata.value_or(nullptr);
    }
    co_return *sonuc_;
}

}  // namespace movra_connect::kopru
