/*
 * Runs the file-transfer side of a session over one QUIC connection. To send, paths become offers
 * that wait in bekleyen_ until the group may go; the peer's acceptance returns through
 * kontrol_isle and starts gonderici, which carries one file on its own stream. To receive,
 * teklif_isle answers an offer and akis_isle takes the data stream and reports the outcome. Both
 * directions share the progress record durum_, whose request slot also feeds durum_gorevi. The
 * plain mutexes are held only for short blocks without a co_await; the receiver alici_ has an
 * awaitable lock instead.
 */
#include "cekirdek/dosya_ucu.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "cekirdek/dosya_gonderim.h"
#include "cekirdek/oturum_pano.h"

namespace cekirdek::oturum {

namespace fs = std::filesystem;
using dosya::engelli;

namespace {

// The variant index of Liste (24) takes one byte in front of its fields.
constexpr std::size_t liste_etiketi_boyu = 1;
// File ids of a group start at a random 32-bit number times this.
constexpr uint64_t ilk_id_carpani = 1000;

uint64_t rastgele64() {
    uint64_t n = 0;
    randombytes_buf(&n, sizeof n);
    return n;
}

uint32_t rastgele32() {
    return randombytes_random();
}

void satir_yaz(const std::string& satir) {
    std::cerr << satir << '\n';
}

// For a system_error only the text of its code is returned, because what() may carry a caller's
// prefix as well. The handler order matters: system_error derives from std::exception and would
// otherwise be caught by the general handler.
std::string hata_metni(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::system_error& h) {
        return h.code().message();
    } catch (const std::exception& h) {
        return h.what();
    }
}

}  // namespace

// serit_ takes its executor from baglanti before baglanti_ moves that argument away. Members are
// initialised in declaration order, so serit_ has to stay declared ahead of baglanti_ in the
// class.
DosyaUcu::DosyaUcu(quic::Baglanti baglanti, std::shared_ptr<KontrolYazici> yazici,
                   std::optional<fs::path> klasor, std::optional<PanoKanali> pano,
                   std::shared_ptr<dosya::AktarimDurumu> durum)
    : sahip_(rastgele64()),
      serit_(asio::make_strand(baglanti.get_executor())),
      baglanti_(std::move(baglanti)),
      yazici_(std::move(yazici)),
      durum_(std::move(durum)),
      pano_(std::move(pano)) {
    // Without a folder alici_ stays null, and the other methods test for that null to learn that
    // receiving is off.
    if (klasor)
        alici_ = std::make_shared<dosya::AsenkronMutex<dosya::DosyaAlici>>(
            dosya::DosyaAlici::yeni(std::move(*klasor)));
}

std::shared_ptr<DosyaUcu> DosyaUcu::durumla(quic::Baglanti baglanti,
                                            std::shared_ptr<KontrolYazici> yazici,
                                            std::optional<fs::path> klasor,
                                            std::optional<PanoKanali> pano,
                                            std::shared_ptr<dosya::AktarimDurumu> durum) {
    std::shared_ptr<DosyaUcu> u(new DosyaUcu(std::move(baglanti), std::move(yazici),
                                             std::move(klasor), std::move(pano), std::move(durum)));
    // Spawned here and not in the constructor, because a weak reference to the endpoint exists
    // only once a shared_ptr owns it. The task gets its own hold on the record and a copy of the
    // id, so it can wait without touching the endpoint.
    asio::co_spawn(u->serit_, durum_gorevi(u, u->durum_, u->sahip()), asio::detached);
    return u;
}

DosyaUcu::~DosyaUcu() {
    // The progress record outlives this endpoint and may serve the next
    // session's: withdraw our status task's wait so a wake meant for the
    // next endpoint is never taken by this one.
    durum_->tetik.vazgec(sahip());
}

dosya::Erisim DosyaUcu::erisim() const {
    std::lock_guard k(erisim_kilidi_);
    return erisim_;
}

std::size_t DosyaUcu::sunulan_sayisi() const {
    std::lock_guard k(sunulanlar_kilidi_);
    return sunulanlar_.size();
}

asio::awaitable<void> DosyaUcu::dosya_yoneticisi(std::optional<fs::path> klasor,
                                                 dosya::Erisim erisim) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    // The access is stored twice: the receiver uses its own copy, while sending and listing read
    // erisim_. With receiving off the folder is dropped and only erisim_ changes.
    if (alici_) {
        auto a = co_await alici_->kilitle();
        a->erisim = erisim;
        a->indirme_klasoru = std::move(klasor);
    }
    std::lock_guard k(erisim_kilidi_);
    erisim_ = std::move(erisim);
}

