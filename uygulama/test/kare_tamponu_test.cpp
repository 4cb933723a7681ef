// etiket: arayuz
// The window's frame buffer on a private Xvfb with Mesa's software OpenGL:
// a frame drawn over the last one only where the two differ comes out pixel
// for pixel the same as the frame drawn whole, and the window on the X
// screen shows it; a turning spinner redraws its own few pixels alone.
#include "arayuz/kare_tamponu.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "pano.h"
#include "x11_sizintilari.h"
#include "xvfb.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include "x11_ekran.h"

namespace movra_connect::arayuz {
namespace {

using namespace std::chrono_literals;

constexpr int genislik = 1280, yukseklik = 760;
constexpr float temizle[4] = {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};

// The window's own pixels on the X screen (it lies at the origin), RGBA.
std::vector<uint8_t> penceredeki(Display* d) {
    const auto e = sinama::ekran(d);
    if (!e) return {};
    std::vector<uint8_t> p;
    for (int y = 0; y < yukseklik; ++y) {
        const auto* satir = e->pikseller.data() + static_cast<std::size_t>(y) * e->genislik * 4;
        p.insert(p.end(), satir, satir + genislik * 4);
    }
    return p;
}

// Where two RGBA pictures of the window's size first differ, for a readable
// failure; "" when they are the same.
std::string ilk_fark(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return "boyut " + std::to_string(a.size()) + " ≠ " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            const std::size_t p = i / 4;
            return "(" + std::to_string(p % genislik) + ", " + std::to_string(p / genislik) + ")";
        }
    return "";
}

// An SDL window with an OpenGL context on the private display, the
// headless runner's ImGui context drawn through the OpenGL backend, and the
// sample window with one outgoing session still connecting.
class KareTamponuTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("DISPLAY", x_.ad().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        pencere_ = SDL_CreateWindow("tampon", 0, 0, genislik, yukseklik, SDL_WINDOW_OPENGL);
        ASSERT_NE(pencere_, nullptr) << SDL_GetError();
        gl_ = SDL_GL_CreateContext(pencere_);
        ASSERT_NE(gl_, nullptr) << SDL_GetError();
        kosucu_ = std::make_unique<Kosucu>(ImVec2(genislik, yukseklik));
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
        ImGui_ImplOpenGL3_NewFrame();  // uploads the font atlas
        a_ = Arayuz::yeni(kosucu_->baglam(), Ortam{ev_.yol(), "1", std::nullopt, std::nullopt});
        a_->oturumlar.push_back({"10.0.0.1:7070", std::nullopt, std::nullopt, 1});
        d_ = XOpenDisplay(x_.ad().c_str());
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
        a_.reset();
        if (kosucu_) ImGui_ImplOpenGL3_Shutdown();
        kosucu_.reset();
        if (gl_) SDL_GL_DeleteContext(gl_);
        if (pencere_) SDL_DestroyWindow(pencere_);
        SDL_Quit();
    }

    void kare() {
        kosucu_->kare([&] { a_->ui(); });
    }
    ImDrawData& cizim() { return *ImGui::GetDrawData(); }
    // The current frame drawn whole into a buffer of its own.
    std::vector<uint8_t> tum_cizim() {
        KareTamponu tum(pencere_);
        tum.ciz(cizim(), genislik, yukseklik, temizle, true);
        return tum.oku();
    }

    platform::sinama::XvfbSunucusu x_{1400, 900};
    GeciciKlasor ev_{"kare-tamponu"};
    SDL_Window* pencere_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    std::unique_ptr<Kosucu> kosucu_;
    std::unique_ptr<Arayuz> a_;
    Display* d_ = nullptr;
};

TEST_F(KareTamponuTest, ParcaCizimTumCizimleVeEkranlaAyni) {
    struct Durum {
        const char* ad;
        std::function<void()> degistir;
        bool kucuk;  // only a small part is drawn again
    };
    const Durum durumlar[] = {
        // The spinner of the session row turns.
        {"dondurucu", [this] { kosucu_->simdi += 130ms; }, true},
        // The pointer comes onto the target box: its border changes.
        {"uzerinde",
         [this] {
             const ImRect* r = kosucu_->kayit().alan("hedef-kutusu");
             ASSERT_NE(r, nullptr);
             ImGui::GetIO().MousePos = r->GetCenter();
         },
         false},
        // A dialog opens over the dimmed window: draw lists are added.
        {"pencere", [this] { a_->pencere = pencereler::NumaraYenile{}; }, false},
        // And closes again.
        {"kapanis", [this] { a_->pencere.reset(); }, false},
    };
    KareTamponu tampon(pencere_);
    kare();
    kare();
    const PikselAlani ilk = tampon.ciz(cizim(), genislik, yukseklik, temizle);
    EXPECT_EQ(ilk, (PikselAlani{0, 0, genislik, yukseklik}));
    tampon.goster(ilk);
    ASSERT_TRUE(tampon.parca_gosterilir()) << "GLX_MESA_copy_sub_buffer yok";
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const auto once = tampon.oku();
        d.degistir();
        // Two frames: the second settles what the first started (a dialog
        // shows from its second frame on).
        kare();
        kare();
        const PikselAlani alan = tampon.ciz(cizim(), genislik, yukseklik, temizle);
        ASSERT_FALSE(alan.bos());
        if (d.kucuk) {
            EXPECT_LT(alan.alan(), 40 * 40)
                << alan.x0 << "," << alan.y0 << " " << alan.x1 << "," << alan.y1;
        }
        tampon.goster(alan);
        const auto parca = tampon.oku();
        EXPECT_NE(ilk_fark(parca, once), "") << "resim değişmedi";
        const auto tum = tum_cizim();
        EXPECT_EQ(ilk_fark(parca, tum), "");
        // The X screen shows the buffer (the server takes the copy
        // asynchronously).
        std::vector<uint8_t> ekran;
        const bool ayni = host_destek::kosul_bekle([&] {
            ekran = penceredeki(d_);
            for (std::size_t i = 3; i < ekran.size(); i += 4) ekran[i] = 255;
            return ilk_fark(ekran, tum).empty();
        });
        EXPECT_TRUE(ayni) << "ekranda ilk fark " << ilk_fark(ekran, tum);
    }
    // A frame that draws what the buffer holds draws nothing.
    a_->oturumlar.clear();
    kare();
    kare();
    tampon.ciz(cizim(), genislik, yukseklik, temizle);
    kare();
    EXPECT_TRUE(tampon.ciz(cizim(), genislik, yukseklik, temizle).bos());
}

}  // namespace
}  // namespace movra_connect::arayuz
