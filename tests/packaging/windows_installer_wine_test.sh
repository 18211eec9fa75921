#!/usr/bin/env bash
# The test installer run for real under Wine, in a fresh prefix: silent install, the files, the
# service "YunfanTun" as the service manager holds it, the data folder, the Start-menu entry, the
# Apps & features entry and the installed client started; an upgrade over the installed version;
# a silent uninstall that leaves no files, no service and no registry entries of ours, and the
# user's proxy settings as before.
# Usage: windows_installer_wine_test.sh INSTALLER.exe   (exit 77: cannot run here)
set -uo pipefail

installer=$(realpath "$1")
command -v wine >/dev/null || { echo "skipped: Wine is not installed"; exit 77; }

export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
WINEPREFIX=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1
wineserver --wait

source "$(dirname "$(realpath "$0")")/../support/checks.sh"
# The data of value $2 under key $1, as "TYPE DATA", or nothing.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name { $1 = ""; sub(/^ +/, ""); print }'
}
key_absent() { ! wine reg query "$1" >/dev/null 2>&1; }
# Runs a Windows program and waits for every process it started (an uninstaller re-runs itself
# from a temporary folder and returns at once).
run_and_wait() {
  wine "$@"
  local status=$?
  timeout 120 wineserver --wait
  return $status
}

drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/Program Files/Yunfan"
service_key='HKLM\System\CurrentControlSet\Services\YunfanTun'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Yunfan'
proxy_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Yunfan VPN.lnk"

# The user's own proxy, which nothing of ours may change.
wine reg add "$proxy_key" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$proxy_key" /v ProxyServer /t REG_SZ /d "http=10.1.2.3:8080" /f >/dev/null 2>&1
proxy_before="$(reg_value "$proxy_key" ProxyEnable) $(reg_value "$proxy_key" ProxyServer)"

check_installed() {
  for file in yunfan_client.exe yunfan_service.exe mihomo.exe geoip.dat geosite.dat uninstall.exe; do
    check "installed $file" test -f "$install_dir/$file"
  done
  check "service is its own process (0x10)" test "$(reg_value "$service_key" Type)" = "REG_DWORD 0x10"
  check "service starts automatically (2)" test "$(reg_value "$service_key" Start)" = "REG_DWORD 0x2"
  # Windows' service manager stores the path as REG_EXPAND_SZ, Wine's as REG_SZ.
  check "service path quoted" test "$(reg_value "$service_key" ImagePath | sed 's/^REG_[A-Z_]* //')" = \
    '"C:\Program Files\Yunfan\yunfan_service.exe"'
  check "service runs as LocalSystem" test "$(reg_value "$service_key" ObjectName)" = "REG_SZ LocalSystem"
  check "service data folder" test -d "$drive_c/ProgramData/YunfanTun"
  check "Start-menu entry" test -f "$shortcut"
  check "Apps & features entry" test "$(reg_value "$uninstall_key" QuietUninstallString)" = \
    'REG_SZ "C:\Program Files\Yunfan\uninstall.exe" /S'
}

echo "== silent install into a fresh prefix"
run_and_wait "$installer" /S
check "installer exits with 0" test $? -eq 0
check_installed
# The installed program runs with only what the installer put beside it (a one-shot mode: no
# proxy of ours to restore, so 0).
run_and_wait "$install_dir/yunfan_client.exe" --recover-proxy
check "the installed client starts and ends with 0" test $? -eq 0

echo "== upgrade over the installed version"
run_and_wait "$installer" /S
check "installer exits with 0 again" test $? -eq 0
check_installed

echo "== silent uninstall"
run_and_wait "$install_dir/uninstall.exe" /S
check "uninstaller exits with 0" test $? -eq 0
check "no program files" test ! -e "$install_dir"
check "no service" key_absent "$service_key"
check "no Apps & features entry" key_absent "$uninstall_key"
check "no service data folder" test ! -e "$drive_c/ProgramData/YunfanTun"
check "no Start-menu entry" test ! -e "$shortcut"
check "proxy settings as before" test \
  "$(reg_value "$proxy_key" ProxyEnable) $(reg_value "$proxy_key" ProxyServer)" = "$proxy_before"

checks_done
