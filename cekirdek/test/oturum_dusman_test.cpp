// etiket: oturum
// maliyet: 60
// The real client session against a hostile host (the real handshake over
// QUIC on loopback, then a scripted host): frame streams that announce
// megabytes and stall, H.264 frames that can never be shown, a tile update
// whose lossless stream names every tile twice, files the viewer never
// asked for, files whose names clash once made safe, a clipboard flood, and
// a tile number that jumps to the end of its range. The viewer stays up, its heap stays bounded,
// and what an honest host sends afterwards is still shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cekirdek/karo.h"
#include "cekirdek/oturum_kare.h"
#include "cekirdek/pano.h"
#include "destek/dusman_host.h"
#include "dosya_ortak.h"

namespace {

using namespace dusman_host;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
constexpr std::size_t MiB = 1024 * 1024;

bool tek_renkli_mi(const oturum::GoruntuOlayi& g, uint32_t renk) {
    return !g.pikseller.empty() && std::all_of(g.pikseller.begin(), g.pikseller.end(),
                                               [&](uint32_t p) { return p == renk; });
}

// Sends honest one-colour tile updates from `numara` on, one every 100 ms,
// until the viewer leaves.
asio::awaitable<void> durust_karolar(Host& h, uint32_t numara, uint32_t renk) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    while (!h.b.kapanis()) {
        {
            oturum::KareOgesi oge = karo_karesi(numara++, tek_renk(64, 64, renk));
            co_await h.kare_gonder(std::move(oge));
        }
        t.expires_after(100ms);
        co_await t.async_wait(asio::use_awaitable);
    }
}