asio::awaitable<void> DosyaUcu::istendi(std::vector<std::string> yollar) {
    const auto koru = shared_from_this();
    if (!alici_) co_return;
    auto a = co_await alici_->kilitle();
    a->istendi(yollar);
}

asio::awaitable<void> DosyaUcu::durum_gorevi(std::weak_ptr<DosyaUcu> zayif,
                                             std::shared_ptr<dosya::AktarimDurumu> durum,
                                             uint64_t sahip) {
    // The task waits with a weak reference so that it does not keep the endpoint alive. The strong
    // one taken after a wake lasts for a single round of the loop.
    for (;;) {
        if (zayif.expired()) co_return;
        if (!co_await durum->tetik.bekle(sahip)) co_return;
        auto u = zayif.lock();
        if (!u) {
            // Woken after our endpoint went: keep the wake for the next one.
            durum->tetik.uyandir();
            co_return;
        }
        auto istek = durum->istek.al();
        if (!istek) continue;
        // karsidan marks a group announced by the peer: agreeing to it means sending GrupOnayi,
        // upon which the peer releases its offers. For our own group the held offers are released
        // directly.
        if (!istek->karsidan) {
            co_await u->bekleyeni_gonder(istek->grup);
        } else {
            const mesaj::Kontrol onay = mesaj::GrupOnayi{istek->grup};
            co_await u->sessiz_yaz(onay);
        }
    }
}

asio::awaitable<void> DosyaUcu::yaz(const mesaj::Kontrol& m) {
    // The writer stays locked until the whole message is out, so messages from concurrent
    // coroutines cannot interleave on the control stream.
    auto akis = co_await yazici_->kilitle();
    co_await mesaj::yaz(*akis, m);
}

asio::awaitable<void> DosyaUcu::sessiz_yaz(const mesaj::Kontrol& m) {
    try {
        co_await yaz(m);
    } catch (const std::exception&) {
        // The session notices a broken control stream by itself.
    }
}

void DosyaUcu::pano_dosyalari(std::vector<fs::path> yollar) {
    if (pano_) pano_kuyrukla(*pano_, pano::Dosyalar{std::move(yollar)});
}

// ---- Control messages ----

asio::awaitable<std::optional<mesaj::Kontrol>> DosyaUcu::kontrol_isle(mesaj::Kontrol m) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    if (auto* t = std::get_if<mesaj::Teklif>(&m)) {
        co_await teklif_isle(std::move(t->teklif));
    } else if (auto* k = std::get_if<mesaj::TeklifKabul>(&m)) {
        std::optional<std::pair<fs::path, uint64_t>> giris;
        {
            // The entry is copied out under the lock and stays in the map until a result or a
            // refusal erases it. An unknown id starts no transfer.
            std::lock_guard kilit(sunulanlar_kilidi_);
            auto it = sunulanlar_.find(k->id);
            if (it != sunulanlar_.end()) giris = it->second;
        }
        // gonderici takes no strong reference of its own; the u captured by the lambda keeps the
        // endpoint alive during the transfer.
        if (giris)
            asio::co_spawn(
                serit_,
                [u = shared_from_this(), yerel = giris->first, id = k->id, konum = k->konum,
                 boyut = giris->second]() { return u->gonderici(yerel, id, konum, boyut); },
                asio::detached);
    } else if (auto* r = std::get_if<mesaj::TeklifRed>(&m)) {
        {
            std::lock_guard kilit(sunulanlar_kilidi_);
            auto it = sunulanlar_.find(r->id);
            // bekleyeni_gonder already added this size to gonderilecek, so without the credit the
            // two totals could not meet: with files of 300 and 700 bytes, refusing the second
            // credits 700 of the 1000 owed. Erasing the entry makes a repeated refusal add
            // nothing.
            if (it != sunulanlar_.end()) {
                durum_->gonderilen += it->second.second;  // refused bytes count as sent
                sunulanlar_.erase(it);
            }
        }
        satir_yaz("dosya reddedildi: " + r->metin);
        durum_->bildirim.yaz("Reddedildi: " + r->metin);
    } else if (auto* s = std::get_if<mesaj::DosyaSonucu>(&m)) {
        {
            std::lock_guard kilit(sunulanlar_kilidi_);
            sunulanlar_.erase(s->id);
        }
        if (!s->basarili) {
            satir_yaz("dosya aktarılamadı: " + s->hata.value_or(""));
            durum_->bildirim.yaz(s->hata);
        }
    } else if (auto* d = std::get_if<mesaj::GrupDuyurusu>(&m)) {
        durum_->istek.yaz(dosya::BuyukGrup{d->grup, d->toplam, d->adet, true});
    } else if (auto* o = std::get_if<mesaj::GrupOnayi>(&m)) {
        // The peer has agreed, so the question grup_gonder left in the slot is withdrawn before
        // the offers go out.
        durum_->istek.yaz(std::nullopt);
        co_await bekleyeni_gonder(o->grup);
    } else {
        // Not a file message: it goes back unchanged for the caller to handle, while nullopt below
        // means it was consumed here.
        co_return m;
    }
    co_return std::nullopt;
}

