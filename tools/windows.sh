#!/usr/bin/env bash
# Builds the Windows release on Debian 12: a static Qt, libcurl (Schannel) and QtKeychain for
# 64-bit Windows from Debian's own source packages, then quenvaro.exe, its NSIS installer and a
# portable .zip, cross-built from the project's one CMake tree.
#   bash tools/windows.sh [CMAKE_ARGS...]         the installer and the .zip
#   bash tools/windows.sh --test [CMAKE_ARGS...]  that, then the tests under Wine on a virtual X server
#   bash tools/windows.sh --deps                  only the dependencies, into the cache
# Arguments go to CMake's configure step, for instance
#   bash tools/windows.sh -DQUENVARO_DEFAULT_VERSION_URL=https://updates.example.net/version.json
# The dependencies are built once into ~/.cache/quenvaro-windows (or $QUENVARO_WINDOWS_CACHE),
# keyed by their versions and build options. The last line of output, and the only one on
# standard output, is the absolute path of the installer.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
# Everything but the installer's path goes to standard error.
exec 3>&1 1>&2

mode=release
case "${1:-}" in
  --test) mode=test; shift ;;
  --deps) mode=deps; shift ;;
esac

cache=${QUENVARO_WINDOWS_CACHE:-$HOME/.cache/quenvaro-windows}
jobs=${QUENVARO_WINDOWS_JOBS:-8}
triplet=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

log() { printf '== %s\n' "$*"; }

install_packages() {
  # The cross compilers and their runtime, the installer's maker, the icon's renderer, dpkg-source
  # for the source packages; Wine, the virtual X server and the tools that drive it for the tests.
  local packages=(
    build-essential cmake ninja-build pkg-config perl dpkg-dev patch zip
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    nsis librsvg2-bin icoutils
    # Qt's own Chinese texts, built into quenvaro.exe.
    qttranslations5-l10n
  )
  if [ "$mode" = test ]; then
    packages+=(
      wine wine64 fonts-wine xvfb xauth x11-utils xdotool xclip imagemagick fonts-noto-cjk openssl
      # The stand-in service, built natively.
      qtbase5-dev qtbase5-dev-tools libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
    )
  else
    packages+=(nlohmann-json3-dev)
  fi
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# The machine's own Debian sources, as deb-src stanzas for bookworm and bookworm-security, in an
# apt configuration of the script's own: the system's sources stay as they are.
write_source_stanzas() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "") {
          n = split(suites, s, " "); keep = ""
          for (i = 1; i <= n; i++) if (s[i] == "bookworm" || s[i] == "bookworm-security") keep = keep " " s[i]
          if (keep != "") {
            print "Types: deb-src"; print "URIs: " uris; print "Suites:" keep
            print "Components: " (components == "" ? "main" : components)
            if (signedby != "") print "Signed-By: " signedby
            print ""
          }
        }
        types = uris = suites = components = signedby = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = $1; sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (key == "Types") types = value; else if (key == "URIs") uris = value
        else if (key == "Suites") suites = value; else if (key == "Components") components = value
        else if (key == "Signed-By") signedby = value
      }
      END { flush() }' "$file"
  done
  # One-line sources: deb [options] URI suite components...
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    awk '
      $1 == "deb" {
        i = 2; signedby = ""
        if ($i ~ /^\[/) {
          while (1) {
            if ($i ~ /^\[?signed-by=/) { signedby = $i; sub(/^\[?signed-by=/, "", signedby); sub(/\]$/, "", signedby) }
            if ($i ~ /\]$/) break
            i++
          }
          i++
        }
        uri = $i; suite = $(i + 1)
        if (suite != "bookworm" && suite != "bookworm-security") next
        components = ""; for (j = i + 2; j <= NF; j++) components = components " " $j
        print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite
        print "Components:" components
        if (signedby != "") print "Signed-By: " signedby
        print ""
      }' "$file"
  done
}

# apt's options for a configuration of our own in the folder $1: its sources, lists and cache,
# none of the system's.
private_apt_options() {
  printf '%s\n' -o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$1/sources.list.d" \
    -o "Dir::State::Lists=$1/lists" -o "Dir::Cache=$1/cache"
}

apt_dir=$cache/apt
mapfile -t apt_options < <(private_apt_options "$apt_dir")

