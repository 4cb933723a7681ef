// A test relay (and, below, a test signalling server) for the signalling
// client's tests. Not shipped.
//
// The relay acknowledges bindings, tells the two sides of a token each
// other's public address, and passes every other datagram between them.
#pragma once

#include <sodium.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cekirdek/aktarici.h"
#include "cekirdek/sinyal.h"
#include "cekirdek/tasima.h"

namespace sinyal_test {

using asio::ip::udp;

struct AktariciAyari {
    bool onayla = true;        // answer bindings
    bool karsi_bildir = true;  // announce the peers' addresses
};

// One datagram the relay received.
struct Alinan {
    udp::endpoint kaynak;
    std::vector<uint8_t> veri;
};

class TestAktarici {
  public:
    // Binds to `adres` on the executor's context and starts serving.
    TestAktarici(asio::any_io_executor yurutucu, udp::endpoint adres, AktariciAyari ayar = {})
        : d_(std::make_shared<Durum>(yurutucu, adres, ayar)) {
        asio::co_spawn(yurutucu, dongu(d_), asio::detached);
    }

    udp::endpoint adres() const { return d_->adres; }

    // Every datagram received so far.
    std::vector<Alinan> alinanlar() const {
        std::lock_guard k(d_->kilit);
        return d_->alinanlar;
    }
    // How many datagrams were passed between two bound sides.
    std::size_t aktarilan() const {
        std::lock_guard k(d_->kilit);
        return d_->aktarilan;
    }

  private:
    struct Taraflar {
        std::optional<udp::endpoint> host;
        std::optional<udp::endpoint> goruntuleyici;
    };
    struct Durum {
        Durum(asio::any_io_executor y, udp::endpoint a, AktariciAyari ay)
            : soket(y, a), adres(soket.local_endpoint()), ayar(ay) {}
        udp::socket soket;
        udp::endpoint adres;
        AktariciAyari ayar;
        std::map<uint64_t, Taraflar> belirtecler;
        mutable std::mutex kilit;
        std::vector<Alinan> alinanlar;
        std::size_t aktarilan = 0;
    };

    static asio::awaitable<void> gonder(Durum& d, std::span<const uint8_t> veri,
                                        const udp::endpoint& hedef) {
        co_await d.soket.async_send_to(asio::buffer(veri.data(), veri.size()), hedef,
                                       asio::experimental::as_tuple(asio::use_awaitable));
    }

    static asio::awaitable<void> baglanma_isle(Durum& d, const cekirdek::sinyal::Baglanma& b,
                                               const udp::endpoint& kaynak) {
        if (!d.ayar.onayla) co_return;
        const auto onay = cekirdek::sinyal::onay_datagrami(b.belirtec);
        co_await gonder(d, onay, kaynak);
        auto& t = d.belirtecler[b.belirtec];
        (b.rol == cekirdek::sinyal::Rol::Host ? t.host : t.goruntuleyici) = kaynak;
        if (!d.ayar.karsi_bildir || !t.host || !t.goruntuleyici) co_return;
        const auto hosta = cekirdek::sinyal::karsi_datagrami(b.belirtec, *t.goruntuleyici);
        const auto izleyene = cekirdek::sinyal::karsi_datagrami(b.belirtec, *t.host);
        co_await gonder(d, hosta, *t.host);
        co_await gonder(d, izleyene, *t.goruntuleyici);
    }

    // The other bound side of the sender, if any.
    static std::optional<udp::endpoint> diger_taraf(Durum& d, const udp::endpoint& kaynak) {
        for (auto& [belirtec, t] : d.belirtecler) {
            if (t.host == kaynak) return t.goruntuleyici;
            if (t.goruntuleyici == kaynak) return t.host;
        }
        return std::nullopt;
    }

    static asio::awaitable<void> dongu(std::shared_ptr<Durum> d) {
        std::vector<uint8_t> tampon(65536);
        udp::endpoint kaynak;
        for (;;) {
            auto [hata, n] = co_await d->soket.async_receive_from(
                asio::buffer(tampon), kaynak, asio::experimental::as_tuple(asio::use_awaitable));
            if (hata == asio::error::operation_aborted) co_return;
            if (hata) continue;
            std::span<const uint8_t> veri(tampon.data(), n);
            {
                std::lock_guard k(d->kilit);
                d->alinanlar.push_back({kaynak, {veri.begin(), veri.end()}});
            }
            if (auto b = cekirdek::sinyal::baglanma_coz(veri)) {
                co_await baglanma_isle(*d, *b, kaynak);
                continue;
            }
            if (auto hedef = diger_taraf(*d, kaynak)) {
                {
                    std::lock_guard k(d->kilit);
                    ++d->aktarilan;
                }
                co_await gonder(*d, veri, *hedef);
            }
        }
    }