asio::awaitable<void> DosyaUcu::teklif_isle(dosya::DosyaTeklifi t) {
    const uint64_t id = t.id;
    if (!alici_) {
        const mesaj::Kontrol red = mesaj::TeklifRed{id, "Bu tarafta dosya alma kapalı"};
        co_await sessiz_yaz(red);
        co_return;
    }
    {
        auto a = co_await alici_->kilitle();
        // toplam covers the whole group, so it is added only while the receiver does not know the
        // group yet. Three offers sharing a toplam of 900 add 900, not 2700.
        if (!a->gruplar.contains(t.grup)) durum_->alinacak += t.toplam;
    }
    // Computed now because t is moved into the call below; id was copied at the top for the same
    // reason.
    const bool pano_teklifi = !t.amacli && !t.hedef;
    dosya::TeklifSonucu sonuc;
    {
        auto a = co_await alici_->kilitle();
        // The receiver stays locked while the blocking work runs on the pool, so other users of it
        // wait their turn. The reference captures hold because this coroutine is suspended until
        // the work is done.
        auto s = co_await engelli(havuz_.get_executor(), [&] { return a->teklif(std::move(t)); });
        sonuc = std::move(s);
    }
    mesaj::Kontrol yanit;
    if (auto* k = std::get_if<dosya::Kabul>(&sonuc)) {
        yanit = mesaj::TeklifKabul{id, k->konum};
    } else if (auto* r = std::get_if<dosya::Red>(&sonuc)) {
        yanit = mesaj::TeklifRed{id, r->metin};
    } else {
        // Hazir needs no data stream, so success is reported at once in place of an acceptance.
        // Any group paths it carries go to the clipboard only if the offer had neither amacli nor
        // hedef.
        auto& h = std::get<dosya::Hazir>(sonuc);
        if (h.grup && pano_teklifi) pano_dosyalari(std::move(*h.grup));
        yanit = mesaj::DosyaSonucu{id, true, std::nullopt};
    }
    co_await sessiz_yaz(yanit);
}

// ---- Offering ----

asio::awaitable<void> DosyaUcu::bekleyeni_gonder(uint64_t grup) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    std::optional<Bekleyen> b;
    {
        std::lock_guard k(bekleyen_kilidi_);
        // A consent for a group that has since been replaced does nothing. Taking the group out of
        // the slot under the lock also means a second consent, from either side, cannot send it
        // twice.
        if (!bekleyen_ || bekleyen_->grup != grup) co_return;
        b = std::exchange(bekleyen_, std::nullopt);
    }
    uint64_t toplam = 0;
    for (const auto& [t, yerel] : b->teklifler) toplam += t.boyut;
    // The full sum is added before the first offer leaves, so an early refusal cannot credit bytes
    // that were not yet counted as owed.
    durum_->gonderilecek += toplam;
    for (auto& [t, yerel] : b->teklifler) {
        // Registered before the offer is written, since the acceptance may arrive while later
        // offers are still going out and kontrol_isle must find the id. Directories have no
        // content to request and are left out.
        if (!t.dizin) {
            std::lock_guard k(sunulanlar_kilidi_);
            sunulanlar_.insert_or_assign(t.id, std::pair{yerel, t.boyut});
        }
        try {
            const mesaj::Kontrol teklif = mesaj::Teklif{t};
            co_await yaz(teklif);
        } catch (const std::exception&) {
            co_return;
        }
    }
}