// 48 frame streams each announce 8 MiB and then send nothing. The viewer
// reserves nothing for the announcement, reads at most a bounded number at
// once, and gives the stalled ones up after its time limit: the honest
// updates that follow are shown.
TEST(DusmanHost, SozdeBuyukTakiliKareAkislariBellekTutmazSureyleBiter) {
    constexpr int akis_sayisi = 48;
    auto acildi = std::make_shared<std::atomic<int>>(0);
    Oturum o;
    o.host_baslat([acildi](Host& h) -> asio::awaitable<void> {
        std::vector<quic::GonderYarisi> takililar;
        for (int i = 0; i < akis_sayisi; ++i) {
            mesaj::KareBasligi b;
            b.numara = oturum::karo_numara_tabani + 1000 + static_cast<uint32_t>(i);
            quic::GonderYarisi akis =
                co_await h.akis_ac(kare_basi(b, true, oturum::azami_kare_yuku), false);
            takililar.push_back(std::move(akis));
            ++*acildi;
        }
        co_await durust_karolar(h, oturum::karo_numara_tabani + 1, 0x00FF00);
    });
    const std::size_t once = yigin_bayti();
    std::optional<YiginIzleyici> izleyici(std::in_place);
    o.istemci_baslat();
    ASSERT_TRUE(Oturum::bekle([&] { return acildi->load() == akis_sayisi; })) << o.son();
    std::this_thread::sleep_for(3s);  // the viewer has taken the streams by now
    const std::size_t en_cok = izleyici->en_cok();
    izleyici.reset();
    // Reserving the announced lengths would take 384 MiB.
    EXPECT_LT(en_cok - std::min(en_cok, once), 64 * MiB)
        << "görüntüleyicinin yığını " << (en_cok - once) / MiB << " MiB büyüdü";
    EXPECT_TRUE(o.goruntu_bekle([](const auto& g) { return tek_renkli_mi(g, 0x00FF00); }))
        << o.son();
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// H.264 frames of 1 MiB without a key frame can never be shown: the viewer
// keeps a bounded number of them, asks for a key frame and stays up.
TEST(DusmanHost, AnahtarsizH264SeliSinirliKalirAnahtarIstenir) {
    constexpr uint32_t kare_sayisi = 160;
    Oturum o;
    o.host_baslat([](Host& h) -> asio::awaitable<void> {
        std::vector<uint8_t> yuk(MiB, 0x41);
        for (uint32_t n = 2; n < 2 + kare_sayisi; ++n) {
            mesaj::KareBasligi b;
            b.numara = n;
            b.zaman = n;
            {
                oturum::KareOgesi oge = oturum::KareOgesi{b, yuk, false};
                co_await h.kare_gonder(std::move(oge));
            }
        }
    });
    const std::size_t once = yigin_bayti();
    std::optional<YiginIzleyici> izleyici(std::in_place);
    o.istemci_baslat();
    ASSERT_TRUE(Oturum::bekle([&] { return o.senaryo_bitti(); })) << o.son();
    ASSERT_TRUE(Oturum::bekle([&] {
        return !o.gelenler()->hepsi<mesaj::AnahtarKareIste>().empty();
    })) << o.son();
    std::this_thread::sleep_for(1s);
    const std::size_t en_cok = izleyici->en_cok();
    izleyici.reset();
    // Keeping them all would take 160 MiB; the frame channel and the readers
    // may hold some 80 more while the picture loop catches up.
    EXPECT_LT(en_cok - std::min(en_cok, once), 128 * MiB)
        << "görüntüleyicinin yığını " << (en_cok - once) / MiB << " MiB büyüdü";
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// A tile update whose tile list names every tile of a 1920 x 1080 screen
// twice, with a genuine zstd stream (run-length blocks) of that many
// lossless bytes: refused as lost, and the next honest update is shown.
TEST(DusmanHost, HerKaroyuIkiKezAnanGuncellemeKayipSayilirSonrakiGosterilir) {
    const karo::KaroGuncelleme g = iki_kat_kayipsiz(1920, 1080);
    ASSERT_LT(g.kayipsiz.size(), 64u * 1024) << "run-length bloklarından oluşmalı";
    const uint32_t ilk = oturum::karo_numara_tabani + 1;
    auto yuk = std::make_shared<std::vector<uint8_t>>(mesaj::kodla(g));
    Oturum o;
    o.host_baslat([yuk, ilk](Host& host) -> asio::awaitable<void> {
        {
            oturum::KareOgesi oge = karo_karesi(ilk, *yuk);
            co_await host.kare_gonder(std::move(oge));
        }
        co_await durust_karolar(host, ilk + 1, 0x0000FF);
    });
    o.istemci_baslat();
    EXPECT_TRUE(o.goruntu_bekle([&](const auto& p) {
        return p.genislik == 64 && tek_renkli_mi(p, 0x0000FF);
    })) << o.son();
    // The viewer writes its feedback after handing the pictures over: the
    // report may still be on its way when the picture is seen.
    EXPECT_TRUE(Oturum::bekle([&] {
        const auto kayiplar = o.gelenler()->hepsi<mesaj::KareKayip>();
        return std::find(kayiplar.begin(), kayiplar.end(), mesaj::KareKayip{ilk}) !=
               kayiplar.end();
    })) << o.son();
}

// After a jump of the tile number to the end of its range the host's
// numbering goes on from where it was: the viewer follows it again.
TEST(DusmanHost, KaroNumarasiSicradiktanSonraResimSurer) {
    const uint32_t taban = oturum::karo_numara_tabani;
    Oturum o;
    o.host_baslat([taban](Host& h) -> asio::awaitable<void> {
        for (uint32_t n = 1; n <= 4; ++n) {
            oturum::KareOgesi oge = karo_karesi(taban + n, tek_renk(64, 64, 0xFF0000));
            co_await h.kare_gonder(std::move(oge));
        }
        {
            oturum::KareOgesi oge = karo_karesi(0xFFFFFFFFu, tek_renk(64, 64, 0x0000FF));
            co_await h.kare_gonder(std::move(oge));
        }
        // The jump is given up (and shown) after the reorder wait; only then
        // does the numbering go on. The capture times go on rising, as a
        // real host's would.
        asio::steady_timer t(co_await asio::this_coro::executor, 2s);
        co_await t.async_wait(asio::use_awaitable);
        for (uint32_t n = 5; !h.b.kapanis(); ++n) {
            auto kare = karo_karesi(taban + n, tek_renk(64, 64, 0x00FF00));
            kare.baslik.zaman = 0xFFFFFFFFull + n;
            co_await h.kare_gonder(kare);
            t.expires_after(100ms);
            co_await t.async_wait(asio::use_awaitable);
        }
    });
    o.istemci_baslat();
    ASSERT_TRUE(o.goruntu_bekle([](const auto& g) { return tek_renkli_mi(g, 0x0000FF); }))
        << o.son();
    EXPECT_TRUE(o.goruntu_bekle([](const auto& g) { return tek_renkli_mi(g, 0x00FF00); }))
        << o.son();
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// A file-manager offer nobody asked for is refused and never reaches the
// download folder; one answering the viewer's request is taken, once.
TEST(DusmanHost, IstenmeyenDosyaReddedilirIstenenBirKezAlinir) {
    const dosya_test::GeciciKlasor kok;
    fs::create_directories(kok / "gelen");
    auto teklif = [](uint64_t id, uint64_t grup, std::string yol) {
        dosya::DosyaTeklifi t;
        t.id = id;
        t.grup = grup;
        t.adet = 1;
        t.toplam = 5;
        t.yol = std::move(yol);
        t.boyut = 5;
        t.amacli = true;
        return mesaj::Kontrol{mesaj::Teklif{t}};
    };
    Oturum o;
    o.host_baslat(
        [&](Host& h) -> asio::awaitable<void> {
            // Unasked, at once.
            {
                mesaj::Kontrol oge = teklif(1, 10, "evil.desktop");
                co_await h.yaz(std::move(oge));
            }
            // Then whatever the viewer asks for, and one more group for it.
            co_await h.bekle([&] { return !h.gelenler->hepsi<mesaj::DosyaIste>().empty(); });
            {
                mesaj::Kontrol oge = teklif(2, 20, "evil.desktop");  // not among the requested
                co_await h.yaz(std::move(oge));
            }
            {
                mesaj::Kontrol oge = teklif(3, 30, "rapor.txt");
                co_await h.yaz(std::move(oge));
            }
            {
                mesaj::Kontrol oge = teklif(4, 40, "rapor.txt");  // the request is answered already
                co_await h.yaz(std::move(oge));
            }
        },
        true);
    oturum::BaglanSecenek s;
    s.gelen_klasoru = kok / "gelen";
    s.indirme_klasoru = kok / "indirilen";
    o.istemci_baslat(std::move(s));
    auto yanit = [&](uint64_t id) -> std::optional<mesaj::Kontrol> {
        std::lock_guard k(o.gelenler()->kilit);
        for (const auto& m : o.gelenler()->mesajlar) {
            if (const auto* r = std::get_if<mesaj::TeklifRed>(&m); r && r->id == id) return m;
            if (const auto* a = std::get_if<mesaj::TeklifKabul>(&m); a && a->id == id) return m;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(Oturum::bekle([&] { return yanit(1).has_value(); })) << o.son();
    o.giden().gonder(mesaj::DosyaIste{{"/home/biri/belgeler/rapor.txt"}});
    ASSERT_TRUE(Oturum::bekle([&] { return yanit(4).has_value(); })) << o.son();
    const mesaj::Kontrol red = mesaj::TeklifRed{0, std::string(dosya::istenmeyen_dosya_metni)};
    for (uint64_t id : {1, 2, 4}) {
        SCOPED_TRACE(id);
        auto r = std::get<mesaj::TeklifRed>(red);
        r.id = id;
        EXPECT_EQ(yanit(id), mesaj::Kontrol{r});
    }
    EXPECT_TRUE(std::holds_alternative<mesaj::TeklifKabul>(*yanit(3)));
    EXPECT_FALSE(fs::exists(kok / "indirilen" / "evil.desktop"));
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// A host that offers clipboard groups without end and never sends their
// data: the viewer takes as many groups as it holds at once and refuses the
// rest with its text, and the session goes on.
TEST(DusmanHost, BitmemisTeklifSeliSinirliKalir) {
    const dosya_test::GeciciKlasor kok;
    constexpr uint64_t grup_sayisi = dosya::azami_suren_grup + 6;
    Oturum o;
    o.host_baslat(
        [&](Host& h) -> asio::awaitable<void> {
            for (uint64_t g = 1; g <= grup_sayisi; ++g) {
                dosya::DosyaTeklifi t;
                t.id = g;
                t.grup = g;
                t.adet = 2;  // the second entry never comes
                t.toplam = 10;
                t.yol = "pano-" + std::to_string(g) + ".txt";
                t.boyut = 5;
                mesaj::Kontrol oge = mesaj::Teklif{t};
                co_await h.yaz(std::move(oge));
            }
        },
        true);
    oturum::BaglanSecenek s;
    s.gelen_klasoru = kok / "gelen";
    o.istemci_baslat(std::move(s));
    auto yanitlar = [&] {
        std::map<uint64_t, mesaj::Kontrol> y;
        std::lock_guard k(o.gelenler()->kilit);
        for (const auto& m : o.gelenler()->mesajlar) {
            if (const auto* r = std::get_if<mesaj::TeklifRed>(&m)) y.emplace(r->id, m);
            if (const auto* a = std::get_if<mesaj::TeklifKabul>(&m)) y.emplace(a->id, m);
        }
        return y;
    };
    ASSERT_TRUE(Oturum::bekle([&] { return yanitlar().size() == grup_sayisi; })) << o.son();
    const auto y = yanitlar();
    for (uint64_t g = 1; g <= grup_sayisi; ++g) {
        SCOPED_TRACE(g);
        if (g <= dosya::azami_suren_grup) {
            EXPECT_TRUE(std::holds_alternative<mesaj::TeklifKabul>(y.at(g)));
        } else {
            EXPECT_EQ(y.at(g),
                      (mesaj::Kontrol{mesaj::TeklifRed{g, std::string(dosya::cok_teklif_metni)}}));
        }
    }
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// A group whose names clash once made safe: a file named "..", a file
// below "..", and two folders whose names both become "a_b". The file below
// ".." breaks off after five bytes and is offered again. Every file lands in
// a place of its own with the host's bytes, the broken one resumed from its
// fifth byte.
TEST(DusmanHost, GuvenliAdlariCakisanDosyalarAyriYerlereIner) {
    struct Dosya {
        uint64_t id;
        std::string yol;
        std::string veri;
        fs::path yer;  // in the group's folder
    };
    const std::vector<Dosya> dosyalar{
        {1, "..", "iki nokta", "dosya_"},
        {2, "../../x", "yarıda kalıp sonra süren dosya", fs::path("dosya_ (2)") / "dosya_" / "x"},
        {3, "a:b/1.txt", "iki nokta üst üste", fs::path("a_b") / "1.txt"},
        {4, "a?b/1.txt", "soru işareti", fs::path("a_b (2)") / "1.txt"}};
    constexpr uint64_t grup = 0xabc;
    constexpr std::size_t kesilen = 5;
    auto teklif = [&dosyalar](const Dosya& d) {
        dosya::DosyaTeklifi t;
        t.id = d.id;
        t.grup = grup;
        t.adet = static_cast<uint32_t>(dosyalar.size());
        for (const Dosya& e : dosyalar) t.toplam += e.veri.size();
        t.yol = d.yol;
        t.boyut = d.veri.size();
        t.zaman = 1;
        return mesaj::Kontrol{mesaj::Teklif{t}};
    };
    auto kabuller = [](Gelenler& g, uint64_t id) {
        std::vector<uint64_t> konumlar;
        for (const auto& k : g.hepsi<mesaj::TeklifKabul>())
            if (k.id == id) konumlar.push_back(k.konum);
        return konumlar;
    };
    auto sonuclar = [](Gelenler& g, uint64_t id) {
        std::vector<mesaj::DosyaSonucu> v;
        for (const auto& s : g.hepsi<mesaj::DosyaSonucu>())
            if (s.id == id) v.push_back(s);
        return v;
    };
    Oturum o;
    o.host_baslat(
        [&](Host& h) -> asio::awaitable<void> {
            for (const Dosya& d : dosyalar) {
                mesaj::Kontrol oge = teklif(d);
                co_await h.yaz(std::move(oge));
            }
            co_await h.bekle([&] {
                return std::all_of(dosyalar.begin(), dosyalar.end(), [&](const Dosya& d) {
                    return !kabuller(*h.gelenler, d.id).empty();
                });
            });
            const Dosya& kirik = dosyalar[1];
            co_await h.akis_ac(dosya_akisi(kirik.id, 0, kirik.veri.substr(0, kesilen), "", true),
                               true);
            co_await h.bekle([&] { return !sonuclar(*h.gelenler, kirik.id).empty(); });
            for (const Dosya& d : dosyalar)
                if (d.id != kirik.id)
                    co_await h.akis_ac(dosya_akisi(d.id, 0, d.veri, d.veri), true);
            {
                mesaj::Kontrol oge = teklif(kirik);
                co_await h.yaz(std::move(oge));
            }
            co_await h.bekle([&] { return kabuller(*h.gelenler, kirik.id).size() == 2; });
            const uint64_t konum = kabuller(*h.gelenler, kirik.id)[1];
            co_await h.akis_ac(dosya_akisi(kirik.id, konum, kirik.veri.substr(konum), kirik.veri),
                               true);
        },
        true);
    const dosya_test::GeciciKlasor kok;
    oturum::BaglanSecenek s;
    s.gelen_klasoru = kok / "gelen";
    o.istemci_baslat(std::move(s));
    // Every file answered, the broken one twice.
    ASSERT_TRUE(Oturum::bekle([&] {
        return std::all_of(dosyalar.begin(), dosyalar.end(), [&](const Dosya& d) {
            return sonuclar(*o.gelenler(), d.id).size() == (d.id == 2 ? 2u : 1u);
        });
    })) << o.son();
    for (const Dosya& d : dosyalar) {
        const mesaj::DosyaSonucu son = sonuclar(*o.gelenler(), d.id).back();
        EXPECT_TRUE(son.basarili) << d.yol << ": " << son.hata.value_or("");
    }
    EXPECT_FALSE(sonuclar(*o.gelenler(), 2).front().basarili);
    EXPECT_EQ(kabuller(*o.gelenler(), 2), (std::vector<uint64_t>{0, kesilen}));
    for (const Dosya& d : dosyalar) {
        SCOPED_TRACE(d.yol);
        EXPECT_EQ(dosya_test::oku(kok / "gelen" / "abc" / d.yer), d.veri);
    }
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

// A clipboard that takes its time, keeping only what it holds now.
struct YavasPano final : pano::PanoErisim {
    std::shared_ptr<std::atomic<int>> yazilan;
    std::optional<pano::PanoIcerik> oku() override { return std::nullopt; }
    void yaz(const pano::PanoIcerik&) override {
        ++*yazilan;
        std::this_thread::sleep_for(2s);
    }
    std::vector<fs::path> dosyalar() override { return {}; }
    void dosyalari_yaz(const std::vector<fs::path>&) override {}
};

// A host that floods the clipboard with megabyte texts while the viewer's
// clipboard is slow: the queue towards it keeps only the newest.
TEST(DusmanHost, PanoSeliKuyruktaBirikmez) {
    constexpr int mesaj_sayisi = 150;
    Oturum o;
    o.host_baslat(
        [](Host& h) -> asio::awaitable<void> {
            for (int i = 0; i < mesaj_sayisi; ++i) {
                std::string metin(1'000'000, static_cast<char>('a' + i % 26));
                {
                    mesaj::Kontrol oge = mesaj::Pano{pano::Metin{std::move(metin)}};
                    co_await h.yaz(std::move(oge));
                }
            }
        },
        false, true);
    auto yazilan = std::make_shared<std::atomic<int>>(0);
    oturum::BaglanSecenek s;
    s.pano = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
        [yazilan]() -> std::unique_ptr<pano::PanoErisim> {
            auto p = std::make_unique<YavasPano>();
            p->yazilan = yazilan;
            return p;
        });
    const std::size_t once = yigin_bayti();
    std::optional<YiginIzleyici> izleyici(std::in_place);
    o.istemci_baslat(std::move(s));
    ASSERT_TRUE(Oturum::bekle([&] { return o.senaryo_bitti(); })) << o.son();
    std::this_thread::sleep_for(1s);
    const std::size_t en_cok = izleyici->en_cok();
    izleyici.reset();
    // Queuing them all would take 150 MB.
    EXPECT_LT(en_cok - std::min(en_cok, once), 48 * MiB)
        << "görüntüleyicinin yığını " << (en_cok - once) / MiB << " MiB büyüdü";
    EXPECT_GE(yazilan->load(), 1);
    EXPECT_TRUE(o.suruyor_mu()) << o.son();
}

}  // namespace
