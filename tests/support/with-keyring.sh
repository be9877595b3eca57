#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session, and in it a GNOME
# Keyring daemon whose login keyring lives in a scratch home and is unlocked with a password on
# its standard input. The user's own session bus and keyring are never touched.
#   tests/support/with-keyring.sh COMMAND [ARGUMENT...]
# Inside, secret-tool works as usual, and QUENVARO_TEST_KEYRING=1 tells the command that a
# keyring answers.
set -euo pipefail

if [ -z "${QUENVARO_KEYRING_SESSION:-}" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 0700 "$scratch/runtime"
  status=0
  QUENVARO_KEYRING_SESSION=1 HOME="$scratch" XDG_DATA_HOME="$scratch/data" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# In the foreground, so that its process is this script's child and is ended by its own id.
printed=$(mktemp)
printf '%s' quenvaro-test-keyring |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$printed" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; rm -f "$printed"' EXIT

# Ready once it owns the Secret Service's name on the bus; asked before that, the bus would
# start a second daemon with a keyring that nobody unlocked.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
for _ in $(seq 100); do
  owned && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if ! owned; then
  echo "the keyring daemon did not start:" >&2
  cat "$printed" >&2
  exit 1
fi
# Whatever it tells its clients to use (GNOME_KEYRING_CONTROL, in some versions).
while IFS= read -r line; do
  case "$line" in
    [A-Z_]*=*) export "${line?}" ;;
  esac
done <"$printed"

export QUENVARO_TEST_KEYRING=1
"$@"