update_source_lists() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  write_source_stanzas >"$apt_dir/sources.list.d/debian-src.sources"
  [ -s "$apt_dir/sources.list.d/debian-src.sources" ] || {
    echo "no Debian bookworm source found in /etc/apt/sources.list(.d)" >&2
    exit 1
  }
  # Once a day is enough to see a new security release.
  local stamp=$apt_dir/lists/.updated
  if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    apt-get "${apt_options[@]}" update
    touch "$stamp"
  fi
}

# The newest version of a source package in the suites above.
source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" |
    awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}

# Fetches a source package (apt checks it against the signed index) and unpacks it with Debian's
# patches applied, into $cache/src/<package>-<version>; prints that folder. Each step says
# whether it failed, so that a caller may go on without a package it can do without.
fetch_source() {
  local package=$1 version=$2
  local dir=$cache/src/$package-$version
  if [ ! -f "$dir/.unpacked" ]; then
    local download=$cache/src/download-$package
    rm -rf "$download" "$dir" && mkdir -p "$download" || return 1
    (cd "$download" && apt-get "${apt_options[@]}" source --download-only "$package=$version") >&2 ||
      return 1
    local dsc=$download/${package}_${version#*:}.dsc
    [ -f "$dsc" ] || { echo "apt fetched no .dsc for $package $version" >&2; return 1; }
    dpkg-source --no-copy --no-check -x "$dsc" "$dir" >&2 || return 1
    touch "$dir/.unpacked" && rm -rf "$download" || return 1
  fi
  echo "$dir"
}

# The mirror may lack a source package's files. QtKeychain's then come from Debian's next
# release (trixie), in an apt configuration of their own, so that no other package is taken
# from there: only its upstream tarball, checked against the signed index. Prints the upstream
# version and the folder it is unpacked into.
next_dir=$cache/apt-trixie
mapfile -t next_options < <(private_apt_options "$next_dir")
fetch_next_release_tarball() {
  local package=$1
  mkdir -p "$next_dir/sources.list.d" "$next_dir/lists/partial" "$next_dir/cache/archives/partial" ||
    return 1
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /\nSuites: bookworm\n/ { sub(/\nSuites: bookworm\n/, "\nSuites: trixie\n"); print }' \
    "$apt_dir/sources.list.d/debian-src.sources" >"$next_dir/sources.list.d/debian-src.sources"
  local stamp=$next_dir/lists/.updated
  if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    apt-get "${next_options[@]}" update >&2 && touch "$stamp" || return 1
  fi
  local version
  version=$(apt-cache "${next_options[@]}" showsrc "$package" | awk '/^Version:/ { print $2 }' |
    sort -V | tail -n 1)
  [ -n "$version" ] || return 1
  local upstream=${version#*:}
  upstream=${upstream%-*}
  local dir=$cache/src/$package-$upstream-upstream
  if [ ! -f "$dir/.unpacked" ]; then
    local download=$cache/src/download-$package-upstream
    rm -rf "$download" "$dir" && mkdir -p "$download" "$dir" || return 1
    # The package's other files may be missing as well; the tarball is all that is needed.
    (cd "$download" && apt-get "${next_options[@]}" source --download-only "$package=$version") >&2 ||
      true
    local tarball expected
    tarball=$(find "$download" -maxdepth 1 -name "${package}_${upstream}.orig.tar.*" -print -quit)
    [ -n "$tarball" ] || return 1
    expected=$(apt-cache "${next_options[@]}" showsrc "$package" | awk -v version="$version" '
      BEGIN { RS = "" } $0 ~ "\nVersion: " version "\n" {
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^Checksums-Sha256:/) { sums = 1; continue }
          if (lines[i] !~ /^ /) sums = 0
          if (sums && lines[i] ~ /\.orig\.tar\./) { split(lines[i], field, " "); print field[1] }
        }
      }' | head -n 1)
    [ -n "$expected" ] && [ "$(sha256sum <"$tarball" | cut -d' ' -f1)" = "$expected" ] || {
      echo "$tarball does not match the signed index" >&2
      return 1
    }
    tar -xf "$tarball" -C "$dir" --strip-components=1 && touch "$dir/.unpacked" &&
      rm -rf "$download" || return 1
  fi
  echo "$upstream $dir"
}

# A short digest of a build's recipe, so that changing an option rebuilds.
recipe_key() { printf '%s\n' "$@" "$(${triplet}-g++-posix -dumpfullversion)" | sha256sum | cut -c1-10; }

qt_options=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=${triplet}-
  -static -release -opensource -confirm-license -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-direct2d
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
  -no-feature-sql -no-feature-tabletevent
)

