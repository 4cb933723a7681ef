// Opening connections from the window: the viewer child (this program's
// "baglan" run as a child process, one per connection), the desktop's
// Remote Desktop client through an rdp:// link, and ssh in a terminal
// emulator. Every operation returns at once; none waits for the program it
// started. Failures come back as the text to show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace movra_connect::arayuz {

class MesajGonderici;
struct Mesaj;

namespace eylem {

// Starts the viewer child: `program` (the running executable in the window)
// with exactly "baglan", the target and "--sifre-stdin", three pipes, the
// password and a line feed on its standard input. Two reader threads turn
// its output into messages of session `no`; `Mesaj::Bitti` comes only after
// the child was reaped. Returns the error text to show, or none.
std::optional<std::string> quorvel(uint64_t no, const std::string& hedef, const std::string& sifre,
                                   const MesajGonderici& gonderici);
std::optional<std::string> quorvel(const std::filesystem::path& program, uint64_t no,
                                   const std::string& hedef, const std::string& sifre,
                                   const MesajGonderici& gonderici);

// A line of the child's standard output as a message of session `no`:
// "@kalici" exactly, or "@baglandi {number} {name}". None for other lines.
std::optional<Mesaj> cikti_satiri(uint64_t no, std::string_view satir);
// The end text a line of the child's standard error carries: the rest of a
// line that begins with "Hata: " or "Bağlantı bitti: ".
std::optional<std::string> bitis_satiri(std::string_view satir);

// The Remote Desktop link: "rdp://full%20address=s:{address[:port]}" and
// "&username=s:{user}", both values percent-encoded.
std::string rdp_baglantisi(std::string_view adres, std::optional<uint16_t> port,
                           const std::optional<std::string>& kullanici);
// Opens the link with xdg-open.
std::optional<std::string> rdp(std::string_view adres, std::optional<uint16_t> port,
                               const std::optional<std::string>& kullanici);

// The argument vector of the SSH session: x-terminal-emulator -e ssh -p
// {port} -- {destination}; or the text "Adres geçersiz" for a destination
// holding white space or a shell character, or beginning with "-" (ssh would
// take it for an option).
std::variant<std::vector<std::string>, std::string> ssh_argumanlari(
    std::string_view adres, std::optional<uint16_t> port,
    const std::optional<std::string>& kullanici);
std::optional<std::string> ssh(std::string_view adres, std::optional<uint16_t> port,
                               const std::optional<std::string>& kullanici);

}  // namespace eylem
}  // namespace movra_connect::arayuz
