// etiket: pano
#include "cekirdek/oturum_pano.h"

#include <gtest/gtest.h>

#include <thread>

namespace cekirdek::oturum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pano::Metin;
using pano::PanoOlayi;
using pano::Resim;

// An in-memory clipboard: what one application put there last.
struct Durum {
    std::optional<pano::PanoIcerik> icerik;
    std::vector<fs::path> dosyalar;
    // Raised by yaz alone: copies made by a test and file lists written through dosyalari_yaz
    // leave it unchanged, so it counts just the text and picture writes of the loop.
    int yazma = 0;
};

// Content and file list displace each other here, as one copy replaces the last: yaz clears the
// files and dosyalari_yaz resets the content, so after a write through this class at most one of
// them is set.
class SahtePano final : public pano::PanoErisim {
  public:
    explicit SahtePano(std::shared_ptr<Durum> d) : d_(std::move(d)) {}
    std::optional<pano::PanoIcerik> oku() override { return d_->icerik; }
    void yaz(const pano::PanoIcerik& i) override {
        d_->icerik = i;
        d_->dosyalar.clear();
        ++d_->yazma;
    }
    std::vector<fs::path> dosyalar() override { return d_->dosyalar; }
    void dosyalari_yaz(const std::vector<fs::path>& y) override {
        d_->dosyalar = y;
        d_->icerik.reset();
    }

  private:
    // Shared with the test, which keeps changing and reading the clipboard after the loop has
    // taken ownership of this object.
    std::shared_ptr<Durum> d_;
};

// Puts a loop between two channels so that a test plays both the local application and the peer.
// Nothing runs in the background: the loop moves only when the test calls tur, so the state needs
// no lock.
struct Duzen {
    std::shared_ptr<Durum> pano = std::make_shared<Durum>();
    std::optional<kanal::Alici<PanoOlayi>> giden;     // what the loop sent
    std::optional<kanal::Gonderen<PanoOlayi>> gelen;  // what the peer sends
    std::unique_ptr<PanoDongusu> dongu;

    Duzen() {
        // The ends are crossed: the loop gets the sender of the first channel and the receiver of
        // the second, and the test keeps the other two.
        auto [g1, a1] = kanal::yeni<PanoOlayi>();
        auto [g2, a2] = kanal::yeni<PanoOlayi>();
        giden.emplace(std::move(a1));
        gelen.emplace(std::move(g2));
        dongu = std::make_unique<PanoDongusu>(std::make_unique<SahtePano>(pano), std::move(g1),
                                              std::move(a2));
    }
    // Sets the state directly instead of going through yaz, so a local copy is not counted in
    // yazma.
    void kopyala(std::string s) {
        pano->icerik = Metin{std::move(s)};
        pano->dosyalar.clear();
    }
    // Empties the channel, so a second call returns only what the loop has sent since the first.
    std::vector<PanoOlayi> gonderilenler() {
        std::vector<PanoOlayi> r;
        while (auto o = giden->dene_al()) r.push_back(std::move(*o));
        return r;
    }
};

TEST(PanoDongusu, BaslangictakiIcerikGitmezSonrakiDegisiklikGider) {
    Duzen d;
    d.kopyala("önceden");
    EXPECT_TRUE(d.dongu->tur());
    EXPECT_TRUE(d.gonderilenler().empty());
    d.kopyala("yeni");
    EXPECT_TRUE(d.dongu->tur());
    auto g = d.gonderilenler();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(std::get<Metin>(g[0]).metin, "yeni");
    EXPECT_TRUE(d.dongu->tur());
    EXPECT_TRUE(d.gonderilenler().empty()) << "değişmeyen içerik bir daha gitmez";
}

