#include "arayuz/ana_pencere.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "arayuz/kare_tamponu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "cekirdek/hata.h"
#include "goruntuleyici/sdl_kurulumu.h"
#include "platform/glib.h"

namespace movra_connect::arayuz {

namespace {

using namespace std::chrono_literals;

// How long the portal may take to answer the one appearance question.
constexpr int portal_suresi_ms = 500;
// Longest sleep without a deadline; the frame function asks for one every
// 2 s anyway.
constexpr auto en_uzun_uyku = 2s;
// The least time between two frames that nothing but a changed picture
// asks for: animations run at 30 frames a second at most.
constexpr auto takip_araligi = std::chrono::milliseconds(33);
// The toolkit's default clear colour; the panels cover it.
constexpr float temizle_rengi[4] = {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};

std::string sdl_hatasi() {
    const char* h = SDL_GetError();
    return h && *h ? h : "bilinmeyen SDL hatası";
}

// SDL and its video subsystem, for the life of the window.
bool bos_mu(const char* ad) {
    const char* d = std::getenv(ad);
    return !d || !*d;
}

// Without a display SDL falls back to its offscreen driver and the window
// would run unseen for ever; unless a driver was asked for by name
// (SDL_VIDEODRIVER, as the tests and benchmarks do), no display is an error.
constexpr const char* ekran_yok = "kullanılabilir ekran yok (DISPLAY ayarlı değil)";

struct SdlOturumu {
    SdlOturumu() {
        const bool secili = !bos_mu("SDL_VIDEODRIVER");
        if (!secili && bos_mu("DISPLAY") && bos_mu("WAYLAND_DISPLAY"))
            throw cekirdek::Hata(ekran_yok);
        goruntuleyici::sdl_kur();
        const char* surucu = SDL_GetCurrentVideoDriver();
        if (!secili && surucu &&
            (std::string_view(surucu) == "offscreen" || std::string_view(surucu) == "dummy")) {
            SDL_Quit();
            throw cekirdek::Hata(ekran_yok);
        }
    }
    ~SdlOturumu() { SDL_Quit(); }
};

struct PencereSil {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct GlSil {
    void operator()(void* c) const { SDL_GL_DeleteContext(static_cast<SDL_GLContext>(c)); }
};

void simge_koy(SDL_Window* w, const pano::RgbaResim& r) {
    SDL_Surface* yuzey = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(r.pikseller.data()), static_cast<int>(r.genislik),
        static_cast<int>(r.yukseklik), 32, static_cast<int>(r.genislik * 4),
        SDL_PIXELFORMAT_RGBA32);
    if (!yuzey) return;
    SDL_SetWindowIcon(w, yuzey);
    SDL_FreeSurface(yuzey);
}

// Hands one event to ImGui. The backend takes the modifier keys from SDL's
// present state, which already holds the later events of the queue; the
// event's own modifier state is the one that belongs to it.
void girdi_ver(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
    ImGuiIO& io = ImGui::GetIO();
    const Uint16 mod = e.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

// What ImGui's state after a frame says about the next one: a pop-up opened
// or closed.
class KareIzi {
  public:
    bool degisti() {
        const ImGuiContext& g = *GImGui;
        const bool acilir = g.OpenPopupStack.Size != acilir_sayisi_;
        acilir_sayisi_ = g.OpenPopupStack.Size;
        return acilir;
    }

  private:
    int acilir_sayisi_ = 0;
};

// Frames run back to back, undrawn and without input, while the picture is
// not settled; a bound keeps a state that never settles from stopping the
// drawing.
constexpr int en_cok_yerlesme_karesi = 4;

}  // namespace

bool kare_yerlesmedi(const Baglam& b) {
    const ImGuiContext& g = *GImGui;
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Modal) &&
            (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0))
            return true;
    return b.bekleyen_odak().has_value() || g.NavMoveSubmitted || g.NavMoveForwardToNextFrame ||
           g.NavNextActivateId != 0 || g.NavActivateInputId != 0;
}

