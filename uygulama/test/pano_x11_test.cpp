// etiket: pano
#include <X11/Xatom.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "pano.h"
#include "platform/x11_pano.h"
#include "xvfb.h"

namespace movra_connect::pano {
namespace {

namespace fs = std::filesystem;
using Baytlar = std::vector<uint8_t>;
using cekirdek::pano::Metin;
using cekirdek::pano::Resim;

// Every test gets its own Xvfb and a temporary folder; xclip plays the other
// application on the same display.
class X11Pano : public ::testing::Test {
  protected:
    // DISPLAY must be set before X11Pano::ac, which is given no display name. ham is taken from p
    // before the move, so that tests can ask the X side directly, past what SistemPanosu
    // remembers.
    void SetUp() override {
        sunucu = std::make_unique<platform::sinama::XvfbSunucusu>(640, 480);
        ::setenv("DISPLAY", sunucu->ad().c_str(), 1);
        std::string sablon = (fs::temp_directory_path() / "pano-x11-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sablon.data()), nullptr);
        klasor = sablon;
        auto p = platform::X11Pano::ac();
        ASSERT_TRUE(p);
        ham = p.get();
        pano = std::make_unique<SistemPanosu>(std::move(p));
    }
    // The clipboard goes first, while its server still runs, because destroying it can still talk
    // to the display, as the handover test below shows.
    void TearDown() override {
        pano.reset();
        sunucu.reset();
        fs::remove_all(klasor);
    }

    fs::path dosya_yaz(const std::string& ad, const Baytlar& veri) {
        fs::path y = klasor / ad;
        std::ofstream(y, std::ios::binary)
            .write(reinterpret_cast<const char*>(veri.data()),
                   static_cast<std::streamsize>(veri.size()));
        return y;
    }

    // xclip takes the clipboard with this content and serves it from the
    // background until someone else takes it.
    void xclip_koy(const Baytlar& veri, const std::string& tur) {
        fs::path y = dosya_yaz("xclip-girdi", veri);
        std::string komut = "xclip -selection clipboard -t '" + tur + "' -i < '" + y.string() + "'";
        ASSERT_EQ(std::system(komut.c_str()), 0);
        // xclip takes the selection in a child it forks; wait until it owns it.
        ASSERT_TRUE(platform::sinama::kosulu_bekle([&] {
            // Only the type's name is compared. If the former owner offered the same type, this
            // can be true at once, so a test that copies one type twice must also watch
            // sahip_degisimi or end the old owner first.
            auto t = ham->turler();
            return std::find(t.begin(), t.end(), tur) != t.end();
        }));
    }

    // xclip owning the clipboard in the foreground, as a child whose pid we
    // know: stopping it makes an owner that does not answer.
    pid_t xclip_onde(const std::string& metin) {
        fs::path y = dosya_yaz("xclip-onde", b_(metin));
        const pid_t pid = ::fork();
        // The child puts the file on xclip's input and silences its output. -quiet keeps xclip in
        // the foreground, so pid is the owner itself. If exec fails, _exit leaves without running
        // the test program's exit handlers in the copy.
        if (pid == 0) {
            const int girdi = ::open(y.c_str(), O_RDONLY);
            const int bos = ::open("/dev/null", O_WRONLY);
            ::dup2(girdi, 0);
            ::dup2(bos, 1);
            ::dup2(bos, 2);
            ::execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING",
                     "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(platform::sinama::kosulu_bekle([&] {
            auto t = ham->turler();
            return std::find(t.begin(), t.end(), "UTF8_STRING") != t.end();
        }));
        return pid;
    }

    // A stopped process does not act on SIGTERM until it is continued, so without SIGCONT the
    // waitpid could hang. The wait also ensures that the old owner is gone on return.
    static void bitir(pid_t pid) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
        int durum = 0;
        ::waitpid(pid, &durum, 0);
    }

    static Baytlar b_(std::string_view s) { return Baytlar(s.begin(), s.end()); }

    // Pastes as a foreign program would. std::system blocks the test's thread, so the clipboard's
    // owner must answer from another thread or process. A refused type, or no answer within ten
    // seconds, gives nullopt.
    std::optional<Baytlar> xclip_al(const std::string& tur) {
        fs::path y = klasor / "xclip-cikti";
        std::string komut = "timeout 10 xclip -selection clipboard -t '" + tur + "' -o > '" +
                            y.string() + "' 2>/dev/null";
        if (std::system(komut.c_str()) != 0) return std::nullopt;
        std::ifstream d(y, std::ios::binary);
        return Baytlar((std::istreambuf_iterator<char>(d)), {});
    }

