#!/usr/bin/env bash
# Takes the README's pictures of the Windows program: the deployed folder under Wine, in a Wine
# desktop of its own (so the window has Windows' frame and the taskbar its tray icon), against a
# development service with a fresh account. Drives the window with xdotool, as a user would.
#   tools/windows-screenshots.sh [OUTPUT_FOLDER]     (default docs/windows)
# Needs the linux and windows presets built (the development service, the deployed folder and
# the stand-in kernel).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/windows}")
dist=build/windows/dist/Yunfan
devserver=build/linux/tools/devserver/yunfan_devserver
for needed in "$dist/yunfan_client.exe" "$devserver"; do
  [ -e "$needed" ] || { echo "missing $needed: build the linux and windows presets" >&2; exit 1; }
done
for tool in xdotool xwd convert curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d)
prefix=$work/prefix
devserver_pid=""
cleanup() {
  cmake/wine-run.sh "$prefix" --stop >/dev/null 2>&1 || true
  [ -z "$devserver_pid" ] || kill "$devserver_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
"$devserver" --listen "127.0.0.1:$port" --db "$work/devserver.sqlite3" >"$work/devserver.log" &
devserver_pid=$!
base=http://127.0.0.1:$port
until curl -sf "$base/api/v1/regions" -o /dev/null 2>&1 || grep -q listening "$work/devserver.log"; do
  sleep 0.1
done

email=lin@example.com
password="sail away 1"
post() { curl -sf -X POST "$base$1" -H 'Content-Type: application/json' -d "$2"; }
post /api/v1/auth/registration-code "{\"email\":\"$email\"}" >/dev/null
code=$(curl -sf "$base/dev/mail?to=$email" | grep -o '"code":"[0-9]*"' | head -1 | cut -d'"' -f4)
post /api/v1/auth/register "{\"email\":\"$email\",\"password\":\"$password\",\
\"verification_code\":\"$code\",\"device_id\":\"screenshots\",\"device_name\":\"windows 设备\"}" \
  >/dev/null

cmake/wine-run.sh "$prefix" --init >/dev/null 2>&1
# The development stand-in kernel where the program looks for Mihomo.
kernel_folder="$prefix/drive_c/users/$(id -un)/AppData/Local/Yunfan/bin"
mkdir -p "$kernel_folder"
install -m 755 build/windows/tests/fixtures/fake_kernel.exe "$kernel_folder/mihomo.exe"
for geo in geoip.dat geosite.dat; do echo "development stand-in" >"$kernel_folder/$geo"; done
export DISPLAY=":$(cat "$prefix/.xvfb-display")"
YUNFAN_ACCOUNT_BASE_URL=$base cmake/wine-run.sh "$prefix" explorer /desktop=Yunfan,1440x900 \
  "$(realpath "$dist/yunfan_client.exe")" >"$work/client.log" 2>&1 &

window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Yunfan VPN$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; cat "$work/client.log" >&2; exit 1; }

mkdir -p "$out"
# The Wine desktop with the window on it, without the screen's unused margin.
shoot() {
  sleep "${2:-3}"
  xwd -root -silent | convert xwd:- -crop 1440x900+0+0 +repage "$out/$1.png"
  echo "$out/$1.png"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

shoot sign-in 4
click 640 360
xdotool type --delay 40 "$email"
xdotool key Tab
xdotool type --delay 40 "$password"
xdotool key Return
shoot home 6
# The rail's "地区".
click 90 170
shoot regions 4
# Back home, and the orb.
click 90 115
sleep 2
click 750 365
shoot connect 10
