// The host's table of connections that are still logging in. A caller that
// has not proved a password or an account holds no session slot, only one
// of a few places here: at most `toplam` at once, and at most
// `kaynak_basina` from one source (an IPv4 address, or an IPv6 /64, which
// one subscriber usually holds whole). A connection that finds no place is
// closed at once by the server, so strangers who stay silent or guess
// without end cannot keep the owner out, and their number, with the memory
// each costs, stays bounded.
//
// Threads: any thread; one short-held mutex inside. A place (Yer) may be
// released on any thread, also after the table's owner is gone.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cekirdek::oturum {

struct GirisSinirlari {
    std::size_t toplam = 8;
    std::size_t kaynak_basina = 2;
};

class BekleyenGirisler {
    struct Ic {
        std::mutex kilit;
        GirisSinirlari sinir;
        std::size_t toplam = 0;
        std::map<std::string, std::size_t> kaynaklar;
    };

  public:
    // One connection's place; gives it back when destroyed or released.
    class Yer {
      public:
        Yer() = default;
        Yer(Yer&& o) noexcept : ic_(std::move(o.ic_)), kaynak_(std::move(o.kaynak_)) {}
        Yer& operator=(Yer&& o) noexcept;
        Yer(const Yer&) = delete;
        Yer& operator=(const Yer&) = delete;
        ~Yer() { birak(); }
        void birak();
        bool var_mi() const { return ic_ != nullptr; }

      private:
        friend class BekleyenGirisler;
        Yer(std::shared_ptr<Ic> ic, std::string kaynak)
            : ic_(std::move(ic)), kaynak_(std::move(kaynak)) {}
        std::shared_ptr<Ic> ic_;
        std::string kaynak_;
    };

    explicit BekleyenGirisler(GirisSinirlari sinir = {});

    // A place for a connection from `kaynak`, or nothing when the table is
    // full in all or for that source.
    std::optional<Yer> al(const asio::ip::address& kaynak);

    // How many places are taken now.
    std::size_t dolu() const;

    // The source an address counts under: the IPv4 address (also when
    // written as an IPv4-mapped IPv6 address), or the /64 of an IPv6 one.
    static std::string kaynak_anahtari(const asio::ip::address& adres);

  private:
    std::shared_ptr<Ic> ic_;
};

}  // namespace cekirdek::oturum