    // Repeatable noise: the same size and seed give the same pixels, so a test can compute the
    // expected image again instead of keeping it. The top byte is used because the low bits of
    // such a generator repeat after short periods.
    static Baytlar desen(uint32_t w, uint32_t h, uint32_t tohum) {
        Baytlar p(std::size_t(w) * h * 4);
        uint32_t x = tohum;
        for (auto& b : p) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return p;
    }

    std::unique_ptr<platform::sinama::XvfbSunucusu> sunucu;
    fs::path klasor;
    std::unique_ptr<SistemPanosu> pano;
    platform::X11Pano* ham = nullptr;  // owned by pano
};

Baytlar b(std::string_view s) {
    return Baytlar(s.begin(), s.end());
}

TEST_F(X11Pano, BaskasininMetniOkunurDosyaListesiBostur) {
    xclip_koy(b("merhaba dünya ğüşİı"), "UTF8_STRING");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "merhaba dünya ğüşİı");
    EXPECT_TRUE(pano->dosyalar().empty());
}

TEST_F(X11Pano, YazilanMetinBaskasinaVerilir) {
    pano->yaz(Metin{"yapıştır beni ✓"});
    EXPECT_EQ(xclip_al("UTF8_STRING"), b("yapıştır beni ✓"));
    // ı, ş and ✓ are absent from Latin-1, and each becomes one question mark, counted per
    // character and not per UTF-8 byte: the three bytes of ✓ give a single mark.
    EXPECT_EQ(xclip_al("STRING"), b("yap??t?r beni ?")) << "Latin-1 karşılığı";
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "yapıştır beni ✓");
}

TEST_F(X11Pano, ResimOkunurOnbellektenAyniBaytlarGelir) {
    Baytlar pikseller = desen(40, 30, 7);
    auto png = png_kodla(40, 30, pikseller);
    ASSERT_TRUE(png);
    xclip_koy(*png, "image/png");
    auto ilk = pano->oku();
    ASSERT_TRUE(ilk);
    const auto& r = std::get<Resim>(*ilk);
    auto cozulen = png_coz(r.png);
    ASSERT_TRUE(cozulen);
    EXPECT_EQ(cozulen->pikseller, pikseller);
    auto ikinci = pano->oku();
    ASSERT_TRUE(ikinci);
    EXPECT_EQ(std::get<Resim>(*ikinci).png, r.png);
    EXPECT_EQ(pano->png_kodlama_sayisi(), 1u);

    // The same picture again from a new owner: read, decoded and
    // recognised, then served from the cache without a second encoding.
    const auto sahip = ham->sahip_degisimi();
    // sahip is read before the copy, so the change cannot be missed. The type alone would not show
    // the new owner, since the old one offered image/png as well.
    xclip_koy(*png, "image/png");
    ASSERT_TRUE(platform::sinama::kosulu_bekle([&] { return ham->sahip_degisimi() != sahip; }));
    auto ucuncu = pano->oku();
    ASSERT_TRUE(ucuncu);
    EXPECT_EQ(std::get<Resim>(*ucuncu).png, r.png);
    EXPECT_EQ(pano->png_kodlama_sayisi(), 1u) << "aynı resim yeniden kodlandı";

    // Another picture is encoded (read once its new owner is known, as
    // above: until then the cache rightly serves the old one).
    auto yeni = png_kodla(40, 30, desen(40, 30, 8));
    ASSERT_TRUE(yeni);
    const auto ikinci_sahip = ham->sahip_degisimi();
    xclip_koy(*yeni, "image/png");
    ASSERT_TRUE(
        platform::sinama::kosulu_bekle([&] { return ham->sahip_degisimi() != ikinci_sahip; }));
    auto dorduncu = pano->oku();
    ASSERT_TRUE(dorduncu);
    EXPECT_EQ(png_coz(std::get<Resim>(*dorduncu).png)->pikseller, desen(40, 30, 8));
    EXPECT_EQ(pano->png_kodlama_sayisi(), 2u);
}