    std::shared_ptr<Durum> d_;
};

// How the test signalling server answers lookups and presence queries.
enum class Davranis {
    Olagan,       // the real answer
    Yok,          // Yok("bilgisayar bulunamadı")
    Hata,         // Hata("sunucu bakımda")
    Beklenmeyen,  // Kayitli { numara: 1, aktarici: 2 }
    Sessiz,       // no answer at all
};

// A signalling server on QUIC ("quorvel-sinyal/1") with its relay on the same
// IP address. Assigns numbers from 100000001 upwards, checks each
// registration's signature against the connection's channel binding, hands
// out tokens, and relays UDP. Runs on the executor's context; state is read
// from other threads under a lock.
class TestSinyalSunucusu {
  public:
    TestSinyalSunucusu(asio::any_io_executor yurutucu, udp::endpoint adres,
                       Davranis davranis = Davranis::Olagan, AktariciAyari aktarici_ayari = {})
        : yurutucu_(yurutucu),
          d_(std::make_shared<Durum>(yurutucu, adres, davranis, aktarici_ayari)) {
        asio::co_spawn(yurutucu, kabul_dongusu(d_), asio::detached);
    }

    // Closes the endpoint and every registration on the server's own thread
    // and waits for that, so no task is left waiting on a QUIC object that
    // would keep it alive. Call from another thread while the runtime runs.
    ~TestSinyalSunucusu() {
        std::promise<void> bitti;
        asio::post(yurutucu_, [d = d_, &bitti] {
            d->uc.kapat();
            for (auto& [numara, host] : d->hostlar) host.kanal->close();
            bitti.set_value();
        });
        bitti.get_future().wait();
    }
    TestSinyalSunucusu(const TestSinyalSunucusu&) = delete;
    TestSinyalSunucusu& operator=(const TestSinyalSunucusu&) = delete;

    udp::endpoint adres() const { return d_->uc.yerel_adres(); }
    const TestAktarici& aktarici() const { return d_->aktarici; }

    // The reasons with which clients closed their connections.
    std::vector<std::string> kapanis_nedenleri() const {
        std::lock_guard k(d_->kilit);
        return d_->nedenler;
    }
    // Tokens handed out so far.
    std::vector<uint64_t> belirtecler() const {
        std::lock_guard k(d_->kilit);
        return d_->verilen;
    }

  private:
    using GelenKanali = asio::experimental::channel<void(std::error_code, uint64_t)>;
    struct Kayitli {
        cekirdek::sinyal::AcikAnahtar acik;
        std::string ad;
        std::shared_ptr<GelenKanali> kanal;
    };
    struct Durum {
        Durum(asio::any_io_executor y, udp::endpoint a, Davranis dv, AktariciAyari aa)
            : uc(quic::Uc::bagla(y, a,
                                 cekirdek::tasima::sunucu_ayari(cekirdek::tasima::sinyal_alpn))),
              aktarici(y, udp::endpoint(uc.yerel_adres().address(), 0), aa),
              davranis(dv) {}
        quic::Uc uc;
        TestAktarici aktarici;
        Davranis davranis;
        uint32_t sonraki_numara = 100000001;
        uint64_t sonraki_belirtec = 0x5a5a000000000001;
        std::map<uint32_t, Kayitli> hostlar;
        mutable std::mutex kilit;
        std::vector<std::string> nedenler;
        std::vector<uint64_t> verilen;
    };
    using Sinyal = cekirdek::sinyal::Sinyal;

    static asio::awaitable<void> kabul_dongusu(std::shared_ptr<Durum> d) {
        auto y = co_await asio::this_coro::executor;
        for (;;) {
            auto [hata, b] =
                co_await d->uc.kabul(asio::experimental::as_tuple(asio::use_awaitable));
            if (hata) co_return;
            asio::co_spawn(y, baglanti_isle(d, std::move(b)), asio::detached);
        }
    }

    static asio::awaitable<void> baglanti_isle(std::shared_ptr<Durum> d, quic::Baglanti b) {
        try {
            auto [hata, akis] =
                co_await b.cift_yonlu_kabul(asio::experimental::as_tuple(asio::use_awaitable));
            if (!hata) co_await istek_isle(d, b, akis);
        } catch (const std::exception&) {
        }
        auto kapanis = co_await b.kapanis_bekle(asio::use_awaitable);
        std::lock_guard k(d->kilit);
        d->nedenler.push_back(kapanis.neden);
    }

