/*
 * Offers and reads the X11 clipboard over two connections, so a read that waits for another
 * program never holds up the answers we owe. The owning connection belongs to a background thread
 * once that has started: it claims the selection, answers requests and feeds large transfers chunk
 * by chunk. Writers hand content to that thread under a mutex, wake it through a pipe and wait for
 * its verdict. Reads run on the calling thread over the second connection, except that content we
 * own comes straight from memory. On destruction the content is first offered to a clipboard
 * manager, while the thread can still serve it.
 */
#include "platform/x11_pano.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cekirdek/hata.h"

namespace platform {

namespace {

using Saat = std::chrono::steady_clock;

// Largest property chunk we write at once; larger data goes out with INCR.
constexpr std::size_t azami_parca = 256 * 1024;

// Reads a 32-bit-format property as the list of longs Xlib hands out.
std::vector<unsigned long> uzunlar(const Baytlar& b) {
    // The division drops an incomplete tail. Where a long has eight bytes, 24 bytes give three
    // entries.
    std::vector<unsigned long> r(b.size() / sizeof(unsigned long));
    std::memcpy(r.data(), b.data(), r.size() * sizeof(unsigned long));
    return r;
}

// ISO 8859-1 <-> UTF-8, for the legacy STRING type.
Baytlar latin1den_utf8e(const Baytlar& b) {
    // Each byte from 0x80 up becomes two: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    Baytlar r;
    r.reserve(b.size());
    for (uint8_t c : b) {
        if (c < 0x80) {
            r.push_back(c);
        } else {
            r.push_back(0xC0 | (c >> 6));
            r.push_back(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// Two-byte sequences are decoded, so 0xC3 0xA9 gives 0xE9. A longer sequence, a code above 0xFF or
// a two-byte sequence cut off at the end becomes a single '?'.
Baytlar utf8den_latin1e(const Baytlar& b) {
    Baytlar r;
    for (std::size_t i = 0; i < b.size();) {
        uint8_t c = b[i];
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        uint32_t kod = 0;
        if (n == 1) {
            kod = c;
        } else if (n == 2 && i + 1 < b.size()) {
            kod = ((c & 0x1F) << 6) | (b[i + 1] & 0x3F);
        } else {
            kod = 0xFFFF;
        }
        r.push_back(kod <= 0xFF ? static_cast<uint8_t>(kod) : '?');
        i += n;
    }
    return r;
}

}  // namespace

// One INCR transfer in progress, identified by the requestor's window and property. Only the
// serving thread touches these, so they need no lock.
struct X11Pano::Aktarim {
    Window pencere;
    Atom ozellik;
    Atom tur;
    // Shared ownership keeps the bytes alive until the transfer ends, even if the clipboard
    // content is replaced or cleared meanwhile.
    std::shared_ptr<const Baytlar> veri;
    std::size_t konum = 0;
    bool bitti = false;  // the closing empty chunk has been written
};

// Returns null instead of throwing when either connection fails, so the caller must check the
// result.
std::unique_ptr<X11Pano> X11Pano::ac(const char* ekran) {
    try {
        std::string ad = ekran ? ekran : "";
        auto sahip = std::make_unique<x11::Baglanti>(ad);
        auto okuyucu = std::make_unique<x11::Baglanti>(ad);
        return std::unique_ptr<X11Pano>(new X11Pano(std::move(sahip), std::move(okuyucu)));
    } catch (const cekirdek::Hata&) {
        return nullptr;
    }
}

X11Pano::X11Pano(std::unique_ptr<x11::Baglanti> sahip, std::unique_ptr<x11::Baglanti> okuyucu)
    : sahip_baglanti_(std::move(sahip)),
      sahip_(sahip_baglanti_->ham()),
      okuyucu_baglanti_(std::move(okuyucu)),
      okuyucu_(okuyucu_baglanti_->ham()) {
    sahip_pencere_ = XCreateSimpleWindow(sahip_, DefaultRootWindow(sahip_), 0, 0, 1, 1, 0, 0, 0);
    // zaman_damgasi_al waits for a PropertyNotify on this window and would block forever without
    // this mask.
    XSelectInput(sahip_, sahip_pencere_, PropertyChangeMask);
    clipboard_ = XInternAtom(sahip_, "CLIPBOARD", False);
    targets_ = XInternAtom(sahip_, "TARGETS", False);
    incr_ = XInternAtom(sahip_, "INCR", False);
    utf8_ = XInternAtom(sahip_, "UTF8_STRING", False);
    string_ = XA_STRING;
    atom_ = XA_ATOM;
    multiple_ = XInternAtom(sahip_, "MULTIPLE", False);
    atom_pair_ = XInternAtom(sahip_, "ATOM_PAIR", False);
    long azami_istek = XExtendedMaxRequestSize(sahip_);
    if (azami_istek == 0) azami_istek = XMaxRequestSize(sahip_);
    // Request limits count four-byte units, so this is half the limit in bytes, which leaves room
    // for the request's header. A limit of 65535 units gives 131070 bytes, below the 262144 cap.
    parca_boyutu_ =
        std::min<std::size_t>(azami_parca, static_cast<std::size_t>(azami_istek) * 4 / 2);

    okuyucu_pencere_ =
        XCreateSimpleWindow(okuyucu_, DefaultRootWindow(okuyucu_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(okuyucu_, okuyucu_pencere_, PropertyChangeMask);
    okuma_ozelligi_ = XInternAtom(okuyucu_, "MOVRA_PANO", False);
    int fixes_hata_tabani = 0;
    if (XFixesQueryExtension(okuyucu_, &fixes_olay_tabani_, &fixes_hata_tabani)) {
        XFixesSelectSelectionInput(
            okuyucu_, DefaultRootWindow(okuyucu_), XInternAtom(okuyucu_, "CLIPBOARD", False),
            XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                XFixesSelectionClientCloseNotifyMask);
    } else {
        // A negative base marks the extension as absent: fixes_isle then counts nothing and
        // sahip_degisimi returns nullopt.
        fixes_olay_tabani_ = -1;
    }
    XFlush(okuyucu_);
    yonetici_ = XInternAtom(sahip_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(sahip_, "SAVE_TARGETS", False);

    // Without a pipe the thread still works, but notices new content only when its 200 ms poll
    // runs out. Non-blocking ends matter because the loop reads until the pipe is empty.
    if (::pipe2(uyandirma_, O_CLOEXEC | O_NONBLOCK) != 0) uyandirma_[0] = uyandirma_[1] = -1;
    XFlush(sahip_);
    // Started last: the thread uses the window, the atoms and the pipe set up above without
    // further synchronisation.
    is_parcacigi_ = std::thread([this] { sunucu_dongusu(); });
}

X11Pano::~X11Pano() {
    // The order matters: the hand-over needs the thread to be serving, and the windows and the
    // pipe may go only after the join, when nothing else uses them.
    panoyu_devret();
    dur_ = true;
    uyandir();
    if (is_parcacigi_.joinable()) is_parcacigi_.join();
    XDestroyWindow(sahip_, sahip_pencere_);
    XDestroyWindow(okuyucu_, okuyucu_pencere_);
    for (int fd : uyandirma_)
        if (fd >= 0) ::close(fd);
}

void X11Pano::uyandir() {
    if (uyandirma_[1] >= 0) {
        char c = 1;
        // The result can be ignored: if the pipe is full, unread bytes are already there to wake
        // the thread.
        [[maybe_unused]] auto n = ::write(uyandirma_[1], &c, 1);
    }
}

// What we own would vanish with our window: the clipboard manager, when one
// runs, copies it (SAVE_TARGETS) so a paste after we are gone still works.
void X11Pano::panoyu_devret() {
    std::unique_lock k(kilit_);
    if (!sahip_mi_) return;
    devir_ = Devir::Istendi;
    uyandir();
    // Waiting releases the lock, which the serving thread needs to move the state from Istendi
    // through Bekleniyor to Bitti. The limit keeps a silent manager from blocking destruction.
    kosul_.wait_for(k, devir_siniri, [&] { return devir_ == Devir::Bitti; });
}

// ---- serving side (its own thread) ----

// On the serving thread, which must go on answering the manager's requests
// for our content while it saves.
void X11Pano::devri_baslat() {
    {
        std::lock_guard k(kilit_);
        if (devir_ != Devir::Istendi) return;
        // Leaving Istendi makes sure the request goes out once, although the loop calls this on
        // every pass.
        devir_ = Devir::Bekleniyor;
    }
    // With no manager running nobody would answer, so the hand-over ends at once and the
    // destructor need not sit out its limit.
    if (XGetSelectionOwner(sahip_, yonetici_) == None) {
        std::lock_guard k(kilit_);
        devir_ = Devir::Bitti;
        kosul_.notify_all();
        return;
    }
    // No property: the manager saves every target we offer.
    XConvertSelection(sahip_, yonetici_, save_targets_, None, sahip_pencere_, CurrentTime);
    XFlush(sahip_);
}

Time X11Pano::zaman_damgasi_al() {
    // A zero-length append makes the server send a PropertyNotify that
    // carries the current server time, which ICCCM wants for ownership.
    Atom a = XInternAtom(sahip_, "MOVRA_ZAMAN", False);
    XChangeProperty(sahip_, sahip_pencere_, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent olay;
    // Blocks until the server answers, but takes only property events of our own window; selection
    // requests stay queued for the loop.
    XWindowEvent(sahip_, sahip_pencere_, PropertyChangeMask, &olay);
    return olay.xproperty.time;
}

// Each pass claims newly written content, starts a requested hand-over, empties the event queue
// and then sleeps until the X socket or the pipe has something, or 200 ms have passed.
void X11Pano::sunucu_dongusu() {
    const int x_fd = ConnectionNumber(sahip_);
    while (!dur_) {
        std::optional<Temsiller> yeni;
        {
            std::lock_guard k(kilit_);
            // Swapping under the lock takes the content out exactly once. If two writes arrive
            // before this pass, the later one has replaced the earlier.
            yeni.swap(bekleyen_);
        }
        if (yeni) {
            Time t = zaman_damgasi_al();
            XSetSelectionOwner(sahip_, clipboard_, sahip_pencere_, t);
            // XSetSelectionOwner reports nothing back, and the server ignores a claim with an
            // outdated time, so ownership is confirmed by asking.
            bool tamam = XGetSelectionOwner(sahip_, clipboard_) == sahip_pencere_;
            std::lock_guard k(kilit_);
            if (tamam) temsiller_ = std::move(*yeni);
            sahip_mi_ = tamam;
            sahiplik_sonucu_ = tamam;
            kosul_.notify_all();
        }
        devri_baslat();
        // Xlib may already have read events from the socket into its own queue, where poll cannot
        // see them, so the queue must be empty before sleeping.
        while (XPending(sahip_) > 0) {
            XEvent olay;
            XNextEvent(sahip_, &olay);
            olay_isle(olay);
        }
        XFlush(sahip_);
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {uyandirma_[0], POLLIN, 0}};
        ::poll(fds, uyandirma_[0] >= 0 ? 2 : 1, 200);
        if (fds[1].revents & POLLIN) {
            char tampon[64];
            // Empties the pipe so that several wake-ups cost one pass; a leftover byte would make
            // the next poll return at once.
            while (::read(uyandirma_[0], tampon, sizeof tampon) > 0) {
            }
        }
    }
}

void X11Pano::olay_isle(XEvent& olay) {
    switch (olay.type) {
        case SelectionRequest:
            istek_yanitla(olay.xselectionrequest);
            break;
        case SelectionClear:
            if (olay.xselectionclear.selection == clipboard_) {
                std::lock_guard k(kilit_);
                sahip_mi_ = false;
                temsiller_.clear();
            }
            break;
        case PropertyNotify:
            // A requestor deletes the property when it has consumed a chunk, which is the signal
            // to send the next one.
            if (olay.xproperty.state == PropertyDelete) artimli_devam(olay.xproperty);
            break;
        case SelectionNotify:
            // The manager's answer to SAVE_TARGETS, whatever it says: we
            // have done what we could.
            if (olay.xselection.selection == yonetici_) {
                std::lock_guard k(kilit_);
                devir_ = Devir::Bitti;
                kosul_.notify_all();
            }
            break;
        default:
            break;
    }
}

void X11Pano::istek_yanitla(const XSelectionRequestEvent& istek) {
    XSelectionEvent yanit{};
    yanit.type = SelectionNotify;
    yanit.display = istek.display;
    yanit.requestor = istek.requestor;
    yanit.selection = istek.selection;
    yanit.target = istek.target;
    yanit.time = istek.time;
    // Obsolete clients send no property: the target's name serves instead.
    Atom ozellik = istek.property != None ? istek.property : istek.target;
    // The requestor's window may vanish at any moment: trap its errors.
    x11::HataTuzagi tuzak(sahip_);
    // The data must be in the property before the SelectionNotify goes out, because the requestor
    // reads it on that event. A property of None in the answer means refusal.
    bool tamam =
        istek.selection == clipboard_ && hedefe_yaz(istek.requestor, ozellik, istek.target);
    yanit.property = tamam ? ozellik : None;
    XSendEvent(sahip_, istek.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&yanit));
    if (tuzak.bitir() != 0) {
        // No deletion will arrive from a window that is gone, so its transfers, including one just
        // started, would otherwise stay in the list.
        std::erase_if(aktarimlar_, [&](const auto& a) { return a->pencere == istek.requestor; });
    }
}

bool X11Pano::hedefe_yaz(Window pencere, Atom ozellik, Atom hedef) {
    Temsiller temsiller;
    {
        std::lock_guard k(kilit_);
        if (!sahip_mi_) return false;
        // Copies shared pointers, not the bytes, so the lock is not held during the X round trips
        // below.
        temsiller = temsiller_;
    }
    if (hedef == multiple_) return coklu_yaz(pencere, ozellik);
    if (hedef == targets_) {
        // Content held only as UTF8_STRING is listed as TARGETS, MULTIPLE, UTF8_STRING and STRING,
        // the last being converted on request.
        std::vector<Atom> liste{targets_, multiple_};
        for (const auto& [ad, _] : temsiller)
            liste.push_back(XInternAtom(sahip_, ad.c_str(), False));
        if (temsiller.contains("UTF8_STRING")) liste.push_back(string_);
        XChangeProperty(sahip_, pencere, ozellik, atom_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(liste.data()),
                        static_cast<int>(liste.size()));
        return true;
    }
    std::shared_ptr<const Baytlar> veri;
    char* ad = XGetAtomName(sahip_, hedef);  // the server checked the atom already
    if (ad == nullptr) return false;
    std::string hedef_adi(ad);
    XFree(ad);
    if (auto it = temsiller.find(hedef_adi); it != temsiller.end()) {
        veri = it->second;
    } else if (hedef == string_ && temsiller.contains("UTF8_STRING")) {
        veri = std::make_shared<const Baytlar>(utf8den_latin1e(*temsiller.at("UTF8_STRING")));
    } else {
        return false;
    }
    if (veri->size() <= parca_boyutu_) {
        XChangeProperty(sahip_, pencere, ozellik, hedef, 8, PropModeReplace, veri->data(),
                        static_cast<int>(veri->size()));
        return true;
    }
    // Too large for one request: announce INCR and send chunks each time the
    // requestor deletes the property.
    long boyut = static_cast<long>(veri->size());
    // Selected before the announcement; otherwise the requestor could delete the property before
    // we are told of deletions, and the transfer would never start.
    XSelectInput(sahip_, pencere, PropertyChangeMask);
    XChangeProperty(sahip_, pencere, ozellik, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&boyut), 1);
    aktarimlar_.push_back(std::make_unique<Aktarim>(Aktarim{pencere, ozellik, hedef, veri}));
    return true;
}

// MULTIPLE (what clipboard managers use to save everything at once): the
// property lists (target, property) pairs; each is converted on its own, and
// a pair that failed gets None as its property.
bool X11Pano::coklu_yaz(Window pencere, Atom ozellik) {
    Atom tur = None;
    int bicim = 0;
    unsigned long adet = 0, kalan = 0;
    unsigned char* veri = nullptr;
    if (XGetWindowProperty(sahip_, pencere, ozellik, 0, 1 << 16, False, AnyPropertyType, &tur,
                           &bicim, &adet, &kalan, &veri) != Success)
        return false;
    if (veri == nullptr) return false;
    std::vector<unsigned long> ciftler;
    if (bicim == 32) {
        // Xlib returns format-32 items as longs, whatever their size in memory, so they must not
        // be read as uint32_t.
        const auto* uzun = reinterpret_cast<const unsigned long*>(veri);
        ciftler.assign(uzun, uzun + adet);
    }
    XFree(veri);
    if (ciftler.size() < 2) return false;
    for (std::size_t i = 0; i + 1 < ciftler.size(); i += 2) {
        const Atom hedef = ciftler[i];
        const Atom hedef_ozellik = ciftler[i + 1];
        // Refusing MULTIPLE inside MULTIPLE also bounds the recursion, since hedefe_yaz would call
        // this method again.
        if (hedef == multiple_ || hedef_ozellik == None ||
            !hedefe_yaz(pencere, hedef_ozellik, hedef))
            ciftler[i + 1] = None;
    }
    // Writes the whole list back with the failures marked: if only the second of two targets is
    // unavailable, the first pair stays as it was and the second keeps its target but gets None.
    XChangeProperty(sahip_, pencere, ozellik, atom_pair_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(ciftler.data()),
                    static_cast<int>(ciftler.size()));
    return true;
}

// Advances a transfer by one step per deletion. With chunks of 131070 bytes, 300000 bytes go out
// as 131070, 131070, 37860 and an empty chunk; the deletion of that empty chunk removes the entry.
void X11Pano::artimli_devam(const XPropertyEvent& olay) {
    auto it = std::find_if(aktarimlar_.begin(), aktarimlar_.end(), [&](const auto& a) {
        return a->pencere == olay.window && a->ozellik == olay.atom;
    });
    if (it == aktarimlar_.end()) return;
    Aktarim& a = **it;
    x11::HataTuzagi tuzak(sahip_);
    if (a.bitti) {
        XSelectInput(sahip_, a.pencere, NoEventMask);
        aktarimlar_.erase(it);
        return;
    }
    std::size_t n = std::min(parca_boyutu_, a.veri->size() - a.konum);
    XChangeProperty(sahip_, a.pencere, a.ozellik, a.tur, 8, PropModeReplace,
                    a.veri->data() + a.konum, static_cast<int>(n));
    a.konum += n;
    if (n == 0) a.bitti = true;                     // the empty chunk ends the transfer
    // Erasing destroys what `a` refers to, so this has to stay the last use.
    if (tuzak.bitir() != 0) aktarimlar_.erase(it);  // the requestor went away
}

// ---- caller side ----

bool X11Pano::yaz(std::map<std::string, Baytlar> temsiller) {
    Temsiller paylasilan;
    for (auto& [ad, veri] : temsiller)
        paylasilan.emplace(ad, std::make_shared<const Baytlar>(std::move(veri)));
    std::unique_lock k(kilit_);
    bekleyen_ = std::move(paylasilan);
    // Cleared under the same lock that queues the content, so the verdict on an earlier write
    // cannot be taken for this one.
    sahiplik_sonucu_.reset();
    uyandir();
    bool cevap =
        kosul_.wait_for(k, okuma_zaman_asimi, [&] { return sahiplik_sonucu_.has_value(); });
    return cevap && *sahiplik_sonucu_;
}

// Returns a copy made under the lock, as the serving thread may replace or clear the content at
// any time.
std::optional<Baytlar> X11Pano::yerel_oku(const std::string& tur) {
    std::lock_guard k(kilit_);
    if (auto it = temsiller_.find(tur); it != temsiller_.end()) return *it->second;
    if (tur == "STRING" && temsiller_.contains("UTF8_STRING"))
        return utf8den_latin1e(*temsiller_.at("UTF8_STRING"));
    return std::nullopt;
}

// Every loop that drains the reading connection passes its events through here; one that did not
// would lose owner changes.
void X11Pano::fixes_isle(const XEvent& olay) {
    if (fixes_olay_tabani_ >= 0 && olay.type == fixes_olay_tabani_ + XFixesSelectionNotify)
        ++sahip_sayaci_;
}

// The number has meaning only in comparison with an earlier one: a difference says that the
// clipboard changed hands, and our own claims count too.
std::optional<uint64_t> X11Pano::sahip_degisimi() {
    if (fixes_olay_tabani_ < 0) return std::nullopt;
    // After the round trip every change the server made before it is queued.
    XSync(okuyucu_, False);
    XEvent olay;
    // Events other than owner changes are dropped, so this must not run while another thread waits
    // in oku on the same connection.
    while (XPending(okuyucu_) > 0) {
        XNextEvent(okuyucu_, &olay);
        fixes_isle(olay);
    }
    return sahip_sayaci_;
}

// Waits for an event that satisfies `kosul` and leaves it in `olay`; events before it are
// discarded. The deadline is fixed at the start, so unrelated traffic cannot prolong the wait.
template <class Kosul>
bool X11Pano::olay_bekle(Kosul kosul, XEvent& olay) {
    auto son = Saat::now() + okuma_zaman_asimi;
    const int fd = ConnectionNumber(okuyucu_);
    while (true) {
        while (XPending(okuyucu_) > 0) {
            XNextEvent(okuyucu_, &olay);
            fixes_isle(olay);
            if (kosul(olay)) return true;
        }
        // Rounds down, so less than a millisecond left counts as expired instead of spinning on
        // zero-length polls.
        auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
        if (kalan.count() <= 0) {
            zaman_asimi_ = true;
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(kalan.count()));
    }
}

// Reads the whole property in pieces and then deletes it. A missing property gives nullopt, while
// an existing but empty one gives an empty vector; oku relies on that difference to find the end
// of an INCR transfer.
std::optional<Baytlar> X11Pano::ozellik_al(Atom& tur, int& bicim) {
    Baytlar sonuc;
    long konum = 0;
    while (true) {
        unsigned long adet = 0, kalan = 0;
        unsigned char* veri = nullptr;
        if (XGetWindowProperty(okuyucu_, okuyucu_pencere_, okuma_ozelligi_, konum, 1 << 20, False,
                               AnyPropertyType, &tur, &bicim, &adet, &kalan, &veri) != Success)
            return std::nullopt;
        if (tur == None) {
            if (veri) XFree(veri);
            return std::nullopt;
        }
        // Format-32 items occupy a whole long each in Xlib's buffer, which is the layout uzunlar
        // expects.
        std::size_t birim = bicim == 32 ? sizeof(long) : static_cast<std::size_t>(bicim) / 8;
        sonuc.insert(sonuc.end(), veri, veri + adet * birim);
        XFree(veri);
        if (kalan == 0) break;
        // Offsets count 32-bit units of the property, not bytes in memory: 4194304 items of format
        // 8 advance it by 1048576.
        konum += static_cast<long>(adet * static_cast<unsigned long>(bicim) / 32);
    }
    // Only after the last piece: during an INCR transfer the deletion tells the owner to overwrite
    // the property with the next chunk.
    XDeleteProperty(okuyucu_, okuyucu_pencere_, okuma_ozelligi_);
    XFlush(okuyucu_);
    return sonuc;
}

std::optional<Baytlar> X11Pano::oku(const std::string& tur) {
    Atom clipboard = XInternAtom(okuyucu_, "CLIPBOARD", False);
    Window sahip = XGetSelectionOwner(okuyucu_, clipboard);
    if (sahip == None) return std::nullopt;
    // Window ids are unique across the server, so an id from the other connection can be compared
    // here.
    if (sahip == sahip_pencere_) return yerel_oku(tur);

    // Forget events of an earlier, abandoned read.
    XSync(okuyucu_, False);
    XEvent olay;
    while (XPending(okuyucu_) > 0) {
        XNextEvent(okuyucu_, &olay);
        fixes_isle(olay);
    }
    // Removes what an abandoned read may have left, so old data is not taken for the new answer.
    XDeleteProperty(okuyucu_, okuyucu_pencere_, okuma_ozelligi_);

    Atom hedef = XInternAtom(okuyucu_, tur.c_str(), False);
    XConvertSelection(okuyucu_, clipboard, hedef, okuma_ozelligi_, okuyucu_pencere_, CurrentTime);
    XFlush(okuyucu_);
    bool geldi = olay_bekle(
        [&](const XEvent& o) {
            return o.type == SelectionNotify && o.xselection.requestor == okuyucu_pencere_;
        },
        olay);
    // A property of None means that the owner cannot supply this type; unlike silence, it does not
    // set zaman_asimi_.
    if (!geldi || olay.xselection.property == None) return std::nullopt;

    Atom gelen_tur = None;
    int bicim = 0;
    auto veri = ozellik_al(gelen_tur, bicim);
    if (!veri) return std::nullopt;
    if (gelen_tur != XInternAtom(okuyucu_, "INCR", False)) {
        if (gelen_tur == XA_STRING && tur == "STRING") return latin1den_utf8e(*veri);
        return veri;
    }
    // INCR: the owner writes chunks each time we delete the property; an
    // empty chunk ends the transfer.
    Baytlar hepsi;
    // Reading the INCR announcement through ozellik_al already deleted it, which asked for the
    // first chunk. Each wait below has its own time limit, so a long transfer may take longer than
    // one limit in total.
    while (true) {
        bool yeni = olay_bekle(
            [&](const XEvent& o) {
                return o.type == PropertyNotify && o.xproperty.window == okuyucu_pencere_ &&
                       o.xproperty.atom == okuma_ozelligi_ && o.xproperty.state == PropertyNewValue;
            },
            olay);
        if (!yeni) return std::nullopt;
        auto parca = ozellik_al(gelen_tur, bicim);
        if (!parca) return std::nullopt;
        if (parca->empty()) break;
        hepsi.insert(hepsi.end(), parca->begin(), parca->end());
    }
    return hepsi;
}

std::vector<std::string> X11Pano::turler() {
    return turleri_dene().value_or(std::vector<std::string>{});
}

// Returns nullopt only when the owner failed to answer in time; no owner, or a refusal, gives an
// empty list. turler merges these cases.
std::optional<std::vector<std::string>> X11Pano::turleri_dene() {
    Atom clipboard = XInternAtom(okuyucu_, "CLIPBOARD", False);
    Window sahip = XGetSelectionOwner(okuyucu_, clipboard);
    std::vector<std::string> sonuc;
    if (sahip == None) return sonuc;
    if (sahip == sahip_pencere_) {
        std::lock_guard k(kilit_);
        for (const auto& [ad, _] : temsiller_) sonuc.push_back(ad);
        return sonuc;
    }
    // The flag is cleared to learn whether this read timed out, then combined with its former
    // value, so an earlier time-out stays recorded even if this read succeeds.
    const bool onceki = std::exchange(zaman_asimi_, false);
    auto veri = oku("TARGETS");
    const bool asti = zaman_asimi_;
    zaman_asimi_ = onceki || asti;
    if (!veri && asti) return std::nullopt;
    if (!veri) return sonuc;
    x11::HataTuzagi tuzak(okuyucu_);  // a broken owner may list atoms that do not exist
    for (unsigned long a : uzunlar(*veri)) {
        char* ad = XGetAtomName(okuyucu_, static_cast<Atom>(a));
        // An atom the server does not know yields null and is skipped; the remaining names are
        // still returned.
        if (ad != nullptr) {
            sonuc.emplace_back(ad);
            XFree(ad);
        }
    }
    return sonuc;
}

}  // namespace platform