std::size_t kareye_sigan(std::span<const SDL_Event> olaylar, const std::array<bool, 3>& basili) {
    std::vector<SDL_Scancode> tuslar;
    std::array<bool, 3> dugmeler{};
    bool hareket = false;
    std::size_t i = 0;
    for (; i < olaylar.size(); ++i) {
        const SDL_Event& e = olaylar[i];
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            const SDL_Scancode t = e.key.keysym.scancode;
            if (std::find(tuslar.begin(), tuslar.end(), t) != tuslar.end()) break;
            tuslar.push_back(t);
        } else if (e.type == SDL_MOUSEMOTION) {
            hareket = true;
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            const int d = e.button.button == SDL_BUTTON_LEFT     ? 0
                          : e.button.button == SDL_BUTTON_RIGHT  ? 1
                          : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                 : -1;
            if (d < 0) continue;
            auto& degisti = dugmeler[static_cast<std::size_t>(d)];
            if (degisti) break;
            // A press while the previous frame still held the button: that
            // frame's release has to be seen first.
            if (e.type == SDL_MOUSEBUTTONDOWN && basili[static_cast<std::size_t>(d)]) break;
            // A press right after the pointer moved: ImGui settles what is
            // under the pointer in the frame of the move, and an item that
            // shares its place with others takes a press only once it was
            // hovered in the frame before.
            if (e.type == SDL_MOUSEBUTTONDOWN && hareket) break;
            degisti = true;
        }
    }
    return i;
}

bool sistem_koyu_mu() {
    // Without GIO the setting cannot be read, like without a session bus.
    const platform::GlibIslevleri* g = nullptr;
    try {
        g = &platform::glib("masaüstü görünüm ayarı");
    } catch (const cekirdek::Hata&) {
        return false;
    }
    GError* hata = nullptr;
    GDBusConnection* bag = g->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &hata);
    if (!bag) {
        g->clear_error(&hata);
        return false;
    }
    GVariant* yanit = g->dbus_connection_call_sync(
        bag, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read",
        g->variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, portal_suresi_ms, nullptr, &hata);
    g->object_unref(bag);
    if (!yanit) {
        g->clear_error(&hata);
        return false;
    }
    // The answer is (v), whose variant holds another variant with a uint32.
    bool koyu = false;
    GVariant* dis = nullptr;
    g->variant_get(yanit, "(v)", &dis);
    GVariant* deger = dis;
    while (deger && g->variant_is_of_type(deger, G_VARIANT_TYPE_VARIANT)) {
        GVariant* ic = g->variant_get_variant(deger);
        g->variant_unref(deger);
        deger = ic;
    }
    if (deger && g->variant_is_of_type(deger, G_VARIANT_TYPE_UINT32))
        koyu = g->variant_get_uint32(deger) == 1;
    if (deger) g->variant_unref(deger);
    g->variant_unref(yanit);
    return koyu;
}

