#!/usr/bin/env bash
# Retakes the README's screenshots: a 高级去重 run against the local stand-in service, on a
# virtual X server set up as a desktop sets its scaling (the server's dpi and Xft.dpi).
#   tools/screenshot.sh        100 % (96 dpi), docs/screenshot.png
#   tools/screenshot.sh 144    150 %, docs/screenshot-150.png
#   tools/screenshot.sh maximized   the window filling a 1600 x 900 screen with a long article,
#                              docs/screenshot-maximized.png
#   tools/screenshot.sh stopping    a run under way (its 停止 button, the previous result greyed)
#                              and the same run just stopped, docs/screenshot-running.png and
#                              docs/screenshot-stopped.png
# Needs a build in build/ (bash tools/launch.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-96}
dpi=$mode
case "$mode" in maximized | stopping) dpi=96 ;; esac
percent=$((dpi * 100 / 96))
if [ -z "${QUENVARO_SCREENSHOT_INNER:-}" ]; then
  # The screen is just the window at this scale; -noreset keeps Xft.dpi, set below by a client
  # that disconnects at once.
  screen="$(((775 * dpi + 95) / 96))x$(((566 * dpi + 95) / 96))x24"
  [ "$mode" = maximized ] && screen=1600x900x24
  QUENVARO_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 $screen -dpi $dpi -noreset" "$0" "$mode"
fi
echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
output=docs/screenshot.png
[ "$percent" -eq 100 ] || output=docs/screenshot-$percent.png
# The form's places, at this scale.
at() { echo "$(($1 * dpi / 96)) $(($2 * dpi / 96))"; }

export QUENVARO_SETTINGS=/proc/nonexistent/quenvaro.ini QUENVARO_QPS=1000 QT_XCB_GL_INTEGRATION=none
# A database of its own: the picture shows one run's counts, and the user's store, month and
# history are neither read nor changed.
data=$(mktemp -d)
export QUENVARO_DATA=$data
# The stand-in is on this machine, not behind the user's proxy.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export QUENVARO_APPID=20261218000000001
QUENVARO_SECRET=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
export QUENVARO_SECRET QUENVARO_STANDIN_SECRET=$QUENVARO_SECRET
standin_out=$(mktemp)
standin_options=()
# Each answer held back, so that the run is still going when it is photographed and stopped.
[ "$mode" = stopping ] && standin_options=(--delay-ms 1500)
build/tools/standin/quenvaro-standin --port 0 --appid "$QUENVARO_APPID" "${standin_options[@]}" >"$standin_out" &
standin_pid=$!
trap 'kill $standin_pid ${program_pid:-} 2>/dev/null || true; rm -rf "$standin_out" "$data"' EXIT
for _ in $(seq 100); do grep -q '^listening on ' "$standin_out" && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$standin_out")
export QUENVARO_BASE_URL=$url/api/trans/vip/translate QUENVARO_VERSION_URL=$url/quenvaro/version.json

build/quenvaro &
program_pid=$!
window=$(timeout 20 xdotool search --sync --name "QuenvaroBy TirelmoMarnestil" | head -1)
sleep 1
article='今天天气很好，我们一起去公园散步吧。\n春天来了，花都开了。'
if [ "$mode" = maximized ]; then
  paragraph='城市的清晨总是从一杯热茶开始。街道两旁的梧桐树刚刚抽出新芽，骑车上班的人们穿过薄雾，'
  paragraph+='早点铺子里升起白色的蒸汽。老人们在公园里打太极拳，孩子们背着书包走向学校。'
  paragraph+='这样平常的景象，每天都在重复，却总让人感到安心。'
  article=''
  for _ in $(seq 12); do article+="$paragraph\n\n"; done
fi
printf "$article" | xclip -selection clipboard
xdotool mousemove --window "$window" $(at 150 200) click 1 sleep 0.3 key --window "$window" ctrl+v
xdotool mousemove --window "$window" $(at 700 53) click 1 sleep 0.3
if [ "$mode" = maximized ]; then
  # No window manager runs here to maximize it; the window is sized to the whole screen, and
  # the run started with Ctrl+Enter, as the button has moved.
  xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1600 900
  sleep 0.5
  xdotool key --window "$window" ctrl+Return sleep 3
  import -window root docs/screenshot-maximized.png
  echo "wrote docs/screenshot-maximized.png"
  exit 0
fi
if [ "$mode" = stopping ]; then
  # A first run leaves a result, which the second run shows greyed while it goes.
  xdotool mousemove --window "$window" $(at 60 43) click 1 sleep 0.3
  xdotool mousemove --window "$window" $(at 360 203) click 1 sleep 6
  xdotool mousemove --window "$window" $(at 700 53) click 1 sleep 0.3
  xdotool mousemove --window "$window" $(at 360 203) click 1 sleep 4
  import -window root docs/screenshot-running.png
  echo "wrote docs/screenshot-running.png"
  xdotool mousemove --window "$window" $(at 360 203) click 1 sleep 1
  import -window root docs/screenshot-stopped.png
  echo "wrote docs/screenshot-stopped.png"
  exit 0
fi
xdotool mousemove --window "$window" $(at 360 203) click 1 sleep 2
import -window root "$output"
echo "wrote $output"
