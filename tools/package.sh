#!/usr/bin/env bash
# Builds the Debian package: sets up, builds a Release with Debian's hardening flags, packs it
# with CPack and checks it with lintian. Arguments go to CMake's configure step, for instance
#   bash tools/package.sh -DQUENVARO_DEFAULT_VERSION_URL=https://updates.example.net/version.json
# The last line of output is the absolute path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh package >&2
build=$PWD/build-package

# The flags a Debian package is built with (hardening included); arguments may override them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# A fresh configure each time, so that no address from an earlier call stays in the cache.
rm -rf "$build"
# Without the tests and benchmarks, whose packages (Google Benchmark, Xvfb, ...) the package
# set-up does not install.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENVARO_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >&2
# Only what the package holds.
cmake --build "$build" -j"$(nproc)" --target quenvaro quenvaro-cli quenvaro_packaging_files >&2
(cd "$build" && cpack -G DEB) >&2

deb=$(find "$build" -maxdepth 1 -name 'quenvaro_*.deb' -print -quit)
[ -n "$deb" ] || { echo "CPack made no .deb in $build" >&2; exit 1; }
# No error may remain; warnings are listed for the packager to read.
lintian --fail-on error --display-info "$deb" >&2
echo "$deb"
