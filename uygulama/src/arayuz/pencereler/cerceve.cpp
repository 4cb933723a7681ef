#include "arayuz/pencereler/cerceve.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <array>

#include "arayuz/pencereler/csv_formu.h"
#include "arayuz/pencereler/icerik.h"
#include "cekirdek/hata.h"

namespace movra_connect::arayuz::pencereler {

namespace {

constexpr const char* modal_kimligi = "pencere";
constexpr float cerceve_payi = 22;
constexpr float kose = 12;
constexpr float alt_boslugu = 10;
constexpr float dugme_araligi = 8;
constexpr float dondurucu_boyutu = 18;

// The modal left in ImGui's pop-up stack after its dialog went away (closed
// by the window, or by the body): a modal that stays on the stack would keep
// blocking the window's input.
void artigi_kapat() {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetID(modal_kimligi);
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
}

int metin_boyutla(ImGuiInputTextCallbackData* veri) {
    auto* metin = static_cast<std::string*>(veri->UserData);
    if (veri->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        metin->resize(static_cast<std::size_t>(veri->BufTextLen));
        veri->Buf = metin->data();
    }
    return 0;
}

struct SinirliMetin {
    std::string* metin;
    int en_cok;
};

int sinirli_metin(ImGuiInputTextCallbackData* veri) {
    auto* s = static_cast<SinirliMetin*>(veri->UserData);
    if (veri->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        s->metin->resize(static_cast<std::size_t>(veri->BufTextLen));
        veri->Buf = s->metin->data();
    } else if (veri->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        // The buffer as typed so far in this frame is ImGui's own; the last
        // written value is close enough to refuse typing past the limit. A
        // paste that overshoots is cut after the edit.
        if (static_cast<int>(karakter_sayisi(*s->metin)) >= s->en_cok) return 1;
    }
    return 0;
}

// Cuts valid UTF-8 text after `en_cok` code points.
void kes(std::string& metin, int en_cok) {
    int sayac = 0;
    for (std::size_t i = 0; i < metin.size(); ++i) {
        if ((static_cast<unsigned char>(metin[i]) & 0xC0) == 0x80) continue;
        if (sayac++ == en_cok) {
            metin.resize(i);
            return;
        }
    }
}

constexpr std::string_view eksik_metni = "Bu işlem bu pencerede yapılamıyor: ";

class EksikIslemler : public Islemler {
  public:
    explicit EksikIslemler(std::function<void(std::string)> bildir) : bildir_(std::move(bildir)) {}
    void oturum_ac(std::string hedef, std::optional<std::string>, std::string, bool) override {
        bildir_(std::string(eksik_metni) + "bağlantı (" + hedef + ")");
    }
    bool defter_isi(defter::Is) override { return false; }
    bool veri_anahtari_var() const override { return true; }
    void numarayi_yenile() override { bildir_(std::string(eksik_metni) + "numara yenileme"); }
    void hizmet_kur_kaldir(bool) override { bildir_(std::string(eksik_metni) + "hizmet kurulumu"); }
    void onay_yanitla(uint64_t, bool) override {}  // no host: no request to answer
    std::optional<bool> kalici_sifre_tanimli() const override { return std::nullopt; }
    void kalici_sifre_kaydet(const std::optional<std::string>&) override {
        throw cekirdek::Hata(std::string(eksik_metni) + "kalıcı şifre");
    }
    bool boru_var() const override { return false; }
    void boruya_kalici_sifre(std::optional<std::string>) override {}
    std::optional<std::optional<std::string>> boru_yaniti() override { return std::nullopt; }
    DosyaSecici& dosya_secici() override { return secici_; }

