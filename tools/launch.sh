#!/usr/bin/env bash
# Sets up, builds and starts Quenvaro:
#   bash tools/launch.sh [ARGS...]          the window program
#   bash tools/launch.sh --cli [ARGS...]    quenvaro-cli, with ARGS, in the current folder
# Both programs are built, into build/quenvaro and build/cli/quenvaro-cli.
# When no app ID and secret are configured (neither in the environment nor in the settings
# file), the program talks to the local stand-in service, so a whole run works offline;
# otherwise it uses the configured translation service. The version document comes from the
# stand-in unless an update server is configured.
set -euo pipefail
program=quenvaro
if [ "${1:-}" = --cli ]; then
  program=cli/quenvaro-cli
  shift
fi
caller=$PWD
cd "$(dirname "$0")/.."
repository=$PWD
# What the setup and the build print goes to standard error: standard output is the
# program's own, which quenvaro-cli writes a rewritten standard input to.
exec 3>&1 1>&2
bash tools/setup-debian.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quenvaro quenvaro-cli quenvaro-standin \
  quenvaro-settings-probe

standin_log=$(mktemp)
standin_pid=""
standin_url=""
cleanup() {
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  rm -f "$standin_log"
}
trap cleanup EXIT

start_standin() {
  # The stand-in is on this machine: a proxy that the user's environment names must not be asked.
  export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"
  export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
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

# What the program will be configured with, read by its own rules.
probed=$(build/quenvaro-settings-probe)
declare -A configured
while IFS= read -r line; do
  configured[${line%%=*}]=${line#*=}
done <<<"$probed"

if [ "${configured[credentials]}" != configured ]; then
  echo "No app ID and secret configured (QUENVARO_APPID and QUENVARO_SECRET, the account dialog,"
  echo "or appid and appseceret in ${configured[settings_file]}): using the local stand-in service."
  # Tells the program that these are the stand-in's, not the user's: the account dialog says so.
  export QUENVARO_LOCAL_STANDIN=1
  export QUENVARO_APPID=20261218000000001
  QUENVARO_SECRET=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
  export QUENVARO_SECRET
  export QUENVARO_STANDIN_SECRET=$QUENVARO_SECRET
  start_standin --appid "$QUENVARO_APPID"
  export QUENVARO_BASE_URL="$standin_url/api/trans/vip/translate"
  export QUENVARO_QPS="${QUENVARO_QPS:-1000}"
  echo "Translation service: the local stand-in at $QUENVARO_BASE_URL"
  echo "  (its translations are tagged with the target language, e.g. [de] 你好)"
else
  echo "Translation service: ${configured[base_url]} (with the configured app ID and secret)"
fi

if [ "${configured[version_url_configured]}" != yes ]; then
  [ -n "$standin_pid" ] || start_standin
  export QUENVARO_VERSION_URL="$standin_url/quenvaro/version.json"
  echo "Version check: the local stand-in at $QUENVARO_VERSION_URL"
else
  echo "Version check: ${configured[version_url]}"
fi

if [ "$program" != quenvaro ]; then
  # The file names are the caller's, relative to the folder the command was given in.
  cd "$caller"
  "$repository/build/$program" "$@" 1>&3
  exit
fi
echo "quenvaro-cli is in build/cli/quenvaro-cli; bash tools/launch.sh --cli ARGS runs it with"
echo "  the same service, from the current folder."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual X server (xvfb-run)."
  xvfb-run -a build/quenvaro "$@" 1>&3
else
  build/quenvaro "$@" 1>&3
fi
