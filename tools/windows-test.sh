#!/usr/bin/env bash
# The Windows build under Wine, on an X server of its own and in a fresh Wine prefix: the unit
# tests that cross-built, then the installer end to end (install silently, a level-1 run of
# the installed program against the local stand-in service, close, uninstall silently).
#   bash tools/windows-test.sh BUILD_DIR INSTALLER
# tools/windows.sh --test calls it after building. It leaves a screenshot of the program after
# its run in BUILD_DIR/screenshot-windows.png (docs/screenshot-windows.png is a copy of one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "$1" && pwd)
installer=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenvaro-wine.XXXXXX")
xvfb_pid=""
standin_pid=""
tls_standin_pid=""
cleanup() {
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  [ -z "$tls_standin_pid" ] || kill "$tls_standin_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

log() { printf '== %s\n' "$*"; }
fail() {
  printf 'windows-test: FAILED: %s\n' "$*" >&2
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ! "$@" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

has_exit_status() { test -s "$work/exit-status"; }

# The stand-in service, built for this machine in a folder of its own.
standin_build=$root/build-windows-standin
cmake -S tools/standin -B "$standin_build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$standin_build" -j6 --target quenvaro-standin

log "X server and Wine prefix in $work"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono and no Gecko: the program needs neither, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# The stand-in is on this machine, not behind the user's proxy.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
unset QUENVARO_SETTINGS QUENVARO_APPID QUENVARO_SECRET QUENVARO_BASE_URL QUENVARO_VERSION_URL
wineboot --init
wineserver -w
# The fonts a Windows has and a fresh prefix lacks: a CJK font for the window's Chinese, and
# Tahoma, which Windows' dialog font "MS Shell Dlg" stands for. Without it Qt matches that name
# to whatever font comes first, a math font whose lines are 46 px high at 11 px.
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/wine/fonts/tahoma.ttf \
  /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# QUENVARO_WINE_SKIP_UNIT_TESTS=1 leaves them out, for working on the end-to-end part.
if [ -z "${QUENVARO_WINE_SKIP_UNIT_TESTS:-}" ]; then
  log "unit tests under Wine"
  # Without the X server: they draw nowhere. Given one, Wine opens the file dialogs of the
  # window's tests as windows of its own, whose modal loop the tests never reach, so that they
  # wait out their time-out.
  env -u DISPLAY ctest --test-dir "$build" --output-on-failure --timeout 600 ||
    fail "unit tests under Wine"
fi

# The Windows path of a Wine folder variable, as a path on this machine.
wine_folder() {
  winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"
}
program_files=$(wine_folder ProgramFiles)
app_data=$(wine_folder APPDATA)
install_dir=$program_files/Quenvaro
shortcut="$(wine_folder ProgramData)/Microsoft/Windows/Start Menu/Programs/Quenvaro 智能去重.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenvaro'

log "silent install of $installer"
wine "$installer" /S || fail "the installer ended with status $?"
wineserver -w
installed=(quenvaro.exe quenvaro-cli.exe LICENSE.txt README.txt Uninstall.exe)
for file in "${installed[@]}"; do
  [ -f "$install_dir/$file" ] || fail "the installer left no $install_dir/$file"
done
[ -f "$shortcut" ] || fail "the installer made no Start-menu entry $shortcut"
wine reg query "$uninstall_key" /v UninstallString >"$work/uninstall-key" ||
  fail "no uninstaller registered under $uninstall_key"

# The service, with a secret of this run; the translation endpoint, the app ID and the secret
# come from the environment, the version document's address from the settings file in
# %APPDATA%, so that its arrival shows the file read where Windows users keep it.
appid=20261218000000001
secret=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
QUENVARO_STANDIN_SECRET=$secret "$standin_build/quenvaro-standin" --port 0 --appid "$appid" \
  --log "$work/standin.log" >"$work/standin.out" &
standin_pid=$!
wait_for 10 grep -q '^listening on ' "$work/standin.out" || fail "the stand-in did not start"
url=$(sed -n 's/^listening on //p' "$work/standin.out")
mkdir -p "$app_data/quenvaro"
printf '[General]\r\nversion_url=%s/quenvaro/version.json\r\n' "$url" >"$app_data/quenvaro/settings.ini"

log "a level-1 run of the installed program"
(
  status=0
  QUENVARO_APPID=$appid QUENVARO_SECRET=$secret QUENVARO_BASE_URL=$url/api/trans/vip/translate \
    QUENVARO_QPS=1000 wine "$install_dir/quenvaro.exe" || status=$?
  echo "$status" >"$work/exit-status"
) &
requests() { grep -c "\"path\":\"$1\"" "$work/standin.log" 2>/dev/null || true; }
has_version_check() { [ "$(requests /quenvaro/version.json)" -ge 1 ]; }
wait_for 60 has_version_check || fail "no version check reached the stand-in"
window=$(timeout 30 xdotool search --sync --onlyvisible --name "QuenvaroBy TirelmoMarnestil" | head -1) ||
  fail "no program window appeared"
sleep 2
# The form's places in the window: Wine draws no frame without a window manager, and the menu
# bar is 22 px high.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1 sleep 0.5; }
printf '今天天气很好，我们一起去公园散步吧。\n春天来了，花都开了。' | xclip -selection clipboard
click 150 200
xdotool key ctrl+v sleep 0.5
click 60 47   # 简单去重
click 360 202 # 开始去重
three_translations() { [ "$(requests /api/trans/vip/translate)" -ge 3 ]; }
wait_for 30 three_translations || fail "the run sent $(requests /api/trans/vip/translate) of 3 requests"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$build/screenshot-windows.png"
log "screenshot: $build/screenshot-windows.png"

# Each request signed with the secret, and each one's text the previous one's answer.
form_decode() {
  local text=${1//+/ }
  printf '%b' "${text//%/\\x}"
}
field() { sed -n "s/.*[?&]$2=\([^&]*\).*/\1/p" <<<"$1"; }
previous_answer=""
number=0
while IFS= read -r target; do
  number=$((number + 1))
  q=$(form_decode "$(field "$target" q)")
  to=$(field "$target" to)
  salt=$(field "$target" salt)
  sign=$(field "$target" sign)
  expected=$(printf '%s' "$appid$q$salt$secret" | md5sum | cut -d' ' -f1)
  [ "$sign" = "$expected" ] || fail "request $number is not signed with the secret"
  [ "$number" -eq 1 ] || [ "$q" = "$previous_answer" ] ||
    fail "request $number carries \"$q\", not the previous answer \"$previous_answer\""
  # The stand-in answers each line tagged with its target language.
  previous_answer=$(sed -E "s/^(\[[a-z]{2,4}\] )?/[$to] /" <<<"$q")
done < <(grep '"path":"/api/trans/vip/translate"' "$work/standin.log" |
  sed -n 's/.*"target":"\([^"]*\)".*/\1/p')
[ "$number" -eq 3 ] || fail "the run sent $number requests, not 3"
log "three signed requests, each carrying the previous answer"

# Closed as a user closes it; Wine turns Alt+F4 into the window's close command.
click 150 450
xdotool key alt+F4
wait_for 30 has_exit_status || fail "the program did not end when its window was closed"
[ "$(cat "$work/exit-status")" = 0 ] || fail "the program ended with status $(cat "$work/exit-status")"
log "the program ended with status 0"

# The batch companion, installed beside the program: one file through level 1, rewritten
# into the file beside it.
log "quenvaro-cli on one file"
printf '今天天气很好。\r\n春天来了。\r\n' >"$work/article.txt"
QUENVARO_APPID=$appid QUENVARO_SECRET=$secret QUENVARO_BASE_URL=$url/api/trans/vip/translate \
  QUENVARO_QPS=1000 wine "$install_dir/quenvaro-cli.exe" --level 1 "$(winepath -w "$work/article.txt")" ||
  fail "quenvaro-cli ended with status $?"
[ "$(cat "$work/article.去重.txt")" = "$(printf '[zh] 今天天气很好。\r\n[zh] 春天来了。\r')" ] ||
  fail "quenvaro-cli wrote \"$(cat "$work/article.去重.txt" 2>/dev/null)\""
log "quenvaro-cli rewrote the file, its line ends kept"

# https through Schannel, with certificates of the user's own in QUENVARO_CA_FILE: trusted
# besides the system's store, and nothing but them given that name. (Wine's Schannel does not
# check certificates on its own, so only the checks that libcurl makes itself through crypt32,
# as it does when given certificates, can be seen here.)
log "https with QUENVARO_CA_FILE"
for name in trusted other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -addext basicConstraints=critical,CA:TRUE \
    -keyout "$work/$name-key.pem" -out "$work/$name.pem" 2>/dev/null
done
"$standin_build/quenvaro-standin" --port 0 --appid "$appid" --tls-cert "$work/trusted.pem" \
  --tls-key "$work/trusted-key.pem" --log "$work/tls.log" >"$work/tls.out" &
tls_standin_pid=$!
wait_for 10 grep -q '^listening on ' "$work/tls.out" || fail "the TLS stand-in did not start"
tls_port=$(sed -n 's/^listening on .*://p' "$work/tls.out")
# Starts the program with the version document at the TLS stand-in and the given certificates.
start_with_certificates() {
  rm -f "$work/exit-status"
  (
    status=0
    QUENVARO_APPID=$appid QUENVARO_SECRET=$secret QUENVARO_CA_FILE=$(winepath -w "$1") \
      QUENVARO_VERSION_URL=https://localhost:$tls_port/quenvaro/version.json \
      wine "$install_dir/quenvaro.exe" || status=$?
    echo "$status" >"$work/exit-status"
  ) &
}
tls_version_checks() { grep -c '"path":"/quenvaro/version.json"' "$work/tls.log" 2>/dev/null || true; }
start_with_certificates "$work/other.pem"
# Refused: the start-up gate tells why in a box, and the program ends once it is closed.
box=$(timeout 60 xdotool search --sync --onlyvisible --name "无法检查更新" | head -1) ||
  fail "no box told the refused certificate"
xdotool mousemove --window "$box" 20 20 click 1 sleep 0.5 key Return
wait_for 30 has_exit_status || fail "the program did not end after a refused certificate"
[ "$(tls_version_checks)" -eq 0 ] || fail "a certificate outside QUENVARO_CA_FILE was trusted"
start_with_certificates "$work/trusted.pem"
has_tls_version_check() { [ "$(tls_version_checks)" -ge 1 ]; }
wait_for 60 has_tls_version_check || fail "the certificate in QUENVARO_CA_FILE was not trusted"
window=$(timeout 30 xdotool search --sync --onlyvisible --name "QuenvaroBy TirelmoMarnestil" | head -1) ||
  fail "no program window appeared after the https version check"
sleep 1
click 150 450
xdotool key alt+F4
wait_for 30 has_exit_status || fail "the program did not end when its window was closed"
kill "$tls_standin_pid"
log "https: the certificate in QUENVARO_CA_FILE trusted, another one refused"

log "silent uninstall"
wine "$install_dir/Uninstall.exe" /S || fail "the uninstaller ended with status $?"
# NSIS's uninstaller runs from a copy of itself in the temporary folder; wait for that.
wineserver -w
for file in "${installed[@]}"; do
  [ ! -e "$install_dir/$file" ] || fail "the uninstaller left $install_dir/$file"
done
[ ! -e "$install_dir" ] || fail "the uninstaller left $install_dir"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left $uninstall_key"
[ -f "$app_data/quenvaro/settings.ini" ] || fail "the uninstaller removed the user's settings"
log "uninstalled: the program's files are gone, the user's settings are still there"
log "all Windows tests passed"