void pencere_calistir(const PencereAyari& ayar,
                      const std::function<std::unique_ptr<Uygulama>(Baglam&)>& kurucu) {
    SdlOturumu sdl;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 bayraklar = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (ayar.kucuk) bayraklar |= SDL_WINDOW_MINIMIZED;
    std::unique_ptr<SDL_Window, PencereSil> pencere(
        SDL_CreateWindow(ayar.baslik.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         ayar.genislik, ayar.yukseklik, bayraklar));
    if (!pencere) throw cekirdek::Hata(sdl_hatasi());
    SDL_SetWindowMinimumSize(pencere.get(), ayar.en_az_genislik, ayar.en_az_yukseklik);
    if (ayar.simge) simge_koy(pencere.get(), *ayar.simge);
    std::unique_ptr<void, GlSil> gl(SDL_GL_CreateContext(pencere.get()));
    if (!gl) throw cekirdek::Hata(sdl_hatasi());
    SDL_GL_MakeCurrent(pencere.get(), gl.get());
    SDL_GL_SetSwapInterval(1);

    const Uint32 uyandirma = SDL_RegisterEvents(1);
    auto yenileme = std::make_shared<Yenileme>([uyandirma] {
        SDL_Event e{};
        e.type = uyandirma;
        SDL_PushEvent(&e);  // thread-safe; a full queue wakes the loop as well
    });
    Baglam baglam(yenileme, sistem_koyu_mu());
    if (!ImGui_ImplSDL2_InitForOpenGL(pencere.get(), gl.get()) ||
        !ImGui_ImplOpenGL3_Init("#version 130"))
        throw cekirdek::Hata("ImGui arka uçları başlatılamadı");
    struct ArkaUclar {
        ~ArkaUclar() {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
    } arka_uclar;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    std::unique_ptr<Uygulama> uygulama = kurucu(baglam);
    bool kapat = false;
    bool ciz = true;  // the first frame right away
    // Events taken from SDL and not yet handed to ImGui.
    std::deque<SDL_Event> bekleyen;
    std::array<bool, 3> basili{};
    bool bekletildi = false;
    // The frames are drawn into a buffer that keeps the last one, and only
    // what changed is drawn again; the window shows the buffer while no
    // window event may have spoilt what it shows.
    KareTamponu tampon(pencere.get());
    bool ekranda = false;
    KareIzi iz;
    int yerlesme = 0;        // undrawn frames in a row
    bool ertelenen = false;  // one of them asked for the next frame at once
    while (!kapat) {
        bool girdi = false;
        if (!ciz) {
            auto simdi = Saat::now();
            auto hedef = yenileme->son_tarih().value_or(simdi + en_uzun_uyku);
            auto kalan = std::chrono::ceil<std::chrono::milliseconds>(hedef - simdi);
            int ms = static_cast<int>(std::clamp<int64_t>(kalan.count(), 0, 2000));
            SDL_Event e;
            bool olay =
                ms == 0 || !bekleyen.empty() ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, ms);
            while (olay) {
                if (e.type == SDL_QUIT) kapat = true;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)
                    kapat = true;
                if (e.type == SDL_WINDOWEVENT) ekranda = false;
                if (e.type != uyandirma) bekleyen.push_back(e);
                olay = SDL_PollEvent(&e);
            }
            if (kapat) break;
            // One frame's share of the input; the rest waits for the next.
            std::vector<SDL_Event> parti(bekleyen.begin(), bekleyen.end());
            std::size_t n = kareye_sigan(parti, basili);
            // A press held back for a frame that has been drawn goes now,
            // whatever SDL's present state says of its button.
            if (n == 0 && bekletildi && !parti.empty()) n = 1;
            bekletildi = n == 0 && !parti.empty();
            for (std::size_t i = 0; i < n; ++i) {
                SDL_Event& o = bekleyen.front();
                girdi_ver(o);
                if (o.type == SDL_DROPFILE) {
                    baglam.birakilanlar().emplace_back(o.drop.file);
                    SDL_free(o.drop.file);
                }
                bekleyen.pop_front();
                girdi = true;
            }
            auto son = yenileme->son_tarih();
            ciz = girdi || !bekleyen.empty() || (son && *son <= Saat::now());
            if (!ciz) continue;
        }
        ciz = false;
        auto simdi = Saat::now();
        yenileme->kare_basliyor(simdi);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        const ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < 3; ++i) basili[static_cast<std::size_t>(i)] = io.MouseDown[i];
        baglam.kare_basla(simdi, io.DisplaySize);
        uygulama->kare();
        baglam.kare_bitir();
        // What this frame started shows in the next one without delay: the
        // input it took settles (hover, release), a pop-up that opened or
        // closed.
        const bool hemen =
            std::exchange(ertelenen, false) || girdi || !bekleyen.empty() || iz.degisti();
        // A new dialog that ImGui hides for its first frame, or a keyboard
        // focus given only in the next: the next frame follows at once, and
        // only the settled picture is drawn, so that a dialog shows as soon
        // as it can, with its field already taking what is typed.
        if (kare_yerlesmedi(baglam) && yerlesme < en_cok_yerlesme_karesi) {
            ++yerlesme;
            ertelenen = hemen;
            ciz = true;
            continue;
        }
        yerlesme = 0;
        if (hemen) yenileme->yenile();
        int g = 0, y = 0;
        SDL_GL_GetDrawableSize(pencere.get(), &g, &y);
        auto& istek = baglam.istekler();
        // A frame that draws what the buffer holds draws nothing (the
        // periodic repaint of an idle window, mostly); a turning spinner
        // redraws its own few pixels.
        const PikselAlani cizilen = tampon.ciz(*ImGui::GetDrawData(), g, y, temizle_rengi);
        if (istek.ekran_goruntusu) {
            istek.ekran_goruntusu = false;
            auto pikseller = tampon.oku();
            uygulama->goruntu(static_cast<uint32_t>(g), static_cast<uint32_t>(y), pikseller);
        }
        if (!ekranda) {
            tampon.goster({0, 0, g, y});
        } else if (!cizilen.bos()) {
            tampon.goster(cizilen);
            // A changed picture may not be the settled one (a state that
            // takes effect a frame late): one more look, no sooner than an
            // animation's frame would come. A frame the buffer cannot
            // compare (a draw callback) is drawn whole each time anyway.
            if (tampon.karsilastirilir()) yenileme->yenile(takip_araligi);
        }
        ekranda = true;
        if (std::exchange(istek.kucult, false)) SDL_MinimizeWindow(pencere.get());
        if (std::exchange(istek.dikkat, false)) SDL_FlashWindow(pencere.get(), SDL_FLASH_BRIEFLY);
        if (std::exchange(istek.one_getir, false)) SDL_RaiseWindow(pencere.get());
        if (uygulama->kapanmali()) kapat = true;
    }
}

