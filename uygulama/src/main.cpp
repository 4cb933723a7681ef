// The one entry point of every run mode: collects the arguments, dispatches
// on the first one (exact match), answers "--help" with the command's usage
// and refuses flags a command does not know, and turns a failing command
// into the line "Hata: {}" on standard error with status 1.
#include <malloc.h>

#include <asio/io_context.hpp>
#include <cstdint>
#include <exception>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "arayuz/ana_pencere.h"
#include "arg.h"
#include "baglan.h"
#include "cekirdek/hata.h"
#include "cekirdek/kanal.h"
#include "cekirdek/mesaj_temel.h"
#include "defter_komutu.h"
#include "gecis.h"
#include "guncelleme.h"
#include "hizmet.h"
#include "host_komutu.h"
#include "kodlayici_sina.h"
#include "kullanim.h"
#include "onay.h"
#include "pano.h"
#include "sina.h"
#include "sistem.h"
#include "surum.h"

namespace movra_connect {

namespace {

constexpr std::string_view kullanim_metni =
    "kullanım:\n"
    "  movra-connect host [--sinama] [--sentetik] [--port 7070]\n"
    "  movra-connect baglan <numara|ip[:port]> --sifre-stdin\n";

void kullanim_yazdir() {
    std::cerr << kullanim_metni;
}

void surum_yazdir(const Argumanlar&) {
    std::cout << surum_metni() << '\n';
}

void derleme_numarasi_yazdir(const Argumanlar&) {
    std::cout << derleme_numarasi << '\n';
}

void kaldir(const Argumanlar&) {
    throw cekirdek::Hata("Kaldırma yalnız Windows'ta");
}

void guncelleme_denetle(const Argumanlar&) {
    std::cout << guncelleme::ozet(guncelleme::sunucudaki(), derleme_numarasi) << '\n';
}

void guncelleme_imzala(const Argumanlar& argumanlar) {
    if (argumanlar.size() < 3)
        throw cekirdek::Hata("kullanım: guncelleme-imzala <surum.json> <anahtar>");
    std::cout << guncelleme::imzala(argumanlar[1], argumanlar[2]) << '\n';
}

void guncelleme_anahtar(const Argumanlar& argumanlar) {
    if (argumanlar.size() < 2) throw cekirdek::Hata("anahtar yolu gerekli");
    std::cout << guncelleme::anahtar_uret(argumanlar[1]) << '\n';
}

// The scripted end-to-end test of a remote host.
void sina(const Argumanlar& argumanlar) {
    sina::calistir(argumanlar, std::cin, std::cout);
}

// The viewer process (one per outgoing connection).
void baglan(const Argumanlar& argumanlar) {
    baglan_komutu(argumanlar);
}

// A multi-thread runtime with I/O and timers asked for the service pipe;
// there is no background instance here, so the answer is always none.
bool hizmete_baglanilabilir_mi() {
    asio::io_context calisma(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    auto [olaylar, olay_alici] = cekirdek::kanal::yeni<cekirdek::oturum::HostOlayi>();
    return boru::istemci(std::move(olaylar), std::nullopt).has_value();
}

void hizmet_komutu(const Argumanlar& argumanlar) {
    const std::string alt = argumanlar.size() >= 2 ? argumanlar[1] : std::string();
    if (alt == "kur") {
        auto veri = arg(argumanlar, "--veri");
        hizmet::kur(veri ? std::optional<std::filesystem::path>(*veri) : std::nullopt);
    }
    if (alt == "durum" && !hizmete_baglanilabilir_mi())
        throw cekirdek::Hata(std::string("Bu oturumda hizmete bağlanılamadı (kurulu: ") +
                             (hizmet::kurulu_mu() ? "true" : "false") + ")");
    if (alt == "yenile" && !hizmete_baglanilabilir_mi())
        throw cekirdek::Hata("Bu oturumda hizmete bağlanılamadı");
    throw cekirdek::Hata(hizmet::yalniz_windows);
}

void kodlayici_sina_komutu(const Argumanlar& argumanlar) {
    kodlayici_sina(argumanlar, std::cout);
}

struct Komut {
    std::string_view ad;
    void (*calistir)(const Argumanlar&);
};

constexpr Komut komutlar[] = {
    {"--version", surum_yazdir},
    {"version", surum_yazdir},
    {"surum", derleme_numarasi_yazdir},
    {"host", host_komutu},
    {"sina", sina},
    {"baglan", baglan},
    {"kaldir", kaldir},
    {"hizmet", hizmet_komutu},
    {"kodlayici-sina", kodlayici_sina_komutu},
    {"defter", defter_komutu},
    {"pano-dosyalar", [](const Argumanlar&) { pano::dosyalari_yazdir(); }},
    {"guncelleme-denetle", guncelleme_denetle},
    {"guncelleme-imzala", guncelleme_imzala},
    {"guncelleme-anahtar", guncelleme_anahtar},
};

// Flags that, as the first argument, mean the main window.
constexpr std::string_view pencere_bayraklari[] = {
    "--sinama", "--sentetik", "--pano-kapali", "--yeniden",
    "--port",   "--arka",     "--devam",       "--hedef",
};

bool pencere_bayragi_mi(std::string_view ilk) {
    for (auto b : pencere_bayraklari)
        if (ilk == b) return true;
    return false;
}

// The main window: runs until the window closes; without a display it
// reports "Movra Zoredez açılamadı: {}" and fails like any command.
void ana_pencere(const Argumanlar& argumanlar) {
    arayuz::calistir(argumanlar);
}

// The dispatcher works on text only; a byte string that is not UTF-8 is
// reported instead of being half-understood.
void utf8_denetle(const Argumanlar& argumanlar) {
    for (std::size_t i = 0; i < argumanlar.size(); ++i) {
        const std::string& a = argumanlar[i];
        auto baytlar = std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size());
        if (!cekirdek::mesaj::utf8_gecerli_mi(baytlar))
            throw cekirdek::Hata(std::to_string(i + 1) + ". argüman geçerli UTF-8 değil");
    }
}

void dagit(const Argumanlar& argumanlar) {
    if (argumanlar.empty()) return ana_pencere({});
    const std::string& ilk = argumanlar.front();
    for (const auto& komut : komutlar) {
        if (ilk != komut.ad) continue;
        if (auto metin = kullanim::yardim(argumanlar)) {
            std::cout << *metin;
            return;
        }
        kullanim::bilinmeyen_bayrak_denetle(argumanlar);
        return komut.calistir(argumanlar);
    }
    if (ilk.starts_with(baglanti_oneki)) return ana_pencere({"--hedef", baglanti_hedefi(ilk)});
    if (pencere_bayragi_mi(ilk)) return ana_pencere(argumanlar);
    kullanim_yazdir();
}

}  // namespace

// Runs one command line to its end and returns the process status: 0 for
// success and for the usage text, 1 after printing "Hata: {}".
int main(const Argumanlar& argumanlar) {
    try {
        // The data folder is brought up to date before any command uses it.
        gecis::calistir();
        sistem::mac_gocu();
        sistem::artik_gecicileri_sil(sistem::veri_klasoru());
        utf8_denetle(argumanlar);
        dagit(argumanlar);
        if (!std::cout.flush()) throw cekirdek::Hata("standart çıktıya yazılamadı");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Hata: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace movra_connect

int main(int argc, char** argv) {
    // Before any thread starts: the allocator's default of one arena per
    // thread up to eight per processor keeps each thread's freed frames
    // (8 MB a 1080p picture) in its own arena, which a decoding viewer's
    // handful of threads grew to 40-50 MB of idle memory. Two arenas keep
    // that down at little cost: large picture buffers are taken a few
    // times a frame, not in tight loops.
    mallopt(M_ARENA_MAX, 2);
    movra_connect::Argumanlar argumanlar;
    for (int i = 1; i < argc; ++i) argumanlar.emplace_back(argv[i]);
    return movra_connect::main(argumanlar);
}