TEST_F(X11Pano, DosyaListesiIkiYonde) {
    Baytlar liste = b("file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%A7.txt\r\n");
    xclip_koy(liste, "text/uri-list");
    EXPECT_EQ(pano->dosyalar(), (std::vector<fs::path>{"/tmp/a b.txt", "/tmp/ç.txt"}));
    // A file list is reported by dosyalar alone; oku has no content for it.
    EXPECT_FALSE(pano->oku());

    pano->dosyalari_yaz({"/tmp/x y", "/tmp/z"});
    EXPECT_EQ(xclip_al("text/uri-list"), b("file:///tmp/x%20y\r\nfile:///tmp/z\r\n"));
}

TEST_F(X11Pano, PanoResmiDosyasiResimOlarakGosterilir) {
    Baytlar pikseller = desen(16, 16, 3);
    auto png = png_kodla(16, 16, pikseller);
    ASSERT_TRUE(png);
    fs::path resim = dosya_yaz("MovraConnect-pano-1.png", *png);
    pano->dosyalari_yaz({resim});
    // A single file with this name pattern that holds a valid PNG is also offered as image/png, so
    // programs that paste pictures can take it, while dosyalar still reports the path.
    auto disari = xclip_al("image/png");
    ASSERT_TRUE(disari);
    EXPECT_EQ(png_coz(*disari)->pikseller, pikseller);
    EXPECT_EQ(pano->dosyalar(), std::vector<fs::path>{resim});
    EXPECT_FALSE(pano->oku()) << "dosyadan gelen resim içerik olarak sunulmaz";

    // Another case, a broken PNG or two files: written as a file list.
    for (auto yollar :
         std::vector<std::vector<fs::path>>{{dosya_yaz("movraconnect-pano-2.png", *png)},
                                            {dosya_yaz("MovraConnect-pano-3.png", b("png değil"))},
                                            {resim, dosya_yaz("MovraConnect-pano-4.png", *png)}}) {
        pano->dosyalari_yaz(yollar);
        EXPECT_EQ(pano->dosyalar(), yollar);
    }
}

TEST_F(X11Pano, BuyukIcerikIncrIleIkiYondeGecer) {
    std::string buyuk;
    // INCR is the X convention for sending a large selection piece by piece. Numbered lines make a
    // lost, repeated or swapped piece visible, and the two-byte letters can fall across the edge
    // of a piece.
    for (int i = 0; buyuk.size() < 5'000'000; ++i) buyuk += "satır " + std::to_string(i) + " ğüş\n";
    xclip_koy(b(buyuk), "UTF8_STRING");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, buyuk);

    pano->yaz(Metin{buyuk + "!"});
    EXPECT_EQ(xclip_al("UTF8_STRING"), b(buyuk + "!"));

    // An image whose PNG is close to the size limit (noise does not compress).
    Baytlar pikseller = desen(470, 470, 11);
    auto png = png_kodla(470, 470, pikseller);
    ASSERT_TRUE(png);
    // 470 * 470 * 4 is 883,600 raw bytes. The lower bound shows that the noise hardly shrank and
    // the transfer is large, the upper one that the image may still be offered.
    ASSERT_GT(png->size(), 850'000u);
    ASSERT_LE(png->size(), azami_png);
    pano->yaz(Resim{*png});
    auto disari = xclip_al("image/png");
    ASSERT_TRUE(disari);
    EXPECT_EQ(*disari, *png);
    xclip_koy(*png, "image/png");
    auto geri = pano->oku();
    ASSERT_TRUE(geri);
    EXPECT_EQ(std::get<Resim>(*geri).png, *png);
}

TEST_F(X11Pano, SiniriAsanResimSunulmaz) {
    auto png = png_kodla(520, 520, desen(520, 520, 5));
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), azami_png);
    xclip_koy(*png, "image/png");
    EXPECT_FALSE(pano->oku());
}

// The owner has not changed hands since the last read: the content comes
// from what was read then, without asking the owner (which here could not
// answer).
TEST_F(X11Pano, SahipDegismedikceSahibeSorulmaz) {
    const pid_t xclip = xclip_onde("ilk içerik");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "ilk içerik");
    ::kill(xclip, SIGSTOP);
    // xclip still owns the selection but cannot answer, so this read can succeed only from memory.
    icerik = pano->oku();
    ASSERT_TRUE(icerik) << "durmuş sahibe sorulmuş";
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "ilk içerik");
    EXPECT_TRUE(pano->dosyalar().empty());
    // (Ended first, so that the wait below sees the new owner, not the old.)
    bitir(xclip);

    xclip_koy(b("ikinci"), "UTF8_STRING");
    icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "ikinci");
}