  private:
    std::function<void(std::string)> bildir_;
    ZenitySecici secici_;
};

}  // namespace

std::unique_ptr<Islemler> eksik_islemler(std::function<void(std::string)> bildir) {
    return std::make_unique<EksikIslemler>(std::move(bildir));
}

bool kapatma_istegi(const ImRect& pencere_alani) {
    ImGuiContext& g = *GImGui;
    // Only while the modal is the top of the pop-up stack: an open combo's
    // list lies over it and takes Escape and outside clicks itself.
    if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window != ImGui::GetCurrentWindow())
        return false;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !pencere_alani.Contains(ImGui::GetIO().MousePos))
        return true;
    if (ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) {
        ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = false;  // consumed
        return true;
    }
    return false;
}

void ciz(Arayuz& a, Baglam& b, const Palet& p, std::vector<Eylem>& eylemler, Islemler& islemler) {
    if (!a.pencere) {
        artigi_kapat();
        return;
    }
    Pencere pencere = std::move(*a.pencere);
    a.pencere.reset();

    if (!ImGui::IsPopupOpen(modal_kimligi)) ImGui::OpenPopup(modal_kimligi);
    const float w = genislik(pencere) + 2 * cerceve_payi;
    const ImGuiViewport* gorunum = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(gorunum->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowSizeConstraints({w, 0}, {w, FLT_MAX});
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImGui::ColorConvertU32ToFloat4(p.yuzey));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(p.kenar));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 100.0f / 255));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, kose);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {cerceve_payi, cerceve_payi});
    constexpr ImGuiWindowFlags bayraklar =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoSavedSettings;
    bool kapat = false;
    if (ImGui::BeginPopupModal(modal_kimligi, nullptr, bayraklar)) {
        // The colours and the frame's margin are the modal's own; the body's
        // widgets and their pop-ups get the look's usual ones back.
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(4);
        ImGuiWindow* modal = ImGui::GetCurrentWindow();
        alan_kaydet(b, modal_kimligi, modal->Rect());
        pencere_icerigi(pencere, a, b, p, kapat, eylemler, islemler);
        if (kapatma_istegi(modal->Rect()) && kendiliginden_kapanir_mi(pencere)) kapat = true;
        if (kapat || a.pencere) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else {
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(4);
    }
    // A dialog the body placed during this frame replaces the taken one.
    if (!kapat && !a.pencere) a.pencere = std::move(pencere);
}

void alan_basligi(Baglam& b, const Palet& p, std::string_view metin) {
    etiket(b, Aile::Duz, 12, p.ikincil_yazi, metin);
}

void aciklama(Baglam& b, std::string_view metin, float boyut, ImU32 renk) {
    Parca parca{.metin = metin, .aile = Aile::Duz, .boyut = boyut, .renk = renk};
    sarili_paragraf(b, std::span(&parca, 1), ImGui::GetContentRegionAvail().x);
}

void baslik(Baglam& b, const Palet& p, std::string_view metin) {
    Parca parca = tema::kalin(metin, 17);
    parca.renk = p.yazi;
    sarili_paragraf(b, std::span(&parca, 1), ImGui::GetContentRegionAvail().x);
}

void hata(Baglam& b, ImU32 renk, const std::optional<std::string>& metin) {
    if (metin) aciklama(b, *metin, 12.5f, renk);
}

AltSonucu alt(Baglam& b, const Palet& p, std::string_view birincil, bool etkin, bool mesgul) {
    AltSonucu sonuc;
    ImGui::Dummy({0, alt_boslugu});
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float sag = bas.x + ImGui::GetContentRegionAvail().x;
    const float padx = ImGui::GetStyle().FramePadding.x;
    const float satir = 36;
    float x = sag;
    if (mesgul) {
        x -= dondurucu_boyutu;
        ImGui::SetCursorScreenPos({x, bas.y + (satir - dondurucu_boyutu) / 2});
        dondurucu(b, dondurucu_boyutu, p.vurgu);
    } else {
        float bw = std::max(olc(b, Aile::Kalin, 13.5f, birincil).x + 2 * padx, 88.0f);
        x -= bw;
        ImGui::SetCursorScreenPos({x, bas.y});
        sonuc.birincil = tema::ana_dugme(b, p, birincil, etkin).tiklandi;
    }
    constexpr std::string_view vazgec = "Vazgeç";
    float vw = olc(b, Aile::Duz, 13, vazgec).x + 2 * padx;
    x -= dugme_araligi + vw;
    ImGui::SetCursorScreenPos({x, bas.y});
    sonuc.vazgec = tema::ikinci_dugme(b, p, vazgec).tiklandi;
    ImGui::SetCursorScreenPos({bas.x, bas.y + satir});
    ImGui::Dummy({0, 0});
    return sonuc;
}

