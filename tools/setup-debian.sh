#!/usr/bin/env bash
# Installs what Quenvaro needs on Debian 12, as one of three sets:
#   bash tools/setup-debian.sh run      building and running the program (tools/launch.sh)
#   bash tools/setup-debian.sh test     that and everything the tests, the sanitizer build, fuzzing
#                                       and the benchmarks need (tools/test.sh; the default)
#   bash tools/setup-debian.sh package  building the program and its Debian package
#                                       (tools/package.sh)
set -euo pipefail
set_name=${1:-test}

# Building the program and the local stand-in service, the keyring library and libsecret, which it
# loads to reach the Secret Service, QuaZip for Word documents, showing the window's Chinese
# text, and the system's certificate store for https addresses (a minimal system has none); the
# toolkit's own texts in Chinese (context menus, standard buttons, file dialogs). Qt's SQLite
# driver is a plugin of its own package, which the database of kept answers and history is
# opened through. The X library reads the screen's density before the toolkit opens the display.
run_packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libx11-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  qtkeychain-qt5-dev libqt5keychain1 libsecret-1-0
  libquazip1-qt5-dev
  fonts-noto-cjk ca-certificates
  qttranslations5-l10n
)
# Compilers and runtimes for the sanitizers and fuzzing, the formatter, Google Benchmark, and the
# virtual X server with the tools that drive and photograph its windows and set its resources
# (xrdb), openssl for the certificates of the TLS tests, the checkers of the installed desktop
# entry, metainfo and manual page, and a private D-Bus session (dbus-run-session) with a GNOME
# Keyring daemon and secret-tool for the keyring tests; nghttpx, an HTTP/2 server over TLS
# in front of the stand-in, for the test of requests sharing one connection.
test_packages=(
  clang clang-format libclang-rt-14-dev
  libbenchmark-dev
  xvfb xauth x11-utils x11-xserver-utils xdotool xclip imagemagick
  openssl
  desktop-file-utils appstream man-db
  dbus dbus-daemon dbus-bin gnome-keyring libsecret-tools
  nghttp2-proxy
)
# Debian's build flags, dpkg-shlibdeps for the dependencies, and lintian.
package_packages=(dpkg-dev file lintian)

case "$set_name" in
  run)
    packages=("${run_packages[@]}")
    # Without a display the program runs on a virtual X server.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then packages+=(xvfb xauth); fi
    ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