build_qt() {
  local version=$1 prefix=$2
  local src
  src=$(fetch_source qtbase-opensource-src "$version") || exit 1
  local build=$cache/build/qtbase-$version
  rm -rf "$build" && mkdir -p "$build"
  # Qt's win32-g++ mkspec calls ${CROSS_COMPILE}g++, whose default alternative is the win32 thread
  # model; a folder of the posix compilers first on the PATH gives it those instead.
  local bin=$cache/build/posix-bin
  mkdir -p "$bin"
  ln -sf "/usr/bin/${triplet}-gcc-posix" "$bin/${triplet}-gcc"
  ln -sf "/usr/bin/${triplet}-g++-posix" "$bin/${triplet}-g++"
  local started=$SECONDS
  (cd "$build" &&
    PATH=$bin:$PATH "$src/configure" -prefix "$prefix" "${qt_options[@]}" &&
    PATH=$bin:$PATH make -j"$jobs" &&
    PATH=$bin:$PATH make install)
  log "Qt $version built in $((SECONDS - started)) s"
  rm -rf "$build"
}

curl_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON
  # Found on the build machine, a Linux bundle's path would be compiled in; on Windows it would
  # make libcurl trust that missing file in place of the system's store.
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
)

build_curl() {
  local version=$1 prefix=$2
  local src
  src=$(fetch_source curl "$version") || exit 1
  local build=$cache/build/curl-$version
  rm -rf "$build"
  local started=$SECONDS
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${curl_options[@]}"
  cmake --build "$build" -j"$jobs"
  cmake --install "$build"
  log "libcurl $version built in $((SECONDS - started)) s"
  rm -rf "$build"
}

qtkeychain_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_WITH_QT6=OFF
  -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF
)

# Applies the project's patches for building QtKeychain with MinGW (packaging/windows/patches)
# that fit the source at hand, once each.
patch_qtkeychain() {
  local src=$1 patch
  for patch in "$root"/packaging/windows/patches/qtkeychain-*.patch; do
    if patch -d "$src" -p1 -R -s -f --dry-run <"$patch" >/dev/null 2>&1; then
      continue # applied already
    elif patch -d "$src" -p1 -s -f --dry-run <"$patch" >/dev/null 2>&1; then
      patch -d "$src" -p1 -s <"$patch"
      log "applied $(basename "$patch") to QtKeychain"
    fi
  done
}

build_qtkeychain() {
  local src=$1 version=$2 prefix=$3 qt_prefix=$4
  local build=$cache/build/qtkeychain-$version
  rm -rf "$build"
  local started=$SECONDS
  patch_qtkeychain "$src"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENVARO_WINDOWS_PREFIX="$qt_prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qtkeychain_options[@]}"
  cmake --build "$build" -j"$jobs"
  cmake --install "$build"
  log "QtKeychain $version built in $((SECONDS - started)) s"
  rm -rf "$build"
}

# httplib.h as Debian's cpp-httplib source has it, whole (Debian's package splits it into a
# Linux library), for the stand-in that the Windows tests run in-process.
install_httplib() {
  local version=$1 prefix=$2
  local src
  src=$(fetch_source cpp-httplib "$version") || exit 1
  mkdir -p "$prefix/include"
  cp "$src/httplib.h" "$src/LICENSE" "$prefix/include/"
}

