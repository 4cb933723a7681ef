#!/usr/bin/env bash
# Runs baglan_olcum (glass to glass, connect to first picture, peak memory)
# for our tile and H.264 modes beside TigerVNC in the same run, first on the
# machine as it is and then with a background load of one busy loop per
# processor started here. TigerVNC (the scraping server and the viewer) is
# a yardstick only: installed here with apt-get when missing, never a
# dependency of the program.
#   baglan_olcum.sh BAGLAN_OLCUM [FILTRE]
set -euo pipefail

arac="${1:?baglan_olcum yolu gerekli}"
filtre="${2:-.}"

if ! command -v X0tigervnc >/dev/null || ! command -v xtigervncviewer >/dev/null; then
  apt-get install -y --no-install-recommends tigervnc-scraping-server tigervnc-viewer >&2
fi

yukler=()
yuk_bitir() {
  for p in "${yukler[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${yukler[@]}"; do wait "$p" 2>/dev/null || true; done
  yukler=()
}
trap yuk_bitir EXIT

calistir() {
  echo "# $1, yük başta: $(uptime)"
  "$arac" --benchmark_filter="$filtre" 2>&1 | grep -E '^BM_' || true
  echo "# $1, yük sonda: $(uptime)"
}

calistir "ek yük yok"
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  yukler+=("$!")
done
calistir "$(nproc) meşgul döngü"
yuk_bitir
