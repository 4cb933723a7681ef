// A test tool: runs one end of a session-protocol connection on loopback in
// its own process, so tests can use two processes. Lines for the test begin
// with "@" on standard output.
//
//   quic_uc sunucu [--alpn A]
//       Listens on 127.0.0.1 (system port) and prints "@port N". For each
//       connection: prints "@bag <channel binding hex>", echoes every framed
//       control message on the first bidirectional stream, and prints
//       "@kapanis <code> <reason>" when the connection ends.
//   quic_uc istemci PORT [--alpn A] [--bekle SANIYE]
//       Connects, prints "@bag <hex>", sends a few control messages and
//       checks their echo ("@yanki tamam"), then stays idle for SANIYE
//       seconds (default 0) and prints "@ayakta" or "@kapanis ...", and
//       closes with code 1 "kesildi".
#include <asio.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/mesaj.h"
#include "cekirdek/tasima.h"

namespace {

using namespace cekirdek;

std::string onaltilik(std::span<const std::uint8_t> v) {
    static constexpr char rakam[] = "0123456789abcdef";
    std::string s;
    for (auto b : v) {
        s += rakam[b >> 4];
        s += rakam[b & 15];
    }
    return s;
}

void satir(const std::string& s) {
    std::cout << s << std::endl;  // flushed: the test reads line by line
}

std::vector<mesaj::Kontrol> ornek_mesajlar() {
    mesaj::Merhaba m;
    m.numara = 123'456'789;
    m.ad = "Çalışma Masası";
    m.duzen = "tr";
    m.hesap = true;
    mesaj::Sonuc s;
    s.kabul = false;
    s.metin = "Şifre yanlış";
    s.pano = true;
    return {m, s};
}

asio::awaitable<void> sunucu_baglantisi(quic::Baglanti b) {
    satir("@bag " + onaltilik(tasima::baglanti_bagi(b)));
    try {
        auto [g, a] = co_await b.cift_yonlu_kabul();
        for (;;) {
            auto m = co_await mesaj::oku<mesaj::Kontrol>(a);
            co_await mesaj::yaz(g, m);
        }
    } catch (const std::exception&) {
        // The stream ended with the connection.
    }
    auto k = co_await b.kapanis_bekle();
    satir("@kapanis " + std::to_string(k.kod) + " " + k.neden);
}

asio::awaitable<void> sunucu(std::string alpn) {
    auto ex = co_await asio::this_coro::executor;
    auto uc =
        quic::Uc::bagla(ex, {asio::ip::address_v4::loopback(), 0}, tasima::sunucu_ayari(alpn));
    satir("@port " + std::to_string(uc.yerel_adres().port()));
    for (;;) {
        auto b = co_await uc.kabul();
        asio::co_spawn(ex, sunucu_baglantisi(b), asio::detached);
    }
}

asio::awaitable<int> istemci(unsigned short port, std::string alpn, int bekle) {
    auto ex = co_await asio::this_coro::executor;
    auto uc = tasima::istemci_ucu(ex, alpn);
    auto b = co_await tasima::baglan(uc, {asio::ip::address_v4::loopback(), port});
    satir("@bag " + onaltilik(tasima::baglanti_bagi(b)));
    auto [g, a] = co_await b.cift_yonlu_ac();
    bool tamam = true;
    for (const auto& m : ornek_mesajlar()) {
        co_await mesaj::yaz(g, m);
        tamam = tamam && co_await mesaj::oku<mesaj::Kontrol>(a) == m;
    }
    satir(tamam ? "@yanki tamam" : "@yanki bozuk");
    if (bekle > 0) {
        asio::steady_timer t(ex, std::chrono::seconds(bekle));
        co_await t.async_wait(asio::use_awaitable);
    }
    if (auto k = b.kapanis()) {
        satir("@kapanis " + std::to_string(k->kod) + " " + k->neden);
        co_return 1;
    }
    satir("@ayakta");
    b.kapat(1, "kesildi");
    // Give the CONNECTION_CLOSE a moment to leave before the process ends.
    asio::steady_timer t(ex, std::chrono::milliseconds(100));
    co_await t.async_wait(asio::use_awaitable);
    co_return tamam ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    std::string alpn(tasima::oturum_alpn);
    int bekle = 0;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        if (a[i] == "--alpn") alpn = a[i + 1];
        if (a[i] == "--bekle") bekle = std::stoi(a[i + 1]);
    }
    if (a.empty() || (a[0] == "istemci" && a.size() < 2)) {
        std::cerr << "kullanım: quic_uc sunucu|istemci PORT [--alpn A] [--bekle SANIYE]\n";
        return 2;
    }
    asio::io_context io;
    std::vector<std::thread> iplikler;
    auto is = asio::make_work_guard(io);
    for (int i = 0; i < 2; ++i) iplikler.emplace_back([&] { io.run(); });
    int sonuc = 0;
    try {
        if (a[0] == "sunucu") {
            asio::co_spawn(io, sunucu(alpn), asio::use_future).get();
        } else {
            const auto port = static_cast<unsigned short>(std::stoi(a[1]));
            sonuc = asio::co_spawn(io, istemci(port, alpn, bekle), asio::use_future).get();
        }
    } catch (const std::exception& e) {
        std::cerr << "Hata: " << e.what() << "\n";
        sonuc = 1;
    }
    is.reset();
    io.stop();
    for (auto& t : iplikler) t.join();
    return sonuc;
}
