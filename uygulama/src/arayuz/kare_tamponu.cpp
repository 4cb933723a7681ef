#include "arayuz/kare_tamponu.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "cekirdek/hata.h"

// Last: Xlib's macros (None, Status, Bool) clash with the headers above.
#include <GL/glx.h>

namespace movra_connect::arayuz {

void PikselAlani::ekle(const PikselAlani& o) {
    if (o.bos()) return;
    if (bos()) {
        *this = o;
        return;
    }
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
}

namespace {

PikselAlani kesisim(const PikselAlani& a, const PikselAlani& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The pixels the OpenGL backend lets a command touch: its clip rectangle
// turned into a scissor box with the backend's own arithmetic (a display at
// the origin, scale 1), given back with rows counted from the top.
PikselAlani makas(const ImVec4& kirpma, int yukseklik) {
    const ImVec2 en_az(kirpma.x, kirpma.y), en_cok(kirpma.z, kirpma.w);
    if (en_cok.x <= en_az.x || en_cok.y <= en_az.y) return {};
    const int x = static_cast<int>(en_az.x);
    const int g = static_cast<int>(en_cok.x - en_az.x);
    const int gl_y = static_cast<int>(static_cast<float>(yukseklik) - en_cok.y);
    const int y = static_cast<int>(en_cok.y - en_az.y);
    return {x, yukseklik - gl_y - y, x + g, yukseklik - gl_y};
}

bool ayni_kose(const ImDrawVert& a, const ImDrawVert& b) {
    return std::memcmp(&a, &b, sizeof(ImDrawVert)) == 0;
}

bool ayni_cerceve(const ImVec4& a, const ImVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// One command's triangles as drawn: its vertices through its indices.
struct Ucgenler {
    const ImDrawVert* koseler;
    const ImDrawIdx* indisler;
    unsigned sayi;  // triangles
    const ImDrawVert& kose(unsigned ucgen, unsigned k) const {
        return koseler[indisler[ucgen * 3 + k]];
    }
    bool ayni(unsigned i, const Ucgenler& o, unsigned j) const {
        for (unsigned k = 0; k < 3; ++k)
            if (!ayni_kose(kose(i, k), o.kose(j, k))) return false;
        return true;
    }
    // The pixels triangles [bas, son) can cover, a pixel of margin around.
    PikselAlani kutu(unsigned bas, unsigned son) const {
        if (bas >= son) return {};
        float x0 = kose(bas, 0).pos.x, y0 = kose(bas, 0).pos.y, x1 = x0, y1 = y0;
        for (unsigned i = bas; i < son; ++i)
            for (unsigned k = 0; k < 3; ++k) {
                const ImVec2 p = kose(i, k).pos;
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        return {static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1};
    }
};

Ucgenler ucgenler(const ImDrawVert* koseler, const ImDrawIdx* indisler, const ImDrawCmd& k) {
    return {koseler + k.VtxOffset, indisler + k.IdxOffset, k.ElemCount / 3};
}

// Everything one command can draw.
PikselAlani tum_komut(const Ucgenler& u, const ImDrawCmd& k, int yukseklik) {
    return kesisim(u.kutu(0, u.sayi), makas(k.ClipRect, yukseklik));
}

// What differs between two commands of the same place in their lists: the
// triangles between the longest common beginning and end of the two
// sequences (the rest is drawn alike), or all of both when their scissor
// or texture differ.
PikselAlani komut_farki(const Ucgenler& e, const ImDrawCmd& ek, const Ucgenler& y,
                        const ImDrawCmd& yk, int yukseklik) {
    PikselAlani alan;
    if (!ayni_cerceve(ek.ClipRect, yk.ClipRect) || ek.TextureId != yk.TextureId) {
        alan.ekle(tum_komut(e, ek, yukseklik));
        alan.ekle(tum_komut(y, yk, yukseklik));
        return alan;
    }
    unsigned bas = 0;
    while (bas < e.sayi && bas < y.sayi && e.ayni(bas, y, bas)) ++bas;
    unsigned son = 0;
    while (son < e.sayi - bas && son < y.sayi - bas &&
           e.ayni(e.sayi - 1 - son, y, y.sayi - 1 - son))
        ++son;
    const PikselAlani kutu = makas(yk.ClipRect, yukseklik);
    alan.ekle(kesisim(e.kutu(bas, e.sayi - son), kutu));
    alan.ekle(kesisim(y.kutu(bas, y.sayi - son), kutu));
    return alan;
}

}  // namespace

void CizimKopyasi::al(const ImDrawData& d) {
    konum_ = d.DisplayPos;
    boyut_ = d.DisplaySize;
    olcek_ = d.FramebufferScale;
    liste_sayisi_ = d.CmdListsCount;
    if (listeler_.size() < static_cast<std::size_t>(d.CmdListsCount))
        listeler_.resize(static_cast<std::size_t>(d.CmdListsCount));
    var_ = true;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        const ImDrawList& l = *d.CmdLists[i];
        Liste& k = listeler_[static_cast<std::size_t>(i)];
        k.koseler.assign(l.VtxBuffer.begin(), l.VtxBuffer.end());
        k.indisler.assign(l.IdxBuffer.begin(), l.IdxBuffer.end());
        k.komutlar.assign(l.CmdBuffer.begin(), l.CmdBuffer.end());
        for (const ImDrawCmd& c : l.CmdBuffer)
            if (c.UserCallback) var_ = false;
    }
}

std::optional<PikselAlani> degisen_alan(const CizimKopyasi& onceki, const ImDrawData& yeni) {
    if (!onceki.var_ || onceki.liste_sayisi_ != yeni.CmdListsCount) return std::nullopt;
    auto ayni = [](ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; };
    if (!ayni(onceki.konum_, yeni.DisplayPos) || !ayni(onceki.boyut_, yeni.DisplaySize) ||
        !ayni(onceki.olcek_, yeni.FramebufferScale))
        return std::nullopt;
    // Pixels and points are one and the same only at the origin and scale 1.
    if (!ayni(yeni.DisplayPos, {0, 0}) || !ayni(yeni.FramebufferScale, {1, 1})) return std::nullopt;
    const int genislik = static_cast<int>(yeni.DisplaySize.x);
    const int yukseklik = static_cast<int>(yeni.DisplaySize.y);
    PikselAlani alan;
    for (int i = 0; i < yeni.CmdListsCount; ++i) {
        const CizimKopyasi::Liste& e = onceki.listeler_[static_cast<std::size_t>(i)];
        const ImDrawList& y = *yeni.CmdLists[i];
        for (const ImDrawCmd& k : y.CmdBuffer)
            if (k.UserCallback) return std::nullopt;
        const auto ek = static_cast<std::size_t>(y.CmdBuffer.Size);
        if (e.komutlar.size() == ek) {
            for (std::size_t j = 0; j < ek; ++j) {
                const ImDrawCmd& eski = e.komutlar[j];
                const ImDrawCmd& simdi = y.CmdBuffer[static_cast<int>(j)];
                alan.ekle(komut_farki(ucgenler(e.koseler.data(), e.indisler.data(), eski), eski,
                                      ucgenler(y.VtxBuffer.Data, y.IdxBuffer.Data, simdi), simdi,
                                      yukseklik));
            }
            continue;
        }
        // Commands added or taken away: all that either list draws.
        for (const ImDrawCmd& k : e.komutlar)
            alan.ekle(tum_komut(ucgenler(e.koseler.data(), e.indisler.data(), k), k, yukseklik));
        for (const ImDrawCmd& k : y.CmdBuffer)
            alan.ekle(tum_komut(ucgenler(y.VtxBuffer.Data, y.IdxBuffer.Data, k), k, yukseklik));
    }
    const PikselAlani ekran = kesisim(alan, {0, 0, genislik, yukseklik});
    return ekran.bos() ? PikselAlani{} : ekran;
}

namespace {

// The OpenGL functions the buffer calls, taken from the library that SDL
// loaded for the window's context: the program does not link libGL, so the
// viewer, the host and the tools never load it. GLX hands out entry points
// that serve every context, so one table serves every buffer.
struct GlIslevleri {
    template <class F>
    static F* al(const char* ad) {
        void* islev = SDL_GL_GetProcAddress(ad);
        if (!islev)
            throw cekirdek::Hata(std::string("çizim için gereken OpenGL işlevi yok: ") + ad);
        return reinterpret_cast<F*>(islev);
    }
#define MOVRA_GL(ad, islev) decltype(&::islev) ad = al<decltype(::islev)>(#islev)
    MOVRA_GL(bindFramebuffer, glBindFramebuffer);
    MOVRA_GL(bindRenderbuffer, glBindRenderbuffer);
    MOVRA_GL(blitFramebuffer, glBlitFramebuffer);
    MOVRA_GL(checkFramebufferStatus, glCheckFramebufferStatus);
    MOVRA_GL(clear, glClear);
    MOVRA_GL(clearColor, glClearColor);
    MOVRA_GL(deleteFramebuffers, glDeleteFramebuffers);
    MOVRA_GL(deleteRenderbuffers, glDeleteRenderbuffers);
    MOVRA_GL(disable, glDisable);
    MOVRA_GL(enable, glEnable);
    MOVRA_GL(framebufferRenderbuffer, glFramebufferRenderbuffer);
    MOVRA_GL(genFramebuffers, glGenFramebuffers);
    MOVRA_GL(genRenderbuffers, glGenRenderbuffers);
    MOVRA_GL(pixelStorei, glPixelStorei);
    MOVRA_GL(readPixels, glReadPixels);
    MOVRA_GL(renderbufferStorage, glRenderbufferStorage);
    MOVRA_GL(scissor, glScissor);
    MOVRA_GL(viewport, glViewport);
    MOVRA_GL(xGetCurrentContext, glXGetCurrentContext);
    MOVRA_GL(xGetCurrentDrawable, glXGetCurrentDrawable);
    MOVRA_GL(xQueryExtensionsString, glXQueryExtensionsString);
#undef MOVRA_GL
};

// Loaded by the first buffer, which is made with the window's context
// current; a failed load is tried again by the next.
const GlIslevleri& gl() {
    static const GlIslevleri islevler;
    return islevler;
}

bool uzanti_var(std::string_view liste, std::string_view ad) {
    for (std::size_t i = 0; i < liste.size();) {
        const std::size_t son = std::min(liste.find(' ', i), liste.size());
        if (liste.substr(i, son - i) == ad) return true;
        i = son + 1;
    }
    return false;
}

}  // namespace

KareTamponu::KareTamponu(SDL_Window* pencere) : pencere_(pencere) {
    gl().genFramebuffers(1, &cerceve_);
    gl().genRenderbuffers(1, &renk_);
    if (!cerceve_ || !renk_) throw cekirdek::Hata("çizim tamponu oluşturulamadı");
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    if (!pencere || !SDL_GetWindowWMInfo(pencere, &bilgi) || bilgi.subsystem != SDL_SYSWM_X11 ||
        !gl().xGetCurrentContext())
        return;
    Display* ekran = bilgi.info.x11.display;
    const char* uzantilar = gl().xQueryExtensionsString(ekran, DefaultScreen(ekran));
    if (!uzantilar || !uzanti_var(uzantilar, "GLX_MESA_copy_sub_buffer")) return;
    using Islev = void (*)(Display*, GLXDrawable, int, int, int, int);
    auto islev = reinterpret_cast<Islev>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    if (!islev) return;
    parca_ = reinterpret_cast<ParcaKopyala>(islev);
    x_ekrani_ = ekran;
    x_cizilebilir_ = gl().xGetCurrentDrawable();
}

KareTamponu::~KareTamponu() {
    gl().deleteFramebuffers(1, &cerceve_);
    gl().deleteRenderbuffers(1, &renk_);
}

void KareTamponu::boyutla(int genislik, int yukseklik) {
    if (genislik == genislik_ && yukseklik == yukseklik_) return;
    gl().bindRenderbuffer(GL_RENDERBUFFER, renk_);
    gl().renderbufferStorage(GL_RENDERBUFFER, GL_RGB8, genislik, yukseklik);
    gl().bindRenderbuffer(GL_RENDERBUFFER, 0);
    gl().bindFramebuffer(GL_FRAMEBUFFER, cerceve_);
    gl().framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renk_);
    const GLenum durum = gl().checkFramebufferStatus(GL_FRAMEBUFFER);
    gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (durum != GL_FRAMEBUFFER_COMPLETE) throw cekirdek::Hata("çizim tamponu kullanılamıyor");
    genislik_ = genislik;
    yukseklik_ = yukseklik;
    kopya_.unut();
}

PikselAlani KareTamponu::ciz(ImDrawData& d, int genislik, int yukseklik, const float (&temizle)[4],
                             bool hepsi) {
    boyutla(genislik, yukseklik);
    std::optional<PikselAlani> alan;
    // The backend sizes its viewport and scissor boxes from the draw data;
    // a part is drawn only where those are the buffer's own pixels.
    if (!hepsi && static_cast<int>(d.DisplaySize.x) == genislik &&
        static_cast<int>(d.DisplaySize.y) == yukseklik)
        alan = degisen_alan(kopya_, d);
    if (alan && alan->bos()) return {};
    const PikselAlani tum{0, 0, genislik, yukseklik};
    const PikselAlani cizilen = alan.value_or(tum);

    gl().bindFramebuffer(GL_FRAMEBUFFER, cerceve_);
    gl().viewport(0, 0, genislik, yukseklik);
    gl().clearColor(temizle[0], temizle[1], temizle[2], temizle[3]);
    if (alan) {
        gl().enable(GL_SCISSOR_TEST);
        gl().scissor(cizilen.x0, yukseklik - cizilen.y1, cizilen.x1 - cizilen.x0,
                     cizilen.y1 - cizilen.y0);
    }
    gl().clear(GL_COLOR_BUFFER_BIT);
    // Each command drawn only inside the rectangle: its scissor box cut to
    // it, in whole pixels, which the backend's arithmetic keeps exactly.
    std::vector<ImVec4> asil;
    if (alan)
        for (int i = 0; i < d.CmdListsCount; ++i)
            for (ImDrawCmd& k : d.CmdLists[i]->CmdBuffer) {
                asil.push_back(k.ClipRect);
                const PikselAlani p = kesisim(makas(k.ClipRect, yukseklik), cizilen);
                k.ClipRect = p.bos() ? ImVec4(0, 0, 0, 0)
                                     : ImVec4(static_cast<float>(p.x0), static_cast<float>(p.y0),
                                              static_cast<float>(p.x1), static_cast<float>(p.y1));
            }
    ImGui_ImplOpenGL3_RenderDrawData(&d);
    if (alan) {
        std::size_t n = 0;
        for (int i = 0; i < d.CmdListsCount; ++i)
            for (ImDrawCmd& k : d.CmdLists[i]->CmdBuffer) k.ClipRect = asil[n++];
        gl().disable(GL_SCISSOR_TEST);
    }
    gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
    kopya_.al(d);
    return cizilen;
}

void KareTamponu::aktar(const PikselAlani& a) const {
    const int y0 = yukseklik_ - a.y1, y1 = yukseklik_ - a.y0;
    gl().bindFramebuffer(GL_READ_FRAMEBUFFER, cerceve_);
    gl().bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl().blitFramebuffer(a.x0, y0, a.x1, y1, a.x0, y0, a.x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
}

void KareTamponu::goster(const PikselAlani& alan) {
    const PikselAlani tum{0, 0, genislik_, yukseklik_};
    const PikselAlani a = kesisim(alan, tum);
    // A part goes alone while it is small: the window's back buffer is
    // only the way there, whatever a swap left in it elsewhere. A large
    // one is swapped in whole, in step with the display.
    if (parca_ && !a.bos() && a.alan() * 4 < tum.alan()) {
        aktar(a);
        parca_(x_ekrani_, x_cizilebilir_, a.x0, yukseklik_ - a.y1, a.x1 - a.x0, a.y1 - a.y0);
        return;
    }
    aktar(tum);
    SDL_GL_SwapWindow(pencere_);
}

std::vector<uint8_t> KareTamponu::oku() const {
    std::vector<uint8_t> pikseller(static_cast<std::size_t>(genislik_) * yukseklik_ * 4);
    gl().bindFramebuffer(GL_READ_FRAMEBUFFER, cerceve_);
    gl().pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().readPixels(0, 0, genislik_, yukseklik_, GL_RGBA, GL_UNSIGNED_BYTE, pikseller.data());
    gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
    // OpenGL's rows run from the bottom up.
    const std::size_t satir = static_cast<std::size_t>(genislik_) * 4;
    for (int i = 0; i < yukseklik_ / 2; ++i)
        std::swap_ranges(
            pikseller.begin() + static_cast<std::ptrdiff_t>(i * satir),
            pikseller.begin() + static_cast<std::ptrdiff_t>((i + 1) * satir),
            pikseller.begin() + static_cast<std::ptrdiff_t>((yukseklik_ - 1 - i) * satir));
    return pikseller;
}

}  // namespace movra_connect::arayuz
