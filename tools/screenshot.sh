#!/usr/bin/env bash
# Retakes docs/screenshot.png: a 高级去重 run against the local stand-in service, on a virtual
# X server. Needs a build in build/ (bash tools/launch.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QUENVARO_SCREENSHOT_INNER:-}" ]; then
  QUENVARO_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 775x566x24" "$0"
fi

export QUENVARO_SETTINGS=/nonexistent QUENVARO_QPS=1000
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
window=$(xdotool search --sync --name "QuenvaroBy TirelmoMarnestil" | head -1)
sleep 1
printf '今天天气很好，我们一起去公园散步吧。\n春天来了，花都开了。' | xclip -selection clipboard
xdotool mousemove --window "$window" 150 200 click 1 sleep 0.3 key --window "$window" ctrl+v
xdotool mousemove --window "$window" 700 53 click 1 sleep 0.3
xdotool mousemove --window "$window" 360 203 click 1 sleep 2
import -window root docs/screenshot.png