// The owner at the first read does not answer in time: its content is not an
// empty clipboard, and it is not handed out later when the owner wakes up;
// the next copy is.
TEST_F(X11Pano, YanitsizIlkSahibinIcerigiSonradanVerilmez) {
    const pid_t xclip = xclip_onde("oturumdan önce");
    ::kill(xclip, SIGSTOP);
    // xclip was stopped before SistemPanosu had read anything, so its first question meets silence
    // and must end in an empty result, not in a hang.
    EXPECT_TRUE(pano->dosyalar().empty());
    EXPECT_FALSE(pano->oku());
    ::kill(xclip, SIGCONT);
    // Asks through ham, past SistemPanosu, to prove that the owner answers again. The empty
    // results below then come from withholding this owner's content, not from silence.
    ASSERT_TRUE(platform::sinama::kosulu_bekle([&] {
        return ham->oku("UTF8_STRING") == b("oturumdan önce");
    })) << "sahip yeniden yanıt vermeli";
    EXPECT_FALSE(pano->oku()) << "oturum öncesi içerik sızdı";
    EXPECT_TRUE(pano->dosyalar().empty());
    bitir(xclip);

    xclip_koy(b("oturumda kopyalandı"), "UTF8_STRING");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "oturumda kopyalandı");
}

// A clipboard manager as desktops run one: owns CLIPBOARD_MANAGER and, asked
// to SAVE_TARGETS, copies the clipboard's text (asking for it alone, or
// through MULTIPLE as many managers do) and takes the clipboard over.
class PanoYoneticisi {
  public:
    PanoYoneticisi(const std::string& ekran, bool coklu)
        : d_(XOpenDisplay(ekran.c_str())), coklu_(coklu) {
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        yonetici_ = XInternAtom(d_, "CLIPBOARD_MANAGER", False);
        save_ = XInternAtom(d_, "SAVE_TARGETS", False);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        targets_ = XInternAtom(d_, "TARGETS", False);
        ozellik_ = XInternAtom(d_, "YONETICI_KOPYA", False);
        liste_ = XInternAtom(d_, "YONETICI_LISTE", False);
        multiple_ = XInternAtom(d_, "MULTIPLE", False);
        atom_pair_ = XInternAtom(d_, "ATOM_PAIR", False);
        // XSync makes sure the server has processed the claim before the constructor returns, so a
        // clipboard closed soon afterwards finds the manager. Once the thread below starts, it
        // alone uses d_ until the destructor has joined it.
        XSetSelectionOwner(d_, yonetici_, w_, CurrentTime);
        XSync(d_, False);
        is_ = std::thread([this] { dongu(); });
    }
    // The thread must end before the window and connection it uses are closed. It normally sees
    // dur_ after one 20 ms poll, or once metni_al returns if a save is under way.
    ~PanoYoneticisi() {
        dur_ = true;
        is_.join();
        XDestroyWindow(d_, w_);
        XCloseDisplay(d_);
    }
    std::optional<std::string> kaydedilen() {
        std::lock_guard k(kilit_);
        return metin_;
    }

  private:
    void dongu() {
        while (!dur_) {
            // Events that Xlib has already read lie in its own queue and no longer wake poll, so
            // the queue is emptied before waiting.
            while (XPending(d_) > 0) {
                XEvent o;
                XNextEvent(d_, &o);
                if (o.type == SelectionRequest) istek(o.xselectionrequest);
            }
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

    void istek(const XSelectionRequestEvent& r) {
        XSelectionEvent y{};
        y.type = SelectionNotify;
        y.display = d_;
        y.requestor = r.requestor;
        y.selection = r.selection;
        y.target = r.target;
        y.time = r.time;
        // None means refused; each branch below replaces it only once it has delivered.
        y.property = None;
        // Old clients may name no property; the convention is then to use the target's name.
        const Atom ozellik = r.property != None ? r.property : r.target;
        std::optional<std::string> metin = kaydedilen();
        if (r.selection == yonetici_ && r.target == save_) {
            // The reply is sent only after the text has been fetched, so the closing clipboard has
            // to serve metni_al while it still waits for this answer. The clipboard is taken over
            // after the text is stored; if the fetch fails, the owner stays as it was and the
            // request is refused.
            if (auto m = metni_al()) {
                std::lock_guard k(kilit_);
                metin_ = *m;
                XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
                y.property = ozellik;
            }
        } else if (r.selection == clipboard_ && r.target == utf8_ && metin) {
            XChangeProperty(d_, r.requestor, ozellik, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(metin->data()),
                            static_cast<int>(metin->size()));
            y.property = ozellik;
        } else if (r.selection == clipboard_ && r.target == targets_ && metin) {
            Atom liste[] = {targets_, utf8_};
            XChangeProperty(d_, r.requestor, ozellik, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(liste), 2);
            y.property = ozellik;
        }
        // Sent after the property is written, since the requestor may read it as soon as this
        // event arrives.
        XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&y));
        XFlush(d_);
    }

