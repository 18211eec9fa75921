#!/usr/bin/env bash
# scripts/run as a developer uses it on a headless machine (its own display, bus, dconf and
# keyring): the program connects through the stand-in kernel, then the run ends by Ctrl-C (to
# the whole process group, as a terminal sends it) or by the program crashing. Either way the
# user's own proxy settings must be back in dconf and every process the run started gone.
# Usage: run_teardown_linux_test.sh TEST_HOST
set -uo pipefail

host=$(realpath "$1")
repository=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

source "$(dirname "$(realpath "$0")")/../support/checks.sh"

# The user's proxy before the run: manual, with hosts of their own to bypass.
user_proxy() {
  cat <<'EOF'
[system/proxy]
mode='manual'
ignore-hosts=['localhost', '10.0.0.0/8']

[system/proxy/http]
host='proxy.corp'
port=3128
EOF
}

proxy_values() {  # the proxy keys as dconf holds them, read from its database file
  XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/run" dconf dump /system/proxy/
}

# Processes whose environment names this run's folder: everything the run started.
leftovers() {
  grep -lsF "$1" /proc/[0-9]*/environ | sed -E 's|/proc/([0-9]+)/environ|\1|' | tr '\n' ' '
}

free_port() {  # a loopback port nothing listens on now, below the range the kernel hands out
  local port
  while port=$((20000 + RANDOM % 12000)); ss -Hltn "sport = :$port" | grep -q .; do :; done
  echo "$port"
}

# Reads the run's output until a line equal to $1, up to $2 seconds.
expect_line() {
  local line deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    IFS= read -r -t $((deadline - SECONDS)) -u "${run[0]}" line || return 1
    [[ $line == "$1" ]] && return 0
  done
  return 1
}

run_case() {  # run_case NAME HOW
  local name=$1 how=$2 root="$scratch/$1"
  echo "--- $name"
  local dev_root="$root/yunfan-dev"
  mkdir -p "$dev_root/config/dconf" "$root/keyfiles"
  user_proxy >"$root/keyfiles/user"
  dconf compile "$dev_root/config/dconf/user" "$root/keyfiles" || { failures=$((failures + 1)); return; }
  local before
  before=$(proxy_values "$dev_root")

  coproc run {
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
      -u XDG_CONFIG_HOME XDG_DATA_HOME="$root" YUNFAN_RUN_CLIENT="$host" \
      YUNFAN_DEV_PORT="$(free_port)" YUNFAN_DEV_PROBE_PORT="$(free_port)" \
      setsid "$repository/scripts/run" 2>&1
  }
  local runner=$run_PID
  if ! expect_line painted 120; then
    echo "FAILED: the program did not paint its window"
    failures=$((failures + 1))
    kill -KILL -- "-$runner" 2>/dev/null
    return
  fi
  echo connect >&"${run[1]}"
  check "connected through the stand-in kernel" expect_line "reply connectReality ok" 60
  check "the run's proxy replaced the user's while connected" \
    test "$(proxy_values "$dev_root")" != "$before"

  case $how in
    ctrl-c) kill -INT -- "-$runner" ;;
    crash) pkill -KILL -f -x "$host" -s "$runner" ;;
  esac
  local waited=0
  while kill -0 "$runner" 2>/dev/null && ((waited < 300)); do sleep 0.1; waited=$((waited + 1)); done
  check "the run ended within 30 s" test "$waited" -lt 300
  check "the user's proxy is back exactly" test "$(proxy_values "$dev_root")" == "$before"
  check "no proxy journal is left" test ! -e "$root/yunfan-dev/client/Yunfan/runtime/proxy.snapshot"
  check "nothing the run started is still running" test -z "$(leftovers "$root")"
  kill -KILL $(leftovers "$root") 2>/dev/null
}

run_case interrupted ctrl-c
run_case crashed crash

checks_done