PencereBayraklari bayraklari_oku(const Argumanlar& a) {
    PencereBayraklari b;
    b.hedef = arg(a, "--hedef");
    b.devam = arg(a, "--devam");
    b.port = sayi_arg<uint16_t>(a, "--port").value_or(7070);
    b.sinama = bayrak_var_mi(a, "--sinama");
    b.sentetik = bayrak_var_mi(a, "--sentetik");
    b.pano = !bayrak_var_mi(a, "--pano-kapali");
    b.arka = bayrak_var_mi(a, "--arka");
    return b;
}

namespace {

// MOVRA_ARAYUZ_BOYUT="GxY" sets the inner size at start (not below the
// minimum), so that screenshots of the window can be taken at set widths.
void baslangic_boyutu(PencereAyari& ayar) {
    const char* deger = std::getenv("MOVRA_ARAYUZ_BOYUT");
    if (!deger) return;
    std::string_view v = deger;
    auto x = v.find('x');
    if (x == std::string_view::npos) return;
    auto g = sayi_coz<uint16_t>(v.substr(0, x));
    auto y = sayi_coz<uint16_t>(v.substr(x + 1));
    if (!g || !y) return;
    ayar.genislik = std::max<int>(*g, ayar.en_az_genislik);
    ayar.yukseklik = std::max<int>(*y, ayar.en_az_yukseklik);
}

class AnaPencere : public Uygulama {
  public:
    explicit AnaPencere(std::unique_ptr<Arayuz> a) : arayuz_(std::move(a)) {}
    void kare() override { arayuz_->ui(); }
    void goruntu(uint32_t g, uint32_t y, std::span<const uint8_t> rgba) override {
        arayuz_->onizleme_kaydi(g, y, rgba);
    }
    bool kapanmali() const override { return arayuz_->bitti; }

  private:
    std::unique_ptr<Arayuz> arayuz_;
};

}  // namespace

HostBaslatma host_baslatma(const PencereBayraklari& bayrak, const Argumanlar& argumanlar) {
    HostBaslatma h;
    h.secenek.sunucu = host::sunucu_secimi(argumanlar);
    h.secenek.port = bayrak.port;
    h.secenek.sinama = bayrak.sinama;
    h.secenek.sentetik = bayrak.sentetik;
    h.secenek.pano = bayrak.pano;
    h.secenek.arayuz = true;
    h.secenek.hizmet = false;
    // An unreadable continuation file gives none.
    if (bayrak.devam) h.devam = host::devam_oku(*bayrak.devam);
    return h;
}

void calistir(const Argumanlar& argumanlar) {
    const PencereBayraklari bayrak = bayraklari_oku(argumanlar);
    PencereAyari ayar;
    ayar.kucuk = bayrak.arka;
    baslangic_boyutu(ayar);
    try {
        pencere_calistir(ayar, [&](Baglam& b) -> std::unique_ptr<Uygulama> {
            Ortam ortam = Ortam::surecten();
            tema::gorunum(b);
            b.tercih_ata(tema::tercih_oku(ortam.veri_klasoru));
            if (bayrak.arka) b.istekler().kucult = true;
            auto a = Arayuz::yeni(b, std::move(ortam), host_baslatma(bayrak, argumanlar));
            if (bayrak.hedef) {
                // Connects after the first frame, as if the target had been typed.
                a->hedef_metni = *bayrak.hedef;
                a->eylemler.push_back({Eylem::HedefeBaglan{*bayrak.hedef, std::nullopt}});
            }
            return std::make_unique<AnaPencere>(std::move(a));
        });
    } catch (const std::exception& e) {
        std::cerr << "Movra Zoredez açılamadı: " << e.what() << '\n';
        throw cekirdek::Hata(e.what());
    }
}

}  // namespace movra_connect::arayuz