# Builds each dependency into a prefix of its own, named by its version and recipe, unless it is
# there already; sets prefix_path to the list of those prefixes.
build_dependencies() {
  update_source_lists
  local qt_version curl_version keychain_version httplib_version
  qt_version=$(source_version qtbase-opensource-src)
  curl_version=$(source_version curl)
  keychain_version=$(source_version qtkeychain)
  httplib_version=$(source_version cpp-httplib)
  log "sources: qtbase $qt_version, curl $curl_version, qtkeychain $keychain_version, cpp-httplib $httplib_version"

  local qt_prefix=$cache/qt-$qt_version-$(recipe_key "${qt_options[@]}")
  local curl_prefix=$cache/curl-$curl_version-$(recipe_key "${curl_options[@]}")
  if [ ! -f "$qt_prefix/.complete" ]; then
    rm -rf "$qt_prefix"
    build_qt "$qt_version" "$qt_prefix"
    touch "$qt_prefix/.complete"
  fi
  if [ ! -f "$curl_prefix/.complete" ]; then
    rm -rf "$curl_prefix"
    build_curl "$curl_version" "$curl_prefix"
    touch "$curl_prefix/.complete"
  fi
  # The program keeps the secret in the system's keyring through QtKeychain, whose Windows
  # backend is the Credential Manager.
  local keychain_key keychain_src="" found
  keychain_key=$(recipe_key "${qtkeychain_options[@]}" "$qt_prefix" \
    "$(cat "$root"/packaging/windows/patches/qtkeychain-*.patch)")
  local keychain_prefix=$cache/qtkeychain-$keychain_version-$keychain_key
  if [ ! -f "$keychain_prefix/.complete" ]; then
    if keychain_src=$(fetch_source qtkeychain "$keychain_version"); then
      :
    elif found=$(fetch_next_release_tarball qtkeychain); then
      log "WARNING: the mirror lacks the source of qtkeychain $keychain_version; using upstream ${found%% *} from Debian's next release"
      keychain_version=${found%% *}-upstream
      keychain_src=${found#* }
      keychain_prefix=$cache/qtkeychain-$keychain_version-$keychain_key
    else
      log "WARNING: no source of qtkeychain could be fetched; building without QtKeychain"
      keychain_prefix=""
    fi
    if [ -n "$keychain_prefix" ] && [ ! -f "$keychain_prefix/.complete" ]; then
      rm -rf "$keychain_prefix"
      build_qtkeychain "$keychain_src" "$keychain_version" "$keychain_prefix" "$qt_prefix"
      touch "$keychain_prefix/.complete"
    fi
  fi
  local httplib_prefix=$cache/cpp-httplib-$httplib_version
  if [ ! -f "$httplib_prefix/.complete" ]; then
    rm -rf "$httplib_prefix"
    install_httplib "$httplib_version" "$httplib_prefix"
    touch "$httplib_prefix/.complete"
  fi
  prefix_path="$qt_prefix;$curl_prefix;$httplib_prefix${keychain_prefix:+;$keychain_prefix}"
}

install_packages
build_dependencies
if [ "$mode" = deps ]; then
  log "dependencies ready: $prefix_path"
  exit 0
fi

# The program, its installer and the .zip, from the project's one CMake tree. The configure
# starts afresh each time, so that no address from an earlier call stays in the cache; the
# objects stay, so that a second run only rebuilds what changed.
build=$root/build-windows
tests=OFF
test_options=()
if [ "$mode" = test ]; then
  tests=ON
  # ctest runs every test program under Wine.
  test_options=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)")
fi
rm -f "$build/CMakeCache.txt"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENVARO_WINDOWS_PREFIX="$prefix_path" \
  -DQUENVARO_TESTS="$tests" "${test_options[@]}" "$@"
cmake --build "$build" -j"${QUENVARO_BUILD_JOBS:-6}"
rm -f "$build"/quenvaro-*-windows-x64.exe "$build"/quenvaro-*-windows-x64.zip
(cd "$build" && cpack)

installer=$(find "$build" -maxdepth 1 -name 'quenvaro-*-windows-x64.exe' -print -quit)
zip=$(find "$build" -maxdepth 1 -name 'quenvaro-*-windows-x64.zip' -print -quit)
[ -n "$installer" ] && [ -n "$zip" ] || { echo "CPack made no installer or .zip in $build" >&2; exit 1; }
exe=$build/quenvaro.exe
log "quenvaro.exe: $(stat -c %s "$exe") bytes; it imports: $(${triplet}-objdump -p "$exe" |
  sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')"
log "installer: $installer ($(stat -c %s "$installer") bytes)"
log "portable: $zip ($(stat -c %s "$zip") bytes)"

if [ "$mode" = test ]; then
  bash "$root/tools/windows-test.sh" "$build" "$installer"
fi
echo "$installer" >&3