asio::awaitable<void> DosyaUcu::yoneticiden_gonder(std::vector<fs::path> yollar, bool amacli,
                                                   std::optional<std::string> hedef) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    const uint64_t grup = rastgele64();
    // Widening comes before the multiplication: a random 5000000 gives 5000000000, which would
    // wrap in 32 bits.
    const uint64_t ilk = uint64_t{rastgele32()} * ilk_id_carpani;
    // A copy taken under the lock, so dosya_yoneticisi may replace erisim_ while the pool is still
    // working with this one.
    auto e = erisim();
    std::vector<dosya::YerelTeklif> teklifler;
    try {
        auto t = co_await engelli(havuz_.get_executor(), [&] {
            return dosya::erisimle(
                e, [&] { return dosya::teklifler_amacli(yollar, grup, ilk, amacli, hedef); });
        });
        teklifler = std::move(t);
    } catch (const std::exception&) {
        // A provider that declines gives nothing to offer, like unreadable paths.
    }
    if (teklifler.empty()) {
        durum_->bildirim.yaz("Seçilenler okunamadı");
        co_return;
    }
    {
        std::lock_guard k(bekleyen_kilidi_);
        // No consent is awaited here whatever the size; the group passes through the slot only
        // because bekleyeni_gonder takes its work from there.
        bekleyen_ = Bekleyen{grup, std::move(teklifler)};
    }
    co_await bekleyeni_gonder(grup);
}

asio::awaitable<void> DosyaUcu::grup_gonder(std::vector<fs::path> yollar) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    const uint64_t grup = rastgele64();
    const uint64_t ilk = uint64_t{rastgele32()} * ilk_id_carpani;
    std::vector<dosya::YerelTeklif> teklifler;
    try {
        auto t = co_await engelli(havuz_.get_executor(), [&] {
            return dosya::teklifler_amacli(yollar, grup, ilk, false, std::nullopt);
        });
        teklifler = std::move(t);
    } catch (const std::exception&) {
    }
    if (teklifler.empty()) co_return;
    uint64_t toplam = 0;
    for (const auto& [t, yerel] : teklifler) toplam += t.boyut;
    const auto adet = static_cast<uint32_t>(teklifler.size());
    {
        std::lock_guard k(bekleyen_kilidi_);
        // Stored before the question is posted, because consent may come as soon as either side
        // sees it. There is one slot: a new group displaces one still waiting, whose late consent
        // then fails the id check.
        bekleyen_ = Bekleyen{grup, std::move(teklifler)};
    }
    // Above the limit the offers stay in bekleyen_ until this side agrees through durum_gorevi or
    // the peer sends GrupOnayi. A total equal to the limit goes out at once.
    if (toplam > buyuk_grup_siniri) {
        durum_->istek.yaz(dosya::BuyukGrup{grup, toplam, adet, false});
        // The field order differs between the two: BuyukGrup takes the total before the count,
        // GrupDuyurusu the count before the total.
        const mesaj::Kontrol duyuru = mesaj::GrupDuyurusu{grup, adet, toplam};
        co_await yaz(duyuru);
    } else {
        co_await bekleyeni_gonder(grup);
    }
}

// ---- Data streams ----

asio::awaitable<void> DosyaUcu::gonderici(fs::path yerel, uint64_t id, uint64_t konum,
                                          uint64_t boyut) {
    // Taken before the file is opened, so a transfer waiting for its turn holds neither a
    // descriptor nor a stream.
    auto izin = co_await gonderim_siniri_.al();
    std::exception_ptr hata;
    try {
        auto e = erisim();
        auto dosya = co_await engelli(havuz_.get_executor(), [&] {
            return dosya::erisimle(e, [&] { return dosya::OkunanDosya::ac(yerel); });
        });
        auto [ac_hatasi, akis] =
            co_await baglanti_.tek_yonlu_ac(asio::experimental::as_tuple(asio::use_awaitable));
        if (ac_hatasi) throw Hata(ac_hatasi.message());
        ++yolda_;
        // Lowers yolda_ however the try block is left, including by an exception from a later
        // step.
        struct Sayac {
            std::atomic<std::size_t>& n;
            ~Sayac() { --n; }
        } sayac{yolda_};
        akis.oncelik_ayarla(dosya_onceligi);

        // One type byte, four bytes reserved for the length, then the encoded DosyaVeri. The
        // length is filled in afterwards, most significant byte first, and leaves out those five
        // bytes: a 300-byte body gives 0, 0, 1, 44.
        mesaj::Baytlar baslik{dosya_akis_turu, 0, 0, 0, 0};
        mesaj::kodla_ekle(baslik, dosya::DosyaVeri{id, konum});
        const auto uzunluk = static_cast<uint32_t>(baslik.size() - 5);
        for (int i = 0; i < 4; ++i) baslik[1 + i] = static_cast<uint8_t>(uzunluk >> (24 - 8 * i));
        auto [yaz_hatasi, yazilan] = co_await asio::async_write(
            akis, asio::buffer(baslik), asio::experimental::as_tuple(asio::use_awaitable));
        (void)yazilan;
        if (yaz_hatasi) throw Hata(yaz_hatasi.message());

        durum_->giden_ad.yaz(dosya::metne(yerel.filename().native()));
        co_await dosya::gonder(dosya, akis, konum, boyut, durum_, havuz_.get_executor());
        auto [bitir_hatasi] =
            co_await akis.bitir(asio::experimental::as_tuple(asio::use_awaitable));
        if (bitir_hatasi) throw Hata(bitir_hatasi.message());
        // The permit is held until the peer has the whole stream; how the
        // wait ends does not matter.
        co_await akis.onay_bekle(asio::experimental::as_tuple(asio::use_awaitable));
    } catch (...) {
        hata = std::current_exception();
    }
    if (hata) {
        std::string metin = hata_metni(hata);
        satir_yaz("dosya gönderilemedi: " + metin);
        durum_->bildirim.yaz("Gönderilemedi: " + metin);
    }
}