TEST(PanoDongusu, KarsidanGelenYazilirGeriGonderilmez) {
    Duzen d;
    d.dongu->tur();
    d.gelen->gonder(Metin{"karşıdan"});
    d.gelen->gonder(Resim{{1, 2, 3}});
    EXPECT_TRUE(d.dongu->tur());
    // Both events are written because they are of different kinds. The picture was queued last and
    // is what stays on the clipboard.
    EXPECT_EQ(d.pano->yazma, 2);
    EXPECT_EQ(std::get<Resim>(*d.pano->icerik).png, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(d.gonderilenler().empty());
}

TEST(PanoDongusu, BirTurdaHerTurunYalnizEnYenisiYazilir) {
    // What the peer queued between two cycles, and the writes that follow:
    // one per kind, the newest, in the order the peer sent those.
    struct Vaka {
        std::vector<PanoOlayi> kuyruk;
        std::vector<std::string> yazilan;  // "m:<text>" or "r:<first byte>"
    };
    const std::vector<Vaka> vakalar = {
        {{Metin{"1"}, Metin{"2"}, Metin{"3"}}, {"m:3"}},
        {{Resim{{1}}, Resim{{2}}, Resim{{3}}, Resim{{4}}}, {"r:4"}},
        {{Metin{"a"}, Resim{{7}}, Metin{"b"}}, {"r:7", "m:b"}},
        {{Resim{{7}}, Metin{"a"}, Resim{{8}}}, {"m:a", "r:8"}},
    };
    for (const auto& d : vakalar) {
        Duzen z;
        z.dongu->tur();
        for (const auto& o : d.kuyruk) z.gelen->gonder(o);
        // Taken after the first cycle, so the difference below covers only the cycle that handles
        // the queue. For "a", picture 7, "b" it is 2: "b" replaces "a" and, being queued last, is
        // written after the picture.
        int once = z.pano->yazma;
        z.dongu->tur();
        EXPECT_EQ(z.pano->yazma - once, static_cast<int>(d.yazilan.size()));
        // Each write replaces the one before, so only the last one can be checked on the
        // clipboard. The byte is read from a single character, which limits the pictures in the
        // table to first bytes 0 to 9.
        const std::string& son = d.yazilan.back();
        if (son[0] == 'm')
            EXPECT_EQ(std::get<Metin>(*z.pano->icerik).metin, son.substr(2));
        else
            EXPECT_EQ(std::get<Resim>(*z.pano->icerik).png.at(0), son[2] - '0');
        EXPECT_TRUE(z.gonderilenler().empty()) << "yazılan geri gönderilmez";
    }
}

TEST(PanoDongusu, ABAGiderBosalmaSonrasiAyniIcerikGitmez) {
    Duzen d;
    d.dongu->tur();  // an empty clipboard at the start: the first copy goes
    std::vector<std::string> gonderilen;
    // The second "A" must go although it was sent before: content is compared with the latest one,
    // not with everything seen so far.
    for (const char* s : {"A", "B", "A"}) {
        d.kopyala(s);
        d.dongu->tur();
        for (auto& o : d.gonderilenler()) gonderilen.push_back(std::get<Metin>(o).metin);
    }
    EXPECT_EQ(gonderilen, (std::vector<std::string>{"A", "B", "A"}));
    d.pano->icerik.reset();
    d.dongu->tur();
    d.kopyala("A");
    d.dongu->tur();
    EXPECT_TRUE(d.gonderilenler().empty()) << "boş pano son özeti değiştirmez";
}

TEST(PanoDongusu, Sinirlar) {
    // Each "ç" takes two bytes in UTF-8, so this text is at the limit in characters but at twice
    // that number in bytes. It passes only if characters are counted.
    std::string sinirda;
    for (std::size_t i = 0; i < azami_pano_karakteri; ++i) sinirda += "ç";
    std::string dort_baytli;
    for (std::size_t i = 0; i < azami_pano_karakteri; ++i) dort_baytli += "\U0001F600";
    struct {
        pano::PanoIcerik icerik;
        bool gider;
    } durumlar[] = {
        {Metin{sinirda}, true},
        {Metin{sinirda + "x"}, false},
        {Metin{""}, false},
        // Within the character limit, but its message would not fit a frame.
        {Metin{dort_baytli}, false},
        {Resim{std::vector<uint8_t>(azami_pano_resmi, 7)}, true},
        {Resim{std::vector<uint8_t>(azami_pano_resmi + 1, 7)}, false},
        {Resim{{}}, false},
    };
    for (auto& durum : durumlar) {
        EXPECT_EQ(gonderilebilir_mi(durum.icerik), durum.gider);
        Duzen d;
        // Gives the first cycle a known content to start from, so the case that follows is a
        // change.
        d.kopyala("taban");
        d.dongu->tur();
        d.pano->icerik = durum.icerik;
        d.dongu->tur();
        EXPECT_EQ(d.gonderilenler().size(), durum.gider ? 1u : 0u);
        d.dongu->tur();
        EXPECT_TRUE(d.gonderilenler().empty()) << "sınırı aşan içerik yeniden denenmez";
    }
}

TEST(PanoDongusu, DosyaListeleri) {
    Duzen d;
    d.dongu->tur();
    d.gelen->gonder(pano::Dosyalar{{"/tmp/karsidan-gelen-a"}});
    d.dongu->tur();
    EXPECT_EQ(d.pano->dosyalar, std::vector<fs::path>{"/tmp/karsidan-gelen-a"});
    d.dongu->tur();
    EXPECT_TRUE(d.gonderilenler().empty()) << "karşıdan gelen dosyalar geri önerilmez";
    // One path is new and the other came from the peer. The list still goes whole, with both
    // paths.
    d.pano->dosyalar = {"/tmp/yerel-b", "/tmp/karsidan-gelen-a"};
    d.dongu->tur();
    auto g = d.gonderilenler();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(std::get<pano::Dosyalar>(g[0]).yollar.size(), 2u);
}

TEST(PanoDongusu, GonderenGidinceBiter) {
    Duzen d;
    d.dongu->tur();
    // Destroys the receiving end. The copy that follows gives the cycle something to send, and tur
    // reports the closed channel by returning false.
    d.giden.reset();
    d.kopyala("x");
    EXPECT_FALSE(d.dongu->tur());
}

TEST(PanoBaslat, DurBayragiBirTurdaBitirir) {
    auto durum = std::make_shared<Durum>();
    auto kurucu = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
        [durum] { return std::make_unique<SahtePano>(durum); });
    auto [g1, a1] = kanal::yeni<PanoOlayi>();
    auto [g2, a2] = kanal::yeni<PanoOlayi>();
    auto dur = std::make_shared<std::atomic<bool>>(false);
    // From here on the thread may be using the fake clipboard, which has no lock, so the test
    // touches only the channels and the flag.
    pano_baslat(kurucu, std::move(g1), std::move(a2), dur, 20ms);
    // Content keeps arriving while the flag is set; the thread still ends,
    // which the closing channel shows.
    g2.gonder(Metin{"1"});
    dur->store(true);
    for (int i = 0; i < 50; ++i) g2.dene_gonder(Metin{std::to_string(i)});
    auto baslangic = std::chrono::steady_clock::now();
    // The sender was moved into pano_baslat, so its channel closes once the thread lets go of it.
    // The time limit turns a thread that never ends into a failure instead of a hanging test.
    while (!a1.kapandi_mi()) {
        ASSERT_LT(std::chrono::steady_clock::now() - baslangic, 5s);
        std::this_thread::sleep_for(1ms);
    }
    // A factory that yields nothing ends the thread at once.
    auto bos = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
        [] { return std::unique_ptr<pano::PanoErisim>(); });
    auto [g3, a3] = kanal::yeni<PanoOlayi>();
    auto [g4, a4] = kanal::yeni<PanoOlayi>();
    // This flag is never set, so only the empty result of the factory can end the thread.
    pano_baslat(bos, std::move(g3), std::move(a4), std::make_shared<std::atomic<bool>>(false));
    baslangic = std::chrono::steady_clock::now();
    while (!a3.kapandi_mi()) {
        ASSERT_LT(std::chrono::steady_clock::now() - baslangic, 5s);
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace
}  // namespace cekirdek::oturum
