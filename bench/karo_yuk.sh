#!/usr/bin/env bash
# Times karo-tekrar on karo-kayit recordings with one worker and with the
# default workers, side by side in the same run, without and with a
# background load of one busy loop per processor started here.
#   karo_yuk.sh KARO_TEKRAR KAYIT_KLASORU [TEKRAR [ONCEKI_KARO_TEKRAR]]
# KAYIT_KLASORU holds the recordings as karo-kayit wrote them: yazma,
# kaydirma, surukleme, foto (1920x1080), yazma1440 (2560x1440), yazma4k
# (3840x2160); missing ones are skipped. Each line gives the median over
# TEKRAR runs (default 3) of the per-frame median and p90 planning time
# (ms), with the machine's load average taken at the end of the runs.
# ONCEKI_KARO_TEKRAR, a build of another revision, is timed alike in the same
# runs (its columns follow).
set -euo pipefail

arac="${1:?karo-tekrar yolu gerekli}"
kayit="${2:?kayıt klasörü gerekli}"
tekrar="${3:-3}"
onceki="${4:-}"

yukler=()
yuk_bitir() {
  for p in "${yukler[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${yukler[@]}"; do wait "$p" 2>/dev/null || true; done
  yukler=()
}
trap yuk_bitir EXIT

# medyan SAYI...: the median of the numbers.
medyan() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# olc KLASOR W H IS_PARCACIGI [SECENEK...]: "medyan_ms p90_ms" of one
# configuration, each the median over the runs.
olc() {
  local arac="$1" klasor="$2" w="$3" h="$4" t="$5"
  shift 5
  local medyanlar=() p90lar=() satir
  for _ in $(seq "$tekrar"); do
    satir="$("$arac" "$klasor" --genislik "$w" --yukseklik "$h" --is-parcacigi "$t" "$@" |
      awk -F'\t' '$1 == "toplam" {print $7, $8}')"
    medyanlar+=("${satir% *}")
    p90lar+=("${satir#* }")
  done
  echo "$(medyan "${medyanlar[@]}") $(medyan "${p90lar[@]}")"
}

varsayilan="$(nproc)"
[ "$varsayilan" -gt 4 ] && varsayilan=4

calistir() {
  local yuk="$1"
  printf '# yuk\tdizi\talan\t1_medyan\t1_p90\t%s_medyan\t%s_p90\toran_medyan' \
    "$varsayilan" "$varsayilan"
  [ -n "$onceki" ] && printf '\tonceki_1_medyan\tonceki_%s_medyan' "$varsayilan"
  printf '\n'
  for girdi in yazma:1920:1080 kaydirma:1920:1080 surukleme:1920:1080 foto:1920:1080 \
    yazma1440:2560:1440 yazma4k:3840:2160; do
    IFS=: read -r ad w h <<<"$girdi"
    [ -d "$kayit/$ad" ] || continue
    for alan in "" --alan; do
      read -r m1 p1 <<<"$(olc "$arac" "$kayit/$ad" "$w" "$h" 1 $alan)"
      read -r mv pv <<<"$(olc "$arac" "$kayit/$ad" "$w" "$h" "$varsayilan" $alan)"
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$yuk" "$ad" "${alan:-yok}" "$m1" "$p1" "$mv" \
        "$pv" "$(awk -v a="$mv" -v b="$m1" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
      if [ -n "$onceki" ]; then
        read -r o1 _ <<<"$(olc "$onceki" "$kayit/$ad" "$w" "$h" 1 $alan)"
        read -r ov _ <<<"$(olc "$onceki" "$kayit/$ad" "$w" "$h" "$varsayilan" $alan)"
        printf '\t%s\t%s' "$o1" "$ov"
      fi
      printf '\n'
    done
  done
  echo "# uptime: $(uptime)"
}

calistir yuksuz
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  yukler+=("$!")
done
sleep 1
calistir "yuk+$(nproc)"
