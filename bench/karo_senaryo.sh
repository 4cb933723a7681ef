#!/usr/bin/env bash
# Drives real programs on $DISPLAY for one recording of karo-kayit:
#   karo_senaryo.sh yazma|kaydirma|surukleme|foto|bosta
# Sets the scene, prints "hazir" on a line of its own, then acts until the
# recorder, which captures from that moment on, stops it.
set -euo pipefail

senaryo="${1:?senaryo adı gerekli}"
fotolar=/usr/share/backgrounds/mate/nature
metin=/usr/share/common-licenses/GPL-3
baslik="karo-terminal-$$"

duvar() {
  feh --no-fehbg --bg-fill "$fotolar/$1"
}

# terminal GEOMETRY COMMAND...: an xterm with an antialiased font running
# COMMAND; waits until its window is on the screen and focuses it.
terminal() {
  local geometri="$1"
  shift
  xterm -fa 'DejaVu Sans Mono' -fs 11 -bg '#1e1e1e' -fg '#d4d4d4' -cr '#d4d4d4' -bc \
    -geometry "$geometri" -title "$baslik" -xrm 'XTerm*allowTitleOps: false' \
    -e "$@" &
  pencere="$(xdotool search --sync --onlyvisible --name "$baslik" | head -n 1)"
  xdotool windowfocus --sync "$pencere"
}

kabuk=(env PS1='$ ' TERM=xterm bash --norc --noprofile)

case "$senaryo" in
  yazma)
    duvar Dune.jpg
    terminal 100x32+240+120 "${kabuk[@]}"
    xdotool type --delay 20 'cat > /dev/null'
    xdotool key Return
    sleep 1
    echo hazir
    while true; do
      xdotool type --delay 90 'The tile stream sends only what changed on the screen. '
      xdotool key Return
    done
    ;;
  kaydirma)
    duvar Dune.jpg
    terminal 210x58+0+0 less -R "$metin"
    sleep 1
    echo hazir
    while true; do
      for _ in $(seq 40); do xdotool key Down; sleep 0.05; done
      xdotool key space
      sleep 0.3
    done
    ;;
  surukleme)
    duvar Garden.jpg
    terminal 90x30+100+100 less -R "$metin"
    sleep 1
    echo hazir
    x=100
    y=100
    dx=13
    dy=7
    while true; do
      x=$((x + dx))
      y=$((y + dy))
      if [ "$x" -lt 0 ] || [ "$x" -gt 1100 ]; then dx=$((-dx)); fi
      if [ "$y" -lt 0 ] || [ "$y" -gt 500 ]; then dy=$((-dy)); fi
      xdotool windowmove "$pencere" "$x" "$y"
      sleep 0.033
    done
    ;;
  foto)
    duvar LadyBird.jpg
    sleep 1
    echo hazir
    sleep 1.5
    duvar YellowFlower.jpg
    sleep infinity
    ;;
  bosta)
    duvar Garden.jpg
    terminal 100x32+240+120 "${kabuk[@]}"
    sleep 1
    echo hazir
    sleep infinity
    ;;
  *)
    echo "bilinmeyen senaryo: $senaryo" >&2
    exit 2
    ;;
esac
