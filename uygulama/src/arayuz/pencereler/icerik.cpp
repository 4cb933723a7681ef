/*
 * Draws the body of whichever dialog is open, anew on each frame, and acts on its buttons in the
 * same pass. `pencere_icerigi` picks the body function by the variant's type and hands it the
 * dialog by reference, so text boxes and flags write straight into state that lasts between
 * frames. Bodies end in `alt`, whose pair tells whether the main or the cancel button was clicked.
 * Work that may take longer goes through `Islemler` while the dialog is marked busy, and error
 * text kept in the dialog is drawn on later frames. Confirmed deletions are queued in `eylemler`
 * instead of being carried out here.
 */
#include "arayuz/pencereler/icerik.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "arayuz/pencereler/cerceve.h"
#include "arayuz/pencereler/csv_formu.h"
#include "arayuz/pencereler/etiket_duzenleyici.h"
#include "arayuz/pencereler/kayit_formu.h"
#include "cekirdek/hata.h"
#include "sistem.h"

namespace movra_connect::arayuz::pencereler {

namespace {

using namespace std::chrono_literals;

// The approval text counts whole seconds, so a redraw every half second keeps the shown number at
// most about half a second behind.
constexpr auto onay_yenileme = 500ms;
// Pace at which the permanent password dialog looks for the service's answer while it waits.
constexpr auto boru_yoklama = 200ms;
constexpr int gorunen_ad_en_cok = 60;

// The display name now in effect, for the box's hint: the file's trimmed
// text, else the computer's name.
std::string gorunen_ad_ipucu(const Arayuz& a) {
    // A missing or unreadable file needs no branch of its own: the stream then yields no
    // characters, the trimmed text is empty and the computer's name is returned. The dialog calls
    // this on each frame, so the hint follows the file.
    std::ifstream dosya(a.ortam.veri_klasoru / "gorunen-ad.txt", std::ios::binary);
    std::string icerik((std::istreambuf_iterator<char>(dosya)), std::istreambuf_iterator<char>());
    // The bytes pass through `utf8_onar` before trimming, because the file is read raw and the
    // result goes to the text box as a hint.
    std::string kirpik(defter::bosluk_kirp(utf8_onar(icerik)));
    if (!kirpik.empty()) return kirpik;
    return movra_connect::bilgisayar_adi();
}

// Writes the trimmed name as the file's whole content, or removes the file
// for a blank name. Failures are not reported: the name only labels this
// computer on the other side, and the dialog has nowhere to show them.
void gorunen_ad_yaz(const std::filesystem::path& klasor, std::string_view ad) {
    const std::filesystem::path yol = klasor / "gorunen-ad.txt";
    // A view into `ad`, not a copy; it stays valid because the caller's string outlives the write
    // below.
    const std::string_view kirpik = defter::bosluk_kirp(ad);
    // The overload taking an error code keeps `remove` from throwing when the file cannot be
    // removed; a file that does not exist is no error at all.
    std::error_code hata_kodu;
    if (kirpik.empty()) {
        std::filesystem::remove(yol, hata_kodu);
        return;
    }
    // Truncating drops a longer earlier name, so no tail of it remains behind a shorter one.
    // Binary mode and the missing line end leave exactly the trimmed bytes in the file. By default
    // a stream that fails to open or write sets its state and does not throw.
    std::ofstream dosya(yol, std::ios::binary | std::ios::trunc);
    dosya.write(kirpik.data(), static_cast<std::streamsize>(kirpik.size()));
}

// Vertical gap: an invisible item without width moves the cursor down by `y`, and the style's item
// spacing comes on top.
void bosluk(float y) {
    ImGui::Dummy({0, y});
}

// Asks for the password of one session. The button and the Enter key lead to the same call, and
// the dialog closes as soon as the request is handed over, without waiting for the session's
// outcome.
void sifre_sor(SifreSor& d, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler,
               bool defter_var) {
    baslik(b, p, d.ad ? *d.ad : d.hedef);
    aciklama(b, "Karşı ekrandaki şifreyi ya da kalıcı şifreyi yazın", 13, p.soluk);
    bosluk(10);
    // Reads the flag and clears it in one step, so focus is requested on one frame only. Left set,
    // it would pull the cursor back into this box on each redraw.
    if (std::exchange(d.odak, false)) b.odak_iste("sifre-kutusu");
    const bool birakti =
        metin_kutusu(b, p, "sifre-kutusu", d.sifre,
                     {.ic_bosluk = {12, 9}, .yazi_boyutu = 18, .aile = Aile::Mono, .gizli = true});
    // Enter submits only when the box reports the end of editing in this frame and the password is
    // not empty, the same condition that enables the button.
    const bool enter = birakti && enter_mi() && !d.sifre.empty();
    bosluk(8);
    ImGui::Checkbox("Şifreyi kaydet", &d.kaydet);
    alan_kaydet(b, "sifreyi-kaydet", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    // `%s` is filled according to whether an address book is loaded, so the tooltip names the
    // place that applies.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Kalıcı şifreyse %s kaydedilir; bir dahaki sefere sorulmaz. Geçici şifre "
            "kaydedilmez.",
            defter_var ? "adres defterine" : "bu bilgisayara");
    auto [bagla, vazgec] = alt(b, p, "Bağlan", !d.sifre.empty(), false);
    if (bagla || enter) {
        islemler.oturum_ac(d.hedef, d.ad, d.sifre, d.kaydet);
        kapat = true;
    }
    if (vazgec) kapat = true;
}

// Sets, replaces or removes the permanent password. With a pipe to the service the answer comes
// later and is polled for; without one the password is stored at once and the dialog closes or
// shows the error in the same call.
void kalici_sifre(KaliciSifre& d, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler) {
    // Three outcomes: no value means there is no host to ask, and the dialog closes; false means
    // no password is set; true also brings up the removal link.
    const std::optional<bool> tanimli = islemler.kalici_sifre_tanimli();
    if (!tanimli) {
        kapat = true;
        return;
    }
    baslik(b, p, "Kalıcı şifre");
    aciklama(b, "Bu şifreyi bilen kişi, ekran başında kimse olmasa da bu bilgisayara bağlanabilir.",
             13, p.soluk);
    bosluk(10);
    alan_basligi(b, p, "Yeni şifre (en az 8 karakter)");
    metin_kutusu(b, p, "kalici-yeni", d.yeni, {.gizli = true});
    alan_basligi(b, p, "Yeniden");
    metin_kutusu(b, p, "kalici-tekrar", d.tekrar, {.gizli = true});
    hata(b, p.tehlike, d.hata);

    // Stores directly or through the service; `sifre` none removes.
    auto yaz = [&](std::optional<std::string> sifre) {
        // The pipe only takes the request. `bekliyor` keeps the dialog open until an answer
        // arrives, and the old error goes away so that it is not taken for the new result.
        if (islemler.boru_var()) {
            islemler.boruya_kalici_sifre(std::move(sifre));
            d.bekliyor = true;
            d.hata.reset();
            return;
        }
        // Only `cekirdek::Hata` becomes text in the dialog; other exception types pass through to
        // the caller. `kapat` is set after the save, so a failed save leaves the dialog open with
        // the typed text.
        try {
            islemler.kalici_sifre_kaydet(sifre);
            kapat = true;
        } catch (const cekirdek::Hata& h) {
            d.hata = h.what();
        }
    };
    if (*tanimli) {
        bosluk(6);
        if (tema::baglanti_dugmesi(b, p.tehlike, "Kalıcı şifreyi kaldır").tiklandi)
            yaz(std::nullopt);
    }
    if (d.bekliyor) {
        // The answer is an optional inside an optional. The outer one is empty while nothing has
        // come, the inner one is empty on success, and an inner text is the error to show. Hence
        // the single `*` in the test and the double one in the assignment.
        if (auto yanit = islemler.boru_yaniti()) {
            d.bekliyor = false;
            if (*yanit)
                d.hata = **yanit;
            else
                kapat = true;
        }
        // Asks for another frame even without user input; otherwise an answer could lie unread
        // until the mouse moved.
        b.yenileme()->yenile(boru_yoklama);
    }
    // The length rule looks at the first box only and enables the button. Whether both boxes agree
    // is checked on the click, so the user gets a message and not just a dead button.
    const bool yeterli = karakter_sayisi(d.yeni) >= sistem::kalici_sifre_en_az;
    auto [kaydet, vazgec] = alt(b, p, "Kaydet", yeterli, d.bekliyor);
    if (kaydet) {
        if (d.yeni != d.tekrar)
            d.hata = "Şifreler aynı değil";
        else
            yaz(d.yeni);
    }
    if (vazgec) kapat = true;
}

// Hands a job to the address book and marks the dialog busy; without a
// store the job cannot start, and the dialog says so instead of spinning.
void is_ver(Islemler& islemler, defter::Is is, std::optional<std::string>& hata_yuvasi,
            bool& mesgul, bool hatayi_sil = true) {
    // The flag is raised before the hand-over and taken back only when the job is refused. After a
    // successful start nothing here lowers it, so the dialog stays busy until whoever handles the
    // job's result clears it.
    mesgul = true;
    if (hatayi_sil) hata_yuvasi.reset();
    if (!islemler.defter_isi(std::move(is))) {
        mesgul = false;
        hata_yuvasi = std::string(defter_yok_metni);
    }
}

// Serves both adding and renaming: `d.id` chooses the title and goes along with the job, empty for
// a new branch.
void sube(Sube& d, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler) {
    baslik(b, p, d.id ? "Şubenin adı" : "Şube ekle");
    bosluk(10);
    alan_basligi(b, p, "Ad");
    metin_kutusu(b, p, "sube-adi", d.ad, {.ipucu = "Kadıköy Mağaza"});
    hata(b, p.tehlike, d.hata);
    // Trimmed once for both uses, so the test that enables the button and the name that is saved
    // cannot differ. A name of spaces only keeps the button off.
    const std::string kirpik(defter::bosluk_kirp(d.ad));
    auto [kaydet, vazgec] = alt(b, p, "Kaydet", !kirpik.empty(), d.mesgul);
    if (kaydet) is_ver(islemler, defter::sube_isi(kirpik, d.id), d.hata, d.mesgul);
    if (vazgec) kapat = true;
}

constexpr std::string_view csv_aciklamasi =
    "Sütunlar: ad, şube, numara (ya da adres/IP); isteğe bağlı tür (RDP/SSH), port, kullanıcı, "
    "etiketler (| ile ayrılır). Olmayan şubeler açılır. Dosyayı pencereye de sürükleyebilirsiniz.";
// Upper limit of preview lines; the count shown above them still covers the whole file.
constexpr std::size_t onizleme_en_cok = 4;

// Previews the rows read from a file and hands them over as one job. `dosya_satiri` runs first, so
// the summary, the preview and the button below are drawn from the form as it stands after that
// call.
void csv_ice_aktar(CsvForm& f, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler,
                   DosyaSecici& secici) {
    baslik(b, p, "CSV'den içe aktar");
    aciklama(b, csv_aciklamasi, 12.5f, p.soluk);
    bosluk(10);
    dosya_satiri(b, p, f, secici);
    if (!f.satirlar.empty()) {
        bosluk(6);
        etiket(b, Aile::Duz, 13, p.yazi,
               std::to_string(f.satirlar.size()) + " kayıt, " +
                   std::to_string(sube_sayisi(f.satirlar)) + " şube bulundu.");
        // With 10 rows the preview shows 4, with 2 rows it shows 2, so the index never passes the
        // end of the list.
        const std::size_t n = std::min(f.satirlar.size(), onizleme_en_cok);
        for (std::size_t i = 0; i < n; ++i) {
            // Long lines are cut at the dialog's edge rather than wrapped:
            // one line per row keeps the preview a table.
            ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                                {ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x,
                                 ImGui::GetCursorScreenPos().y + 40},
                                true);
            etiket(b, Aile::Mono, 12, p.soluk, onizleme_satiri(f.satirlar[i]));
            ImGui::PopClipRect();
        }
    }
    hata(b, p.tehlike, f.hata);
    // The label carries the row count. Without rows it reads "0 kaydı ekle", and the button is not
    // enabled.
    auto [ekle, vazgec] =
        alt(b, p, std::to_string(f.satirlar.size()) + " kaydı ekle", !f.satirlar.empty(), f.mesgul);
    if (ekle) is_ver(islemler, defter::csv_isi(f.satirlar), f.hata, f.mesgul);
    if (vazgec) kapat = true;
}

// Edits the whole tag list inside the dialog. Renames, colours, additions and removals touch only
// `d.etiketler` until "Kaydet" sends the complete list as one job; cancelling sends nothing.
void etiketler(Etiketler& d, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler) {
    baslik(b, p, "Etiketler");
    aciklama(b, "Firmadaki herkes aynı etiketleri ve renkleri görür.", 12.5f, p.soluk);
    bosluk(10);
    std::optional<std::size_t> silinecek;
    for (std::size_t i = 0; i < d.etiketler.size(); ++i) {
        // Each row draws the same widgets, so the index is pushed to keep their ids apart, even
        // for two tags with the same name.
        ImGui::PushID(static_cast<int>(i));
        etiket_satiri(b, p, d.etiketler[i].ad, d.etiketler[i].renk, i, silinecek);
        ImGui::PopID();
    }
    // The removal waits until the loop is over. If "Sil" is clicked on row 1 of 3, row 2 is still
    // drawn under its own index, and only then does the list shrink to two.
    etiket_sil(d.etiketler, silinecek);
    bosluk(4);
    yeni_etiket_satiri(b, p, d.etiketler, d.yeni_ad, d.yeni_renk);
    hata(b, p.tehlike, d.hata);
    // "Kaydet" stays enabled for an empty list as well, since removing the last tag is a change
    // that can be saved.
    auto [kaydet, vazgec] = alt(b, p, "Kaydet", true, d.mesgul);
    // An earlier error stays shown under the spinner until the answer.
    if (kaydet)
        is_ver(islemler, defter::etiket_listesi_isi(kaydedilecek_etiketler(d.etiketler)), d.hata,
               d.mesgul, false);
    if (vazgec) kapat = true;
}

// Explains the effect and asks for confirmation. "Yenile" passes the request to the window and
// leaves `kapat` alone; in this body only the cancel button sets it.
void numara_yenile(Baglam& b, const Palet& p, bool& kapat, Islemler& islemler) {
    baslik(b, p, "Numaramı yenile");
    aciklama(b,
             "Bu bilgisayar yeni bir kimlik ve yeni bir 9 haneli numara alır; eski numara "
             "çalışmaz. Bu bilgisayara daha önce bağlananlar \"kimliği değişti\" uyarısı görür.",
             12.5f, p.soluk);
    auto [yenile, vazgec] = alt(b, p, "Yenile", true, false);
    if (yenile) islemler.numarayi_yenile();
    if (vazgec) kapat = true;
}

// Confirms the deletion of a branch or of a single record. `d.sube` selects both the wording and
// the kind of action, and `d.id` is read as a branch id or a record id accordingly.
void sil_onayi(const SilOnayi& d, Baglam& b, const Palet& p, bool& kapat,
               std::vector<Eylem>& eylemler) {
    if (d.sube) {
        baslik(b, p, "“" + d.ad + "” şubesi silinsin mi?");
        aciklama(b, "Şubedeki kayıtlar silinmez, \"Şubesiz\" altında kalır.", 12.5f, p.soluk);
    } else {
        baslik(b, p, "“" + d.ad + "” silinsin mi?");
        aciklama(b, "Adres defterinden silinir.", 12.5f, p.soluk);
    }
    auto [sil, vazgec] = alt(b, p, "Sil", true, false);
    // Queues the action and closes in the same frame; the deletion itself is left to whoever works
    // through `eylemler`.
    if (sil) {
        if (d.sube)
            eylemler.push_back({Eylem::SubeSil{d.id}});
        else
            eylemler.push_back({Eylem::KayitSil{d.id}});
        kapat = true;
    }
    if (vazgec) kapat = true;
}

// One dialog for installing and removing the service. `d.kurulu` decides the explanation, the
// button's label and the request, so the three always match.
void gozetimsiz(GozetimsizErisim& d, Baglam& b, const Palet& p, bool& kapat, Islemler& islemler) {
    baslik(b, p, "Gözetimsiz erişim");
    if (d.kurulu)
        aciklama(
            b,
            "Movra Zoredez bu bilgisayarda Windows hizmeti olarak çalışıyor: bilgisayar "
            "açıldığında hazır olur, kilit ekranı ve yönetici izni (UAC) pencereleri de "
            "görünür. Kaldırırsanız Movra Zoredez yalnız uygulama açıkken bağlantı kabul eder.",
            12.5f, p.soluk);
    else
        aciklama(
            b,
            "Movra Zoredez Windows hizmeti olarak kurulur: bilgisayar açıldığında, oturum "
            "açılmadan da bağlantı kabul eder; kilit ekranı ve yönetici izni (UAC) pencereleri "
            "görünür, Ctrl+Alt+Del gönderilebilir. Numaranız değişmez. Yönetici izni gerekir. "
            "Bilgisayarda Quorvel hizmeti varsa durdurulur ve devre dışı bırakılır "
            "(kaldırılmaz).",
            12.5f, p.soluk);
    if (!d.kurulu) {
        bosluk(6);
        aciklama(b,
                 "Ekran başında kimse yokken bağlanmak için kalıcı şifre de belirleyin (⋯ › Kalıcı "
                 "şifre).",
                 12.5f, p.yazi);
    }
    hata(b, p.tehlike, d.hata);
    auto [birincil, vazgec] = alt(b, p, d.kurulu ? "Kaldır" : "Kur", true, d.mesgul);
    // Passes the opposite of the present state: with the service installed the call gets false,
    // which means remove. The busy flag is set here and not lowered in this function, so the
    // result must clear it from elsewhere.
    if (birincil) {
        d.mesgul = true;
        d.hata.reset();
        islemler.hizmet_kur_kaldir(!d.kurulu);
    }
    if (vazgec) kapat = true;
}

void gorunen_ad(GorunenAd& d, Arayuz& a, Baglam& b, const Palet& p, bool& kapat) {
    baslik(b, p, "Görünen ad");
    aciklama(b,
             "Bir bilgisayara bağlandığınızda karşı tarafta bu ad görünür (bağlantı isteğinde ve "
             "ekranın üstündeki şeritte). Boş bırakırsanız Movra Zoredez hesabınızdaki ad ve firma "
             "kullanılır. Hesabınızla şifresiz bağlandığınızda karşı taraf her zaman hesabınızdaki "
             "adı görür.",
             12.5f, p.soluk);
    bosluk(10);
    alan_basligi(b, p, "Ad");
    // Kept in a named string because the box gets only a `c_str()` pointer; a temporary would be
    // gone before the box is drawn.
    const std::string ipucu = gorunen_ad_ipucu(a);
    metin_kutusu(b, p, "gorunen-ad", d.ad,
                 {.en_cok_karakter = gorunen_ad_en_cok, .ipucu = ipucu.c_str()});
    // Enabled for an empty box too: saving a blank name is how the user goes back to the default,
    // as `gorunen_ad_yaz` then removes the file.
    auto [kaydet, vazgec] = alt(b, p, "Kaydet", true, false);
    if (kaydet) {
        gorunen_ad_yaz(a.ortam.veri_klasoru, d.ad);
        kapat = true;
    }
    if (vazgec) kapat = true;
}

// Asks the user to allow or refuse an incoming connection within a time limit. The dialog is const
// here: the countdown is worked out anew from `d.zaman` on each frame and is not stored.
void baglanti_istegi(const BaglantiIstegi& d, Baglam& b, const Palet& p, bool& kapat,
                     Islemler& islemler) {
    const int kalan = kalan_saniye(d.zaman, b.simdi());
    baslik(b, p, "Bağlantı isteği");
    aciklama(b, onay_metni(d.ad, kalan), 13, p.soluk);
    // Without this request the countdown would stand still while the user does nothing, and the
    // close at zero would come late.
    b.yenileme()->yenile(onay_yenileme);
    auto [izin, vazgec] = alt(b, p, "İzin ver", true, false);
    // Both buttons send an answer. `izin` is false when the cancel button was clicked, so
    // cancelling is an explicit refusal and not silence.
    if (izin || vazgec) {
        islemler.onay_yanitla(d.id, izin);
        kapat = true;
    }
    // At zero the dialog goes without an answer: the host side's own wait
    // decides, and the centre withdraws the request.
    if (kalan == 0) kapat = true;
}

}  // namespace

