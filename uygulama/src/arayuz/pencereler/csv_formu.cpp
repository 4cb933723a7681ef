/*
 * Lets the user pick a CSV file through an external zenity process and shows the choice in the
 * dialog. A click on the button runs the picker, collects its output through a pipe and interprets
 * the exit status; a resulting path is loaded into a fresh form. Cancelling comes back as no path,
 * while failures travel as exceptions up to the file row, which turns them into the form's error
 * line.
 */
#include "arayuz/pencereler/csv_formu.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "arayuz/pencereler/cerceve.h"
#include "cekirdek/hata.h"

extern char** environ;

namespace movra_connect::arayuz::pencereler {

namespace {

// zenity's exit status when the user cancels.
constexpr int iptal_durumu = 1;

std::string sistem_hatasi(int kod) {
    return std::strerror(kod);
}

// Runs the argument vector with standard output on a pipe; returns the exit
// status and what it wrote.
std::pair<int, std::string> calistir(const std::vector<std::string>& argv) {
    int boru[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on standard
    // output does not inherit the flag and stays open.
    if (pipe2(boru, O_CLOEXEC) != 0)
        throw cekirdek::Hata("Dosya seçici açılamadı: " + sistem_hatasi(errno));
    posix_spawn_file_actions_t eylemler;
    posix_spawn_file_actions_init(&eylemler);
    posix_spawn_file_actions_adddup2(&eylemler, boru[1], STDOUT_FILENO);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = 0;
    // The error code is the return value, not errno, which is why sonuc goes into the message
    // below.
    const int sonuc = posix_spawnp(&pid, a[0], &eylemler, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&eylemler);
    // The parent's write end must go before reading starts, or read would never report end of
    // file.
    close(boru[1]);
    if (sonuc != 0) {
        close(boru[0]);
        throw cekirdek::Hata("Dosya seçici açılamadı (" + argv[0] + "): " + sistem_hatasi(sonuc));
    }
    // Output is drained before waiting for the child: one blocked on a full pipe could not exit,
    // and waiting first would hang both.
    std::string cikti;
    char tampon[4096];
    for (;;) {
        ssize_t n = read(boru[0], tampon, sizeof tampon);
        if (n > 0) {
            cikti.append(tampon, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(boru[0]);
    int durum = 0;
    while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal maps above 128, for example 143 for SIGTERM (15), so it cannot be mistaken
    // for a cancel and is reported as an error.
    return {WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum), std::move(cikti)};
}

}  // namespace

std::vector<std::string> ZenitySecici::argumanlar() const {
    return {program_, "--file-selection", "--title=CSV dosyası seçin",
            "--file-filter=CSV | *.csv *.txt *.CSV *.TXT"};
}

std::optional<std::filesystem::path> ZenitySecici::sec() {
    auto [durum, cikti] = calistir(argumanlar());
    if (durum == iptal_durumu) return std::nullopt;
    if (durum != 0)
        throw cekirdek::Hata("Dosya seçici açılamadı: çıkış durumu " + std::to_string(durum));
    // One path and a newline; a path may itself hold anything but NUL, so
    // only the one trailing newline zenity adds is taken off.
    if (cikti.ends_with('\n')) cikti.pop_back();
    // Success without a path is treated like a cancel.
    if (cikti.empty()) return std::nullopt;
    return std::filesystem::path(cikti);
}

void dosya_satiri(Baglam& b, const Palet& p, CsvForm& form, DosyaSecici& secici) {
    if (tema::ikinci_dugme(b, p, "Dosya seç…").tiklandi) {
        try {
            // Assigning the whole form also drops an earlier error and the old text. If the picker
            // throws, the previous file and text stay and only the error changes.
            if (auto yol = secici.sec()) form = CsvForm::dosyadan(*yol);
        } catch (const cekirdek::Hata& h) {
            form.hata = h.what();
        }
    }
    ImGui::SameLine();
    const float y = ImGui::GetCursorPosY();
    // Centres 12-point text in a 36-point row: (36 - 12) / 2 moves it down by 12.
    ImGui::SetCursorPosY(y + (36 - 12) / 2.0f);
    etiket(b, Aile::Duz, 12, p.soluk, form.dosya.empty() ? "Dosya seçilmedi" : form.dosya);
}

std::string onizleme_satiri(const defter::CsvSatiri& satir) {
    const auto& [sube, k] = satir;
    // Every type other than Rdp and Ssh is labelled QV. An Ssh entry "Depo" at "sunucu" in branch
    // "Merkez" gives "SSH · Depo · sunucu · Merkez".
    std::string_view kod = k.tur == defter::Tur::Rdp   ? "RDP"
                           : k.tur == defter::Tur::Ssh ? "SSH"
                                                       : "QV";
    std::string s = std::string(kod) + " · " + k.ad + " · " + k.adres + " ";
    if (!sube.empty()) s += "· " + sube;
    return s;
}

}  // namespace movra_connect::arayuz::pencereler