    std::optional<std::string> metni_al() {
        if (coklu_) {
            // One pair: the text into ozellik_.
            Atom ciftler[] = {utf8_, ozellik_};
            // With MULTIPLE, liste_ on this window carries pairs of target and property, and the
            // owner fills the properties named there. Both ways therefore leave the text in
            // ozellik_, although the notification for MULTIPLE names liste_.
            XChangeProperty(d_, w_, liste_, atom_pair_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(ciftler), 2);
            XConvertSelection(d_, clipboard_, multiple_, liste_, w_, CurrentTime);
        } else {
            XConvertSelection(d_, clipboard_, utf8_, ozellik_, w_, CurrentTime);
        }
        XFlush(d_);
        XEvent o;
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Picks out only SelectionNotify for this window and leaves other requests queued for
        // dongu. A silent owner ends the wait after ten seconds.
        while (!XCheckTypedWindowEvent(d_, w_, SelectionNotify, &o)) {
            if (std::chrono::steady_clock::now() > son) return std::nullopt;
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        if (o.xselection.property == None) return std::nullopt;
        Atom tur = None;
        int bicim = 0;
        unsigned long adet = 0, kalan = 0;
        unsigned char* veri = nullptr;
        // The length is in four-byte units, so up to 4 MiB are read at once. True deletes the
        // property after a full read, and adet counts bytes for 8-bit text.
        XGetWindowProperty(d_, w_, ozellik_, 0, 1 << 20, True, AnyPropertyType, &tur, &bicim, &adet,
                           &kalan, &veri);
        std::string metin(reinterpret_cast<char*>(veri), adet);
        if (veri) XFree(veri);
        return metin;
    }

    Display* d_;
    Window w_;
    bool coklu_;
    Atom yonetici_, save_, clipboard_, utf8_, targets_, ozellik_, liste_, multiple_, atom_pair_;
    std::mutex kilit_;
    std::optional<std::string> metin_;
    std::atomic<bool> dur_{false};
    std::thread is_;
};

TEST_F(X11Pano, KapanirkenPanoYoneticiyeDevredilir) {
    for (const bool coklu : {false, true}) {
        SCOPED_TRACE(coklu ? "MULTIPLE" : "tek tür");
        if (!pano) pano = std::make_unique<SistemPanosu>(platform::X11Pano::ac());
        PanoYoneticisi yonetici(sunucu->ad(), coklu);
        pano->yaz(Metin{"oturumdan kalan ✓"});
        ASSERT_EQ(xclip_al("UTF8_STRING"), b("oturumdan kalan ✓"));
        // Destroying pano triggers the handover, so the manager must already be running. ham dies
        // with it, and nothing that asks through ham, such as xclip_koy, may be used after this.
        pano.reset();
        EXPECT_EQ(yonetici.kaydedilen(), "oturumdan kalan ✓");
        EXPECT_EQ(xclip_al("UTF8_STRING"), b("oturumdan kalan ✓"))
            << "oturumdan sonra yapıştırılamadı";
    }
}

TEST(PanoKurucu, EkranYoksaHicbirSeyVermez) {
    const char* eski = std::getenv("DISPLAY");
    // Copied because setenv may free the string getenv returned. eski itself is later tested only
    // for null, to tell an unset variable from an empty one.
    std::string e = eski ? eski : "";
    ::setenv("DISPLAY", ":65000", 1);
    // A display that cannot be opened must give a null pointer, not an exception or an object
    // without a connection.
    EXPECT_EQ((*kurucu())(), nullptr);
    if (eski)
        ::setenv("DISPLAY", e.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace movra_connect::pano
