#!/usr/bin/env bash
# Takes the README's screenshots of the Windows program under Wine: the sign-in page, the
# signed-in home page and the region page, against a fresh development service. Run by hand
# after a build of both presets; writes docs/windows-*.png.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build --preset linux --target yunfan_devserver
cmake --build --preset windows --target yunfan_client_test_host windows_dist

work=$(mktemp -d)
port=18791
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

build/linux/tools/devserver/yunfan_devserver --listen "127.0.0.1:$port" --db "$work/db.sqlite3" \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -fsS -o /dev/null "$base/releases/windows/latest.json" && break; sleep 0.1; done

# An account made over the service's API, as the registration page would.
email="river@example.com"
password="correct-horse-7"
post() { curl -fsS -H 'Content-Type: application/json' -d "$2" "$base$1" >/dev/null; }
post /api/v1/auth/registration-code "{\"email\": \"$email\"}"
code=$(curl -fsS "$base/dev/mail?to=$email" | grep -o '[0-9]\{6\}' | tail -1)
post /api/v1/auth/register "{\"email\": \"$email\", \"password\": \"$password\", \
\"verification_code\": \"$code\", \"device_id\": \"screenshots\", \"device_name\": \"windows 设备\"}"

windows_path() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }
export YUNFAN_WINDOWS_QT="$(scripts/windows-qt --prefix)"
export YUNFAN_ACCOUNT_BASE_URL="$base" YUNFAN_WEB_HOST="$base"
coproc host {
  exec cmake/wine-run.sh "$work/prefix" build/windows/tests/desktop/yunfan_client_test_host.exe 2>&1
}
pids+=("$host_PID")

# Waits (up to 120 s) for a report line of the program.
await() {
  local line
  while IFS= read -r -t 120 line <&"${host[0]}"; do
    line=${line%$'\r'}
    [ "$line" = "$1" ] && return 0
  done
  echo "screenshots: no \"$1\" from the program" >&2
  return 1
}
say() { printf '%s\n' "$*" >&"${host[1]}"; }
shoot() {
  sleep "$2"
  say "grab-frame $(windows_path "docs/$1.png")"
  await grabbed
}

await painted
shoot windows-sign-in 3
say "login $email $password"
await home-painted
shoot windows-home 4
say "click 地区"
shoot windows-regions 4
echo "Wrote docs/windows-sign-in.png, docs/windows-home.png, docs/windows-regions.png"