namespace {

// Enter keys held down since before the box had the keyboard focus (the
// press that opened the dialog, say), hidden from the box for one call:
// ImGui repeats a held key, and a single-line box gives its focus up on
// Enter. Put back by the destructor.
class EskiEnterGizle {
  public:
    explicit EskiEnterGizle(ImGuiID kutu) {
        const ImGuiContext& g = *GImGui;
        ImGuiIO& io = ImGui::GetIO();
        for (std::size_t i = 0; i < tuslar_.size(); ++i) {
            const int t = tuslar_[i];
            if (!io.KeysDown[t]) continue;
            const bool odakta = g.ActiveId == kutu;
            // Both timers grow by the same frame times: a press newer than
            // the focus has been down for no longer than the focus.
            if (odakta && io.KeysDownDuration[t] <= g.ActiveIdTimer) continue;
            sure_[i] = io.KeysDownDuration[t];
            io.KeysDown[t] = false;
            io.KeysDownDuration[t] = -1;
            gizli_[i] = true;
        }
    }
    ~EskiEnterGizle() {
        ImGuiIO& io = ImGui::GetIO();
        for (std::size_t i = 0; i < tuslar_.size(); ++i)
            if (gizli_[i]) {
                io.KeysDown[tuslar_[i]] = true;
                io.KeysDownDuration[tuslar_[i]] = sure_[i];
            }
    }
    EskiEnterGizle(const EskiEnterGizle&) = delete;
    EskiEnterGizle& operator=(const EskiEnterGizle&) = delete;

  private:
    static constexpr std::array<int, 2> tuslar_{SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER};
    std::array<bool, 2> gizli_{};
    std::array<float, 2> sure_{};
};

}  // namespace

bool metin_kutusu(Baglam& b, const Palet& p, std::string_view id, std::string& metin,
                  const KutuStili& stil) {
    (void)p;
    std::string etiket = "##" + std::string(id);
    if (b.odak_al(id)) ImGui::SetKeyboardFocusHere();
    const EskiEnterGizle eski_enter(ImGui::GetID(etiket.c_str()));
    ImGui::PushFont(yazi_tipi(b, stil.aile, stil.yazi_boyutu));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, stil.ic_bosluk);
    ImGui::SetNextItemWidth(stil.genislik > 0 ? stil.genislik : -FLT_MIN);
    ImGuiInputTextFlags bayrak = ImGuiInputTextFlags_CallbackResize;
    if (stil.gizli) bayrak |= ImGuiInputTextFlags_Password;
    SinirliMetin sinir{&metin, stil.en_cok_karakter};
    if (stil.en_cok_karakter > 0) {
        bayrak |= ImGuiInputTextFlags_CallbackCharFilter;
        ImGui::InputTextWithHint(etiket.c_str(), stil.ipucu ? stil.ipucu : "", metin.data(),
                                 metin.capacity() + 1, bayrak, sinirli_metin, &sinir);
        kes(metin, stil.en_cok_karakter);
    } else {
        ImGui::InputTextWithHint(etiket.c_str(), stil.ipucu ? stil.ipucu : "", metin.data(),
                                 metin.capacity() + 1, bayrak, metin_boyutla, &metin);
    }
    const bool birakti = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    alan_kaydet(b, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    return birakti;
}

bool enter_mi() {
    return ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, true) ||
           ImGui::IsKeyPressed(SDL_SCANCODE_KP_ENTER, true);
}

}  // namespace movra_connect::arayuz::pencereler
