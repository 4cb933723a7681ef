// H.264 packets as a viewer receives them from its peer. Every packet must
// decode or end in a Hata; anything else (a crash, an overrun, a sanitizer
// report, a hang) is a fault.
//
// The first byte picks the mode:
//   even: the rest is cut into packets at each 0xFF 0xFE pair and decoded in
//         order by one decoder;
//   odd:  the rest drives a builder: a few small frames (sizes, colours and
//         key-frame requests from the input, sometimes a new size mid-stream)
//         are encoded by the real encoder, then some packets are corrupted,
//         cut short, swapped or spliced, and the sequence is decoded. Real
//         packets reach the decoder's deep paths that raw bytes rarely do;
//         a sequence left whole must decode, picture for picture, at the
//         sizes it was encoded at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/yakalama.h"
#include "girdi.h"

namespace {

using namespace cekirdek::kodlama;
using fuzz::Girdi;

struct Paket {
    std::vector<uint8_t> veri;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
};

void ham_paketler(std::span<const uint8_t> d) {
    auto cozucu = Cozucu::yeni();
    std::size_t bas = 0;
    for (std::size_t i = 0; i <= d.size(); ++i) {
        const bool son = i == d.size();
        if (!son && !(i + 1 < d.size() && d[i] == 0xFF && d[i + 1] == 0xFE)) continue;
        const auto paket = d.subspan(bas, i - bas);
        (void)anahtar_kare_mi(paket);
        try {
            (void)cozucu.coz(paket);
        } catch (const cekirdek::Hata&) {
            // A refused packet is the expected answer to bad input.
        }
        bas = i + 2;
        ++i;
    }
}

// A frame of one colour with a rectangle of another, so that frames differ.
cekirdek::yakalama::Ekran kare_ciz(Girdi& g, uint32_t w, uint32_t h) {
    cekirdek::yakalama::Ekran e;
    e.genislik = w;
    e.yukseklik = h;
    e.pikseller.resize(std::size_t{w} * h * 4);
    const uint8_t zemin[3] = {g.bayt(), g.bayt(), g.bayt()};
    const uint8_t renk[3] = {g.bayt(), g.bayt(), g.bayt()};
    const uint32_t x0 = g.aralik(0, w - 1), y0 = g.aralik(0, h - 1);
    const uint32_t x1 = g.aralik(x0, w - 1), y1 = g.aralik(y0, h - 1);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool icinde = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            uint8_t* p = &e.pikseller[(std::size_t{y} * w + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = icinde ? renk[k] : zemin[k];
            p[3] = 0xFF;
        }
    }
    return e;
}

std::vector<Paket> kodla(Girdi& g) {
    auto kodlayici = Kodlayici::yeni(false);  // every frame encoded, none skipped
    std::vector<Paket> paketler;
    uint32_t w = 2 * g.aralik(8, 100);
    uint32_t h = 2 * g.aralik(8, 72);
    const int kare_sayisi = 1 + g.bayt() % 4;
    for (int i = 0; i < kare_sayisi; ++i) {
        if (i > 0 && g.bayt() % 4 == 0) {
            w = 2 * g.aralik(8, 100);
            h = 2 * g.aralik(8, 72);
        }
        const auto e = kare_ciz(g, w, h);
        const uint32_t kbit = 100 + g.bayt() * 16;
        const bool anahtar = g.bayt() % 4 == 0;
        // The frame's own size is what the decoder must give back (these
        // sizes are far below the encoder's shrinking limit).
        paketler.push_back(Paket{kodlayici.kodla(e, kbit, 30, anahtar).veri, w, h});
    }
    return paketler;
}

// Returns whether anything was changed.
bool boz(Girdi& g, std::vector<Paket>& paketler) {
    bool bozuldu = false;
    for (int n = g.bayt() % 4; n > 0; --n) {
        auto& p = paketler[g.bayt() % paketler.size()].veri;
        auto& q = paketler[g.bayt() % paketler.size()].veri;
        if (p.empty()) continue;
        switch (g.bayt() % 4) {
            case 0:
                p[g.u16() % p.size()] ^= static_cast<uint8_t>(g.bayt() | 1);
                break;
            case 1:
                p.resize(g.u16() % p.size());
                break;
            case 2:
                if (&p == &q) continue;
                std::swap(p, q);
                break;
            default: {  // the head of one packet with the tail of another
                const std::vector<uint8_t> kuyruk(q.begin() + g.u16() % (q.size() + 1), q.end());
                p.resize(g.u16() % p.size());
                p.insert(p.end(), kuyruk.begin(), kuyruk.end());
            }
        }
        bozuldu = true;
    }
    return bozuldu;
}

void kurulan_paketler(Girdi& g) {
    auto paketler = kodla(g);
    const bool bozuldu = boz(g, paketler);
    auto cozucu = Cozucu::yeni();
    for (const Paket& p : paketler) {
        std::optional<CozulmusKare> kare;
        try {
            kare = cozucu.coz(p.veri);
        } catch (const cekirdek::Hata&) {
            if (!bozuldu) __builtin_trap();  // the encoder's own stream refused
            continue;
        }
        if (kare && kare->pikseller.size() != std::size_t{kare->genislik} * kare->yukseklik) {
            __builtin_trap();
        }
        if (!bozuldu && (!kare || kare->genislik != p.genislik || kare->yukseklik != p.yukseklik)) {
            __builtin_trap();  // a whole stream lost a picture or changed its size
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    if (boyut == 0) return 0;
    const std::span<const uint8_t> girdi(veri + 1, boyut - 1);
    if (veri[0] % 2 == 0) {
        ham_paketler(girdi);
    } else {
        Girdi g(girdi);
        kurulan_paketler(g);
    }
    return 0;
}
