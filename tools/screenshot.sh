#!/usr/bin/env bash
# Retakes the README's screenshots: a 高级去重 run against the local stand-in service, on a
# virtual X server set up as a desktop sets its scaling (the server's dpi and Xft.dpi).
#   tools/screenshot.sh        100 % (96 dpi), docs/screenshot.png
#   tools/screenshot.sh 144    150 %, docs/screenshot-150.png
# Needs a build in build/ (bash tools/launch.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
dpi=${1:-96}
percent=$((dpi * 100 / 96))
if [ -z "${QUENVARO_SCREENSHOT_INNER:-}" ]; then
  # The screen is just the window at this scale; -noreset keeps Xft.dpi, set below by a client
  # that disconnects at once.
  screen="$(((775 * dpi + 95) / 96))x$(((566 * dpi + 95) / 96))x24"
  QUENVARO_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 $screen -dpi $dpi -noreset" "$0" "$dpi"
fi
echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
output=docs/screenshot.png
[ "$percent" -eq 100 ] || output=docs/screenshot-$percent.png
# The form's places, at this scale.
at() { echo "$(($1 * dpi / 96)) $(($2 * dpi / 96))"; }

export QUENVARO_SETTINGS=/nonexistent QUENVARO_QPS=1000 QT_XCB_GL_INTEGRATION=none
# The stand-in is on this machine, not behind the user's proxy.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export QUENVARO_APPID=20261218000000001
QUENVARO_SECRET=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
export QUENVARO_SECRET QUENVARO_STANDIN_SECRET=$QUENVARO_SECRET
standin_out=$(mktemp)
build/tools/standin/quenvaro-standin --port 0 --appid "$QUENVARO_APPID" >"$standin_out" &
standin_pid=$!
trap 'kill $standin_pid ${program_pid:-} 2>/dev/null || true; rm -f "$standin_out"' EXIT
for _ in $(seq 100); do grep -q '^listening on ' "$standin_out" && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$standin_out")
export QUENVARO_BASE_URL=$url/api/trans/vip/translate QUENVARO_VERSION_URL=$url/quenvaro/version.json

build/quenvaro &
program_pid=$!
window=$(timeout 20 xdotool search --sync --name "QuenvaroBy TirelmoMarnestil" | head -1)
sleep 1
printf '今天天气很好，我们一起去公园散步吧。\n春天来了，花都开了。' | xclip -selection clipboard
xdotool mousemove --window "$window" $(at 150 200) click 1 sleep 0.3 key --window "$window" ctrl+v
xdotool mousemove --window "$window" $(at 700 53) click 1 sleep 0.3
xdotool mousemove --window "$window" $(at 360 203) click 1 sleep 2
import -window root "$output"
echo "wrote $output"
