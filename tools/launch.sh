#!/usr/bin/env bash
# Sets up, builds and starts Quenvaro.
# Without QUENVARO_APPID and QUENVARO_SECRET the program talks to the local stand-in service,
# so a whole run works offline; with them it uses the real translation service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quenvaro quenvaro-standin

standin_log=$(mktemp)
standin_pid=""
cleanup() {
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  rm -f "$standin_log"
}
trap cleanup EXIT

start_standin() {
  build/tools/standin/quenvaro-standin --port 0 "$@" >"$standin_log" &
  standin_pid=$!
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$standin_log"; then
      standin_url=$(sed -n 's/^listening on //p' "$standin_log")
      return
    fi
    sleep 0.05
  done
  echo "the local stand-in service did not start" >&2
  exit 1
}

if [ -z "${QUENVARO_APPID:-}" ] || [ -z "${QUENVARO_SECRET:-}" ]; then
  echo "QUENVARO_APPID/QUENVARO_SECRET not set: using the local stand-in translation service."
  export QUENVARO_APPID=20261218000000001
  QUENVARO_SECRET=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
  export QUENVARO_SECRET
  export QUENVARO_STANDIN_SECRET=$QUENVARO_SECRET
  start_standin --appid "$QUENVARO_APPID"
  export QUENVARO_BASE_URL="$standin_url/api/trans/vip/translate"
  export QUENVARO_QPS="${QUENVARO_QPS:-1000}"
elif [ -z "${QUENVARO_VERSION_URL:-}" ]; then
  start_standin
fi
# The version document comes from the stand-in too unless an update server is configured.
export QUENVARO_VERSION_URL="${QUENVARO_VERSION_URL:-$standin_url/quenvaro/version.json}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual X server (xvfb-run)."
  xvfb-run -a build/quenvaro "$@"
else
  build/quenvaro "$@"
fi
