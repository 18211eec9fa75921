#!/usr/bin/env bash
# The Linux test package installed, upgraded, removed and purged for real with dpkg, as root, in
# private mount and PID namespaces: overlays whose changes live in a tmpfs cover /opt, /etc (with
# /etc/systemd/system), /usr/share (with /usr/share/applications) and /var (with a private copy
# of the dpkg database), and /run is empty, so neither the machine's package database nor a
# running systemd sees anything, and the maintainer scripts find only this test's processes.
# Usage: deb_package_linux_test.sh PACKAGE.deb   (exit 77: cannot run here)
set -uo pipefail

deb=$1
if [[ -z ${YUNFAN_PACKAGE_TEST_INSIDE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "skipped: dpkg and the namespaces need root"; exit 77; }
  unshare --mount --pid --fork true 2>/dev/null ||
    { echo "skipped: mount and PID namespaces are not available here"; exit 77; }
  [[ -f $deb ]] || { echo "no package at $deb"; exit 1; }
  deb=$(realpath "$deb")
  exec unshare --mount --pid --fork --mount-proc --propagation private \
    env YUNFAN_PACKAGE_TEST_INSIDE=1 "$0" "$deb"
fi

source "$(dirname "$(realpath "$0")")/../support/checks.sh"
fatal() { echo "FAILED: $*"; exit 1; }

scratch=$(mktemp -d)
mount -t tmpfs -o mode=0755 tmpfs "$scratch" || fatal "tmpfs over $scratch"
for folder in /opt /etc /usr/share /var; do
  layer="$scratch/layers${folder//\//_}"
  mkdir -p "$layer/upper" "$layer/work"
  mount -t overlay overlay -o "lowerdir=$folder,upperdir=$layer/upper,workdir=$layer/work" \
    "$folder" || fatal "overlay over $folder"
done
mount -t tmpfs -o mode=0755 tmpfs /run || fatal "tmpfs over /run"
# dpkg refuses to work while another process holds its lock; here the lock is the private copy.
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin

package=$(dpkg-deb --field "$deb" Package)
unit=/etc/systemd/system/yunfan-tun.service
wants=/etc/systemd/system/multi-user.target.wants/yunfan-tun.service

# The desktop program as an ordinary user (nobody) would run it, against closed loopback ports.
user_home="$scratch/home"
user_runtime="$scratch/runtime"
install -d -o nobody -g nogroup -m 0700 "$user_home" "$user_runtime"
start_client() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -i PATH=/usr/bin:/bin \
    HOME="$user_home" XDG_RUNTIME_DIR="$user_runtime" QT_QPA_PLATFORM=offscreen \
    GSETTINGS_BACKEND=keyfile YUNFAN_ACCOUNT_BASE_URL=http://127.0.0.1:9 \
    YUNFAN_WEB_HOST=http://127.0.0.1:9 /opt/yunfan/yunfan_client >"$scratch/client.log" 2>&1 &
  client_pid=$!
  for _ in $(seq 300); do
    [[ -S $user_runtime/yunfan/client.sock ]] && return 0
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$scratch/client.log"
  return 1
}
# The program's exit status once the maintainer scripts asked it to end (within 30 s).
client_status() {
  for _ in $(seq 300); do
    if ! kill -0 "$client_pid" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$client_pid/status"; then
      wait "$client_pid"
      return $?
    fi
    sleep 0.1
  done
  return 124
}
# A recovery watcher that is alive (one that ended stays a zombie of this script, the namespace's
# first process, which never reaps it).
watchers_running() {
  local pid
  for pid in $(pgrep -f -- '--watch-parent'); do
    grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null || return 0
  done
  return 1
}
watchers_end() {
  for _ in $(seq 50); do
    watchers_running || return 0
    sleep 0.1
  done
  return 1
}

# Owned by root, not writable by group or others, no link: what the TUN service demands of its
# programs, its kernel and every folder above them.
root_owned_and_locked() {
  local path=$1 mode=$2
  [[ ! -L $path ]] && [[ $(stat -c '%u:%g %a' "$path") == "0:0 $mode" ]]
}
check_installed_files() {
  check "unit written" grep -qx 'ExecStart="/opt/yunfan/yunfan_service"' "$unit"
  check "unit enabled" test "$(readlink "$wants")" = "$unit"
  for folder in /opt /opt/yunfan; do
    check "$folder root-owned 755" root_owned_and_locked "$folder" 755
  done
  for program in yunfan_client yunfan_service mihomo; do
    check "$program root-owned 755" root_owned_and_locked "/opt/yunfan/$program" 755
  done
  for data in geoip.dat geosite.dat; do
    check "$data root-owned 644" root_owned_and_locked "/opt/yunfan/$data" 644
  done
  check "desktop entry" grep -qx 'Exec=/opt/yunfan/yunfan_client' /usr/share/applications/yunfan.desktop
  check "icon" test -f /usr/share/icons/hicolor/scalable/apps/yunfan.svg
  check "nothing else under /opt/yunfan" test "$(cd /opt/yunfan && echo *)" = \
    "geoip.dat geosite.dat mihomo yunfan_client yunfan_service"
}

echo "== install"
dpkg -i "$deb" >"$scratch/install.log" 2>&1
check "dpkg -i succeeds" test $? -eq 0
cat "$scratch/install.log"
check "postinst explains that systemd is not running" \
  grep -q 'systemd is not running here; yunfan-tun.service is enabled' "$scratch/install.log"
check "package installed" test "$(dpkg-query -W -f '${Status}' "$package")" = "install ok installed"
check_installed_files

echo "== the installed program starts"
check "client starts and listens on its control socket" start_client
check "its recovery watcher runs" watchers_running

echo "== upgrade over the installed package while the program runs"
dpkg -i "$deb" >"$scratch/upgrade.log" 2>&1
check "dpkg -i over it succeeds" test $? -eq 0
client_status
check "the program was asked to exit and ended with 0" test $? -eq 0
check "its watcher ended too" watchers_end
check_installed_files

echo "== remove while the program runs"
check "client starts again" start_client
install -d -m 0700 /var/lib/yunfan-tun /var/lib/yunfan-tun/runtime  # as a run of the service leaves it
dpkg -r "$package" >"$scratch/remove.log" 2>&1
check "dpkg -r succeeds" test $? -eq 0
cat "$scratch/remove.log"
client_status
check "the program was asked to exit and ended with 0" test $? -eq 0
check "its watcher ended too" watchers_end
check "unit removed" test ! -e "$unit"
check "unit no longer enabled" test ! -L "$wants"
check "programs removed" test ! -e /opt/yunfan
check "desktop entry removed" test ! -e /usr/share/applications/yunfan.desktop
check "the service's data stays until purge" test -d /var/lib/yunfan-tun

echo "== purge"
dpkg -P "$package" >"$scratch/purge.log" 2>&1
check "dpkg -P succeeds" test $? -eq 0
check "package unknown to dpkg" test -z "$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -v not-installed)"
left=$(find "$scratch"/layers_*/upper -iname '*yunfan*' -print)
check "nothing of ours is left (${left:-none})" test -z "$left"

checks_done