// For "KASA-01" and 12 the text starts with "KASA-01 bu bilgisayara" and ends in "(12 sn)". The
// name is inserted as it is given.
std::string onay_metni(std::string_view ad, int saniye) {
    return std::string(ad) +
           " bu bilgisayara bağlanmak istiyor. İzin verirseniz ekranınızı görür ve kullanabilir. "
           "(" +
           std::to_string(saniye) + " sn)";
}

void pencere_icerigi(Pencere& pencere, Arayuz& a, Baglam& b, const Palet& p, bool& kapat,
                     std::vector<Eylem>& eylemler, Islemler& islemler) {
    // An invisible item of full width and no height makes the content at least this wide, even
    // when the texts below are short.
    ImGui::Dummy({genislik(pencere), 0});
    // Wraps at the same width, measured from the current cursor. The push must be matched by the
    // pop after the visit, so a body must not leave by any way that skips it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + genislik(pencere));
    std::visit(
        [&](auto& d) {
            using T = std::decay_t<decltype(d)>;
            // The branches are resolved at compile time, so each body is compiled only for its own
            // dialog type. A variant type without a branch here would still compile and draw an
            // empty dialog.
            if constexpr (std::is_same_v<T, SifreSor>)
                sifre_sor(d, b, p, kapat, islemler, a.defter.has_value());
            else if constexpr (std::is_same_v<T, KaliciSifre>)
                kalici_sifre(d, b, p, kapat, islemler);
            else if constexpr (std::is_same_v<T, KayitFormu>)
                kayit_formu(b, p, d.form, a.defter, kapat, islemler);
            else if constexpr (std::is_same_v<T, Sube>)
                sube(d, b, p, kapat, islemler);
            else if constexpr (std::is_same_v<T, CsvIceAktar>)
                csv_ice_aktar(d.form, b, p, kapat, islemler, islemler.dosya_secici());
            else if constexpr (std::is_same_v<T, Etiketler>)
                etiketler(d, b, p, kapat, islemler);
            else if constexpr (std::is_same_v<T, NumaraYenile>)
                numara_yenile(b, p, kapat, islemler);
            else if constexpr (std::is_same_v<T, SilOnayi>)
                sil_onayi(d, b, p, kapat, eylemler);
            else if constexpr (std::is_same_v<T, GozetimsizErisim>)
                gozetimsiz(d, b, p, kapat, islemler);
            else if constexpr (std::is_same_v<T, GorunenAd>)
                gorunen_ad(d, a, b, p, kapat);
            else if constexpr (std::is_same_v<T, BaglantiIstegi>)
                baglanti_istegi(d, b, p, kapat, islemler);
        },
        pencere);
    ImGui::PopTextWrapPos();
}

}  // namespace movra_connect::arayuz::pencereler
