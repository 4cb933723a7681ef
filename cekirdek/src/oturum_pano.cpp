#include "cekirdek/oturum_pano.h"

#include <algorithm>
#include <array>
#include <thread>

#include "cekirdek/mesaj.h"
#include "cekirdek/mesaj_temel.h"

namespace cekirdek::oturum {

namespace {

// Unicode scalar values in valid UTF-8: every byte that does not continue a
// sequence starts a character.
std::size_t karakter_sayisi(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::size_t varint_uzunlugu(uint64_t x) {
    std::size_t n = 1;
    while (x >= 0x80) x >>= 7, ++n;
    return n;
}

}  // namespace

bool gonderilebilir_mi(const pano::PanoIcerik& icerik) {
    if (const auto* m = std::get_if<pano::Metin>(&icerik)) {
        if (m->metin.empty() || karakter_sayisi(m->metin) > azami_pano_karakteri) return false;
        // Message tag, content tag, length, bytes.
        std::size_t mesaj = 2 + varint_uzunlugu(m->metin.size()) + m->metin.size();
        return mesaj <= mesaj::azami_cerceve;
    }
    std::size_t n = std::get<pano::Resim>(icerik).png.size();
    return n >= 1 && n <= azami_pano_resmi;
}

bool pano_kuyrukla(const PanoKanali& kanal, pano::PanoOlayi olay) {
    return kanal.yerine_gonder(
        std::move(olay),
        [](const pano::PanoOlayi& a, const pano::PanoOlayi& b) { return a.index() == b.index(); });
}

PanoDongusu::PanoDongusu(std::unique_ptr<pano::PanoErisim> pano,
                         kanal::Gonderen<pano::PanoOlayi> giden,
                         kanal::Alici<pano::PanoOlayi> gelen)
    : pano_(std::move(pano)), giden_(std::move(giden)), gelen_(std::move(gelen)) {}

void PanoDongusu::gelenleri_yaz() {
    // Only the newest event of each kind is written, in the order the peer
    // sent those: a peer that sends faster than the loop turns costs at most
    // one write (one image decode) per kind and cycle, not one per message.
    std::array<std::optional<pano::PanoOlayi>, std::variant_size_v<pano::PanoOlayi>> son;
    std::array<uint64_t, std::variant_size_v<pano::PanoOlayi>> sira{};
    uint64_t n = 0;
    while (auto olay = gelen_.dene_al()) {
        const std::size_t tur = olay->index();
        son[tur] = std::move(*olay);
        sira[tur] = n++;
    }
    std::array<std::size_t, std::variant_size_v<pano::PanoOlayi>> turler{};
    for (std::size_t i = 0; i < turler.size(); ++i) turler[i] = i;
    std::sort(turler.begin(), turler.end(),
              [&](std::size_t a, std::size_t b) { return sira[a] < sira[b]; });
    for (std::size_t tur : turler)
        if (son[tur]) gelen_yaz(std::move(*son[tur]));
}

void PanoDongusu::gelen_yaz(pano::PanoOlayi olay) {
    if (auto* d = std::get_if<pano::Dosyalar>(&olay)) {
        pano_->dosyalari_yaz(d->yollar);
        izleyici_.geldi(d->yollar);
        // What the clipboard now shows for those files is the peer's.
        if (auto icerik = pano_->oku()) son_ozet_ = pano::ozet(*icerik);
        return;
    }
    pano::PanoIcerik icerik = std::holds_alternative<pano::Metin>(olay)
                                  ? pano::PanoIcerik(std::get<pano::Metin>(std::move(olay)))
                                  : pano::PanoIcerik(std::get<pano::Resim>(std::move(olay)));
    pano_->yaz(icerik);
    son_ozet_ = pano::ozet(icerik);
}

bool PanoDongusu::gonder(pano::PanoOlayi olay) {
    // A sender held up by a peer that reads slowly gets only the newest copy.
    return pano_kuyrukla(giden_, std::move(olay));
}

bool PanoDongusu::tur() {
    gelenleri_yaz();
    auto dosyalar = pano_->dosyalar();
    if (izleyici_.degisti(dosyalar)) return gonder(pano::Dosyalar{std::move(dosyalar)});
    auto icerik = pano_->oku();
    bool ilk = !taban_alindi_;
    taban_alindi_ = true;
    if (!icerik) return true;
    pano::Ozet ozet = pano::ozet(*icerik);
    // What the clipboard held when the loop started is only a baseline. An
    // empty clipboard is a baseline too, so the user's first copy does go.
    if (ilk) {
        son_ozet_ = ozet;
        return true;
    }
    bool farkli = !son_ozet_ || ozet != *son_ozet_;
    son_ozet_ = ozet;
    // Content beyond the limits is dropped; its digest stays the last one,
    // so it is not tried again until the clipboard changes.
    if (!farkli || !gonderilebilir_mi(*icerik)) return true;
    if (auto* m = std::get_if<pano::Metin>(&*icerik)) return gonder(std::move(*m));
    return gonder(std::get<pano::Resim>(std::move(*icerik)));
}

void pano_baslat(pano::PanoKurucu kurucu, kanal::Gonderen<pano::PanoOlayi> giden,
                 kanal::Alici<pano::PanoOlayi> gelen, std::shared_ptr<std::atomic<bool>> dur,
                 std::chrono::nanoseconds dongu) {
    std::thread([kurucu = std::move(kurucu), giden = std::move(giden), gelen = std::move(gelen),
                 dur = std::move(dur), dongu]() mutable {
        auto pano = kurucu ? (*kurucu)() : nullptr;
        if (!pano) return;
        PanoDongusu d(std::move(pano), std::move(giden), std::move(gelen));
        while (!dur->load()) {
            if (!d.tur()) return;
            std::this_thread::sleep_for(dongu);  // resumes by itself if interrupted
        }
    }).detach();
}

asio::awaitable<void> pano_gonder(kanal::Alici<pano::PanoOlayi> alici,
                                  std::shared_ptr<KontrolYazici> yazici,
                                  std::shared_ptr<DosyaUcu> uc, bool dosya_izinli) {
    auto yurutucu = co_await asio::this_coro::executor;
    while (auto olay = co_await alici.async_al()) {
        if (auto* d = std::get_if<pano::Dosyalar>(&*olay)) {
            if (!dosya_izinli) continue;
            // The group runs beside the sender; nobody waits for its result.
            // (A named copy: GCC 12 may move rather than copy a coroutine's
            // own variables into a lambda's captures.)
            std::shared_ptr<DosyaUcu> grup_ucu = uc;
            asio::co_spawn(
                yurutucu,
                [uc = std::move(grup_ucu), yollar = std::move(d->yollar)]() mutable
                -> asio::awaitable<void> { co_await uc->grup_gonder(std::move(yollar)); },
                asio::detached);
            continue;
        }
        pano::PanoIcerik icerik = std::holds_alternative<pano::Metin>(*olay)
                                      ? pano::PanoIcerik(std::get<pano::Metin>(std::move(*olay)))
                                      : pano::PanoIcerik(std::get<pano::Resim>(std::move(*olay)));
        mesaj::Kontrol ileti = mesaj::Pano{std::move(icerik)};
        try {
            auto kilit = co_await yazici->kilitle();
            co_await mesaj::yaz(*kilit, ileti);
        } catch (const Hata&) {
            co_return;  // the session notices the broken stream by itself
        }
    }
}

}  // namespace cekirdek::oturum
