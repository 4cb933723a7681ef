// The one-time move from the predecessor product: the files of its data
// folder (sistem::onceki_klasor, "Quorvel" beside our "Movra") copied into
// ours, never over a file we already have. Start-up runs it before any
// command uses the data folder. The predecessor's data key is taken over by
// the data key's own lookup (sistem::mac_anahtar), not here.
#pragma once

namespace movra_connect::gecis {

// The one-time copy of the predecessor's files into the data folder; writes
// the marker "quorvel-gecisi" so that it runs once per data folder. Never
// overwrites a file of the data folder. Prints "Quorvel'ten alındı: …" on
// standard error when it copied anything.
void calistir();

}  // namespace movra_connect::gecis
