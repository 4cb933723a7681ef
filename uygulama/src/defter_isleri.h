// Address-book jobs: every change of the window's address book, and its
// first load, is one job that runs on a worker thread with the store to
// itself, so the frame loop never waits for the disk or the keychain. Each
// job is a plain function of the `Istemci` (testable without threads); the
// runner adds the thread, the lock and the hand-over of the one answer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "defter.h"
#include "defter_csv.h"

namespace movra_connect::defter {

// A job's one answer: the new view, or the text to show.
using IsSonucu = std::variant<Defter, std::string>;

// A job: runs with exclusive access to the store and returns the view to
// show; failures are thrown as cekirdek::Hata. It owns the data it was made
// with.
using Is = std::function<Defter(Istemci&)>;

// Runs a job and turns a failure into its text.
IsSonucu is_calistir(Istemci& istemci, const Is& is);

// Reads the file afresh into `depo` and returns the view; the common end of
// every job that wrote. A failed read leaves `depo` as it was.
Defter yeniden_yukle(Istemci& istemci);

// The jobs. Each that changes the store writes it and reloads; a failed
// write leaves the change in memory for the next successful write.
Is yukleme_isi();
Is kayit_silme_isi(std::string id);
Is sube_silme_isi(std::string id);
// Puts the password on the first own-kind record (in view order) whose
// address is the target (trimmed, ASCII case ignored, or the same computer
// number), or on a new own-kind record named after `ad` (else the target).
Is sifre_kaydetme_isi(std::string hedef, std::string ad, std::string sifre);
Is kayit_kaydetme_isi(std::optional<std::string> id, std::optional<std::string> grup,
                      KayitIcerik icerik);
Is csv_isi(std::vector<CsvSatiri> satirlar);
// Renames the live group `id`, or adds a group; "Şube adı boş olamaz" for a
// blank name, with nothing written.
Is sube_isi(std::string ad, std::optional<std::string> id);
Is etiket_listesi_isi(std::vector<Etiket> etiketler);

// The window's store, shared with its job threads behind one mutex.
struct OrtakIstemci {
    std::mutex kilit;
    Istemci istemci;
};

// Where a job's answer goes: the window sends it on its message channel and
// asks for a repaint; the call must not throw (a closed channel is ignored).
using Teslim = std::function<void(IsSonucu)>;

// Starts the job on its own detached thread, which owns copies of the store
// pointer and the sink: it takes the store's mutex, runs the job, hands the
// answer to `teslim` and only then releases the mutex, so answers arrive in
// the order the jobs took the lock. Without a store (null) the job is
// dropped, nothing is delivered, and the call returns false.
bool defter_isi(const std::shared_ptr<OrtakIstemci>& istemci, Is is, Teslim teslim);

inline constexpr std::string_view bos_sube_metni = "Şube adı boş olamaz";

}  // namespace movra_connect::defter
