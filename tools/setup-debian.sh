#!/usr/bin/env bash
# Installs everything that building, running and testing need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  qtbase5-dev qtbase5-dev-tools
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool xclip libx11-dev imagemagick fonts-noto-cjk
  dpkg-dev file lintian desktop-file-utils appstream man-db
)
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
