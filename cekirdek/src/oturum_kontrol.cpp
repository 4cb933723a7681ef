/*
 * Serves the control messages of one session. A single loop reads them in order, answers signature
 * requests itself, offers the rest to the file endpoint and dispatches what that hands back.
 * Blocking work goes to a pool; some handlers are awaited and so hold up the next read, while
 * others run as detached tasks beside the loop. Replies share one writer behind a send lock, and
 * the frame sender is steered through flags in a shared, locked state. However the loop ends, by
 * goodbye or by a caught error, it raises the stop flag there.
 */
#include "cekirdek/oturum_kontrol.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/etiketler.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/oturum_pano.h"

namespace cekirdek::oturum {

namespace {

using mesaj::Kontrol;

// Writes one reply under the send lock; a failure is left for the next read
// to notice.
asio::awaitable<void> yanitla(std::shared_ptr<KontrolYazici> yazici, Kontrol m) {
    try {
        // The lock is held until the write has finished, because detached tasks and the control
        // loop reply on the same stream and their bytes must not mix.
        auto k = co_await yazici->kilitle();
        co_await mesaj::yaz(*k, m);
    } catch (const std::exception&) {
    }
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; the caller
// here passes the current exception from inside a catch block.
std::string hata_metni(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& h) {
        return h.what();
    } catch (...) {
        return "bilinmeyen hata";
    }
}

// Runs a callback that reports success or an error text on the blocking
// pool; a job that throws reports its exception's text.
asio::awaitable<std::optional<std::string>> engelli_islem(
    asio::any_io_executor havuz, std::function<std::optional<std::string>()> f) {
    try {
        co_return co_await dosya::engelli(havuz, std::move(f));
    } catch (...) {
        co_return hata_metni(std::current_exception());
    }
}

// Only raises a flag, so several requests made before the sender looks at it count as one.
void anahtar_iste(const PaylasilanGonderim& gonderim) {
    std::lock_guard k(gonderim->kilit);
    gonderim->deger.anahtar_iste = true;
}

void dur(const PaylasilanGonderim& gonderim) {
    std::lock_guard k(gonderim->kilit);
    gonderim->deger.dur = true;
}

// 9: in a task of its own.
asio::awaitable<void> yetki_gorevi(KontrolGirdisi g) {
    std::optional<std::string> hata;
    if (g.ayar->yonetici)
        hata = zaten_yonetici_metni;
    else if (g.ayar->yetki_iste)
        hata = co_await engelli_islem(g.havuz, g.ayar->yetki_iste);
    else
        hata = yetki_istenemez_metni;
    // An empty hata means success throughout these replies: the first field is derived from it and
    // the second carries the text, if there is one.
    Kontrol yanit = mesaj::YetkiYaniti{!hata, hata};
    co_await yanitla(g.yazici, std::move(yanit));
    // Runs only after the reply attempt has finished, so the peer's answer is not overtaken by
    // whatever the callback sets off. It also runs when that write failed, as yanitla swallows the
    // error.
    if (!hata && g.ayar->yukseltildi) g.ayar->yukseltildi();
}

// 23: in a task of its own.
asio::awaitable<void> liste_gorevi(KontrolGirdisi g, std::string yol) {
    Kontrol yanit;
    // A refusal is still answered, with the requested path, an empty listing and the reason.
    if (!g.dosya_yoneticisi)
        yanit = mesaj::Liste{std::move(yol), {}, std::string(dosya_kapali_metni)};
    else
        yanit = co_await g.uc->liste_yaniti(std::move(yol));
    co_await yanitla(g.yazici, std::move(yanit));
}

// 25: in a task of its own, only with the file-manager permission.
asio::awaitable<void> yonetici_gonder_gorevi(std::shared_ptr<DosyaUcu> uc,
                                             std::vector<std::string> yollar) {
    std::vector<std::filesystem::path> p(yollar.begin(), yollar.end());
    co_await uc->yoneticiden_gonder(std::move(p), true, std::nullopt);
}

// 18: select on the pool, then announce; awaited.
asio::awaitable<void> ekran_sec(const KontrolGirdisi& g, uint8_t sira) {
    // The job captures its own copies of these handles rather than a reference to g.
    auto yakalayici = g.yakalayici;
    auto girdi = g.girdi;
    std::optional<Kontrol> liste;
    try {
        auto is = [yakalayici, girdi, sira] {
            {
                // This inner scope must close before ekranlari_bildir is called, because that
                // function takes the same lock again on this thread.
                std::lock_guard k(yakalayici->kilit);
                try {
                    yakalayici->deger->sec(sira);
                } catch (const std::exception& e) {
                    // A failed selection does not fail the job: the list is still built and
                    // announced, with whichever screen the capturer then reports as selected.
                    std::fprintf(stderr, "ekran seçilemedi: %s\n", e.what());
                }
            }
            return ekranlari_bildir(yakalayici, girdi);
        };
        liste = co_await dosya::engelli(g.havuz, is);
    } catch (const std::exception&) {
        co_return;  // the job failed: nothing to announce
    }
    anahtar_iste(g.gonderim);
    co_await yanitla(g.yazici, std::move(*liste));
}

// 31: awaited; a failed job is ignored.
asio::awaitable<void> ekran_boyutu(const KontrolGirdisi& g, mesaj::EkranBoyutu b) {
    auto yakalayici = g.yakalayici;
    // Each side is capped on its own, so a request beyond only one limit reaches the capturer with
    // a changed aspect ratio.
    uint32_t w = std::min(b.genislik, azami_goruntuleyici_genisligi);
    uint32_t h = std::min(b.yukseklik, azami_goruntuleyici_yuksekligi);
    try {
        auto is = [yakalayici, w, h] {
            std::lock_guard k(yakalayici->kilit);
            yakalayici->deger->goruntuleyici_ekrani(w, h);
        };
        co_await dosya::engelli(g.havuz, is);
    } catch (const std::exception&) {
    }
}

// 29: awaited.
asio::awaitable<void> hesaba_bagla(const KontrolGirdisi& g, mesaj::HesabaBagla m) {
    std::optional<std::string> hata;
    // A missing callback means this host cannot be linked to an account; the peer gets that as an
    // error text instead of silence.
    if (!g.ayar->hesaba_bagla) {
        hata = hesap_yalniz_kalici_metni;
    } else {
        auto islem = g.ayar->hesaba_bagla;
        std::function<std::optional<std::string>()> is = [islem, m] {
            return islem(m.birinci, m.ikinci, m.ucuncu);
        };
        hata = co_await engelli_islem(g.havuz, is);
    }
    Kontrol yanit = mesaj::HesapYaniti{!hata, hata};
    co_await yanitla(g.yazici, std::move(yanit));
}

void ctrl_alt_del(const KontrolGirdisi& g) {
    auto girdi = g.girdi;
    // Posted without waiting, because taking the input lock could block; the control loop goes on
    // to the next message at once.
    asio::post(g.havuz, [girdi] {
        std::lock_guard k(girdi->kilit);
        girdi->deger->ctrl_alt_del();
    });
}

void panoya_ilet(KontrolGirdisi& g, mesaj::Pano p) {
    if (!g.pano) return;
    // Moves the text or image out of the message's variant into the event variant, which can also
    // hold file lists.
    pano::PanoOlayi olay = std::visit(
        [](auto&& icerik) -> pano::PanoOlayi { return pano::PanoOlayi(std::move(icerik)); },
        std::move(p.icerik));
    // A clipboard thread that has gone loses the content.
    (void)pano_kuyrukla(*g.pano, std::move(olay));
}

void geri_bildirim(const KontrolGirdisi& g, const Kontrol& m) {
    // Read before the lock is taken, so that time spent waiting for the lock does not make the
    // acknowledgement look later than it was.
    const auto simdi = DonguSaati::now();
    {
        std::lock_guard k(g.gonderim->kilit);
        Gonderim& gd = g.gonderim->deger;
        if (std::holds_alternative<mesaj::AnahtarKareIste>(m))
            gd.anahtar_iste = true;
        else if (auto* a = std::get_if<mesaj::KareAlindi>(&m))
            kare_alindi(gd, a->numara, g.baglanti.rtt(), simdi);
        else if (auto* kk = std::get_if<mesaj::KareKayip>(&m))
            kare_kayip(gd, kk->numara);
    }
    // Called after the lock is released, so the callback may take the same lock or run long
    // without stalling the frame sender.
    if (g.geri_bildirim) g.geri_bildirim(m);
}

// Handles one message; false when the task must end.
asio::awaitable<bool> isle(KontrolGirdisi& g, Kontrol m) {
    const auto ex = co_await asio::this_coro::executor;
    // The case numbers are zero-based positions in the Kontrol variant, so inserting or reordering
    // its alternatives changes the dispatch. A case whose std::get no longer matches would throw,
    // and kontrol_gorevi would end the session's control loop.
    switch (m.index()) {
        case 6:
        case 7:
        case 32:
            geri_bildirim(g, m);
            break;
        case 9:
            // The task gets its own copy of g, since it may outlive this call and the loop that
            // owns the original.
            asio::co_spawn(ex, yetki_gorevi(g), asio::detached);
            break;
        case 11:
            panoya_ilet(g, std::get<mesaj::Pano>(std::move(m)));
            break;
        case 16:
            co_return false;
        case 18:
            // Awaited, so a following message is not read until the selection is done and
            // announced.
            co_await ekran_sec(g, std::get<mesaj::EkranSec>(m).sira);
            break;
        case 19:
            ctrl_alt_del(g);
            break;
        case 23:
            asio::co_spawn(ex, liste_gorevi(g, std::get<mesaj::Listele>(std::move(m)).yol),
                           asio::detached);
            break;
        case 25:
            // Without the permission the request is dropped with no reply, unlike a listing
            // request, which gets a refusal text.
            if (g.dosya_yoneticisi)
                asio::co_spawn(
                    ex,
                    yonetici_gonder_gorevi(g.uc, std::get<mesaj::DosyaIste>(std::move(m)).yollar),
                    asio::detached);
            break;
        case 29:
            co_await hesaba_bagla(g, std::get<mesaj::HesabaBagla>(std::move(m)));
            break;
        case 31:
            co_await ekran_boyutu(g, std::get<mesaj::EkranBoyutu>(m));
            break;
        default:
            break;  // handshake messages and the host's own messages
    }
    co_return true;
}

}  // namespace

// Copies the capturer's state under its lock, then updates the input side under the other, never
// holding both, so no lock order arises between them. It can block on either lock, which is why
// ekran_sec calls it from a pool job.
mesaj::Kontrol ekranlari_bildir(const PaylasilanYakalayici& yakalayici,
                                const PaylasilanGirdi& girdi) {
    std::vector<yakalama::EkranBilgisi> ekranlar;
    std::size_t secili = 0;
    {
        std::lock_guard k(yakalayici->kilit);
        ekranlar = yakalayici->deger->ekranlar();
        secili = yakalayici->deger->secili();
    }
    std::optional<yakalama::EkranBilgisi> ekran;
    // With an empty list or a selection past its end, the input side is given no screen at all.
    if (secili < ekranlar.size()) ekran = ekranlar[secili];
    {
        std::lock_guard k(girdi->kilit);
        girdi->deger->ekran(ekran);
    }
    return mesaj::EkranListesi{std::move(ekranlar), static_cast<uint8_t>(secili & 0xFF)};
}

// Builds the exact bytes to be signed: fixed prefix, request, colon, public key in lowercase hex.
// Request "abc" with a key starting 0x1f 0xa0 gives the prefix followed by "abc:1fa0...". A
// verifier has to rebuild the same text, so a change in order or letter case invalidates
// signatures.
std::string imza_metni(std::string_view istek, const kimlik::AcikAnahtar& acik) {
    static constexpr char hane[] = "0123456789abcdef";
    std::string s(etiket::uzak_baglanti);
    s += istek;
    s += ':';
    for (uint8_t b : acik) {
        s += hane[b >> 4];
        s += hane[b & 0x0F];
    }
    return s;
}

// Exactly one of the two reply fields is set: the signature or the error text. The request's size
// is checked before any text is built or signed.
mesaj::ImzaYaniti imza_yaniti(const HostOturumAyari& ayar, const std::string& istek) {
    if (!ayar.hesaba_bagla || !ayar.kimlik)
        return {std::nullopt, std::string(hesap_yalniz_kalici_metni)};
    if (istek.size() > azami_imza_istegi) return {std::nullopt, std::string("geçersiz istek")};
    std::string metin = imza_metni(istek, ayar.kimlik->acik());
    auto imza = ayar.kimlik->imzala(
        std::span(reinterpret_cast<const uint8_t*>(metin.data()), metin.size()));
    return {mesaj::Baytlar(imza.begin(), imza.end()), std::nullopt};
}

asio::awaitable<void> kontrol_gorevi(quic::AlYarisi al, KontrolGirdisi g) {
    try {
        for (;;) {
            Kontrol m = co_await mesaj::oku<Kontrol>(al);
            // 27 is answered by the task itself, before the file endpoint.
            if (auto* istek = std::get_if<mesaj::ImzaIste>(&m)) {
                Kontrol yanit = imza_yaniti(*g.ayar, istek->metin);
                co_await yanitla(g.yazici, std::move(yanit));
                continue;
            }
            // An empty result means the file endpoint has dealt with the message and nothing is
            // left to dispatch.
            auto kalan = co_await g.uc->kontrol_isle(std::move(m));
            if (!kalan) continue;
            if (!co_await isle(g, std::move(*kalan))) break;
        }
    } catch (const std::exception&) {
        // A failed read ends the task like a goodbye.
    }
    // Reached after a goodbye as well as after an exception from reading or handling. Detached
    // tasks may still be running at this point.
    dur(g.gonderim);
}

}  // namespace cekirdek::oturum