asio::awaitable<void> DosyaUcu::akis_isle(quic::AlYarisi akis) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    if (!alici_) co_return;
    dosya::DosyaVeri baslik;
    try {
        auto b = co_await mesaj::oku<dosya::DosyaVeri>(akis);
        baslik = b;
    } catch (const std::exception&) {
        co_return;  // a stream without a readable header gets no answer
    }
    // Looked up before veri runs, with the lock released again at the end of the block. An id
    // without an entry counts as a clipboard file.
    bool pano_dosyasi = true;
    {
        auto a = co_await alici_->kilitle();
        auto it = a->gelen_dosyalar.find(baslik.id);
        if (it != a->gelen_dosyalar.end())
            pano_dosyasi = !it->second.teklif.amacli && !it->second.teklif.hedef;
    }
    std::optional<dosya::VeriSonucu> sonuc;
    std::string hata;
    try {
        auto v =
            co_await dosya::DosyaAlici::veri(alici_, akis, baslik, durum_, havuz_.get_executor());
        sonuc = std::move(v);
    } catch (...) {
        hata = hata_metni(std::current_exception());
    }
    const mesaj::Kontrol yanit = mesaj::DosyaSonucu{
        baslik.id, sonuc.has_value(), sonuc ? std::nullopt : std::optional<std::string>(hata)};
    co_await sessiz_yaz(yanit);
    if (!sonuc || !sonuc->grup) co_return;
    if (pano_dosyasi) {
        pano_dosyalari(std::move(*sonuc->grup));
    } else {
        durum_->bildirim.yaz(std::nullopt);
        // The folder comes from the first path: "/a/b/c.txt" stores "/a/b", while an empty list or
        // a bare "c.txt" clears the earlier value.
        const auto& liste = *sonuc->grup;
        if (!liste.empty() && liste.front().has_parent_path())
            durum_->son_klasor.yaz(liste.front().parent_path());
        else
            durum_->son_klasor.yaz(std::nullopt);
    }
}

asio::awaitable<mesaj::Liste> DosyaUcu::liste_yaniti(std::string yol) {
    const auto koru = shared_from_this();  // callers may let go meanwhile
    auto e = erisim();
    try {
        auto l = co_await engelli(havuz_.get_executor(), [&] {
            return dosya::erisimle(e, [&] { return dosya::listele(yol); });
        });
        // Must run before the fields of l are moved out, as it works on l itself. The byte held
        // back for the tag keeps the finished message within azami_cerceve.
        auto not_ = dosya::listeyi_sigdir(l, mesaj::azami_cerceve - liste_etiketi_boyu);
        co_return mesaj::Liste{std::move(l.yol), std::move(l.ogeler), std::move(not_)};
    } catch (const std::exception& h) {
        // A failure still yields a reply, with the requested path, no entries and the error text.
        // yol is intact here because the lambda only borrowed it.
        co_return mesaj::Liste{std::move(yol), {}, std::string(h.what())};
    }
}

asio::awaitable<void> yukleme_gorevi(std::shared_ptr<DosyaUcu> uc, kanal::Alici<Yukleme> kanal) {
    for (;;) {
        // Uploads are taken one at a time, the next once the offers of the last are written, not
        // once its data has arrived. An empty result from the channel ends the task.
        auto y = co_await kanal.async_al();
        if (!y) co_return;
        // The folder travels as hedef; when set, it keeps the receiving side from treating the
        // files as clipboard content.
        co_await uc->yoneticiden_gonder(std::move(y->yollar), false, std::move(y->klasor));
    }
}

}  // namespace cekirdek::oturum