    // The answer to a lookup or presence query (none: stay silent). Hands the
    // host its Gelen on a lookup that finds it.
    static std::optional<Sinyal> cevapla(Durum& d, const Sinyal& istek) {
        namespace s = cekirdek::sinyal;
        switch (d.davranis) {
            case Davranis::Olagan:
                break;
            case Davranis::Yok:
                return s::Yok{"bilgisayar bulunamadı"};
            case Davranis::Hata:
                return s::Hata{"sunucu bakımda"};
            case Davranis::Beklenmeyen:
                return s::Kayitli{1, 2};
            case Davranis::Sessiz:
                return std::nullopt;
        }
        if (auto* bul = std::get_if<s::Bul>(&istek)) {
            auto h = d.hostlar.find(bul->numara);
            if (h == d.hostlar.end()) return s::Yok{"Bu numarada çevrimiçi bilgisayar yok"};
            const uint64_t belirtec = d.sonraki_belirtec++;
            {
                std::lock_guard k(d.kilit);
                d.verilen.push_back(belirtec);
            }
            h->second.kanal->try_send(std::error_code{}, belirtec);
            return s::Bulundu{belirtec, h->second.acik, h->second.ad, aktarici_portu(d)};
        }
        if (auto* durum = std::get_if<s::Durum>(&istek)) {
            s::Durumlar cevap;
            for (uint32_t n : durum->numaralar) cevap.cevrimici.push_back(d.hostlar.count(n) > 0);
            return cevap;
        }
        return s::Hata{"beklenmeyen istek"};
    }

    // Every message written below is a named local: GCC 12 destroys
    // temporaries inside a co_await expression twice.
    static asio::awaitable<void> istek_isle(std::shared_ptr<Durum> d, quic::Baglanti& b,
                                            quic::CiftAkis& akis) {
        namespace s = cekirdek::sinyal;
        const Sinyal istek = co_await cekirdek::mesaj::oku<Sinyal>(akis.al);
        if (auto* kayit = std::get_if<s::Kayit>(&istek)) {
            co_await kayit_isle(d, b, akis, *kayit);
            co_return;
        }
        const std::optional<Sinyal> cevap = cevapla(*d, istek);
        if (cevap) co_await yaz(akis, *cevap);
        // The client closes with its reason once it has the answer.
        co_await b.kapanis_bekle(asio::use_awaitable);
    }

    static std::optional<Sinyal> kayit_cevabi(Durum& d, quic::Baglanti& b,
                                              const cekirdek::sinyal::Kayit& kayit) {
        namespace s = cekirdek::sinyal;
        if (d.davranis == Davranis::Hata) return s::Hata{"sunucu bakımda"};
        const auto bag = cekirdek::tasima::baglanti_bagi(b);
        const auto girdi = s::kayit_imza_girdisi(bag);
        if (kayit.imza.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(kayit.imza.data(), girdi.data(), girdi.size(),
                                        kayit.acik.data()) != 0)
            return s::Hata{"kayıt imzası geçersiz"};
        return std::nullopt;
    }

    static asio::awaitable<void> kayit_isle(std::shared_ptr<Durum> d, quic::Baglanti& b,
                                            quic::CiftAkis& akis,
                                            const cekirdek::sinyal::Kayit& kayit) {
        namespace s = cekirdek::sinyal;
        if (const auto ret = kayit_cevabi(*d, b, kayit)) {
            co_await yaz(akis, *ret);
            co_return;
        }
        const uint32_t numara = d->sonraki_numara++;
        auto kanal = std::make_shared<GelenKanali>(co_await asio::this_coro::executor, 16);
        d->hostlar[numara] = Kayitli{kayit.acik, kayit.ad, kanal};
        const Sinyal kayitli = s::Kayitli{numara, aktarici_portu(*d)};
        co_await yaz(akis, kayitli);
        for (;;) {
            auto [hata, belirtec] =
                co_await kanal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (hata) break;
            const Sinyal gelen = s::Gelen{belirtec};
            co_await yaz(akis, gelen);
        }
        d->hostlar.erase(numara);
    }

    static uint16_t aktarici_portu(const Durum& d) { return d.aktarici.adres().port(); }

    static asio::awaitable<void> yaz(quic::CiftAkis& akis, const Sinyal& s) {
        co_await cekirdek::mesaj::yaz(akis.gonder, s);
    }

    asio::any_io_executor yurutucu_;
    std::shared_ptr<Durum> d_;
};

}  // namespace sinyal_test
