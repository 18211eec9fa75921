#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix, so no run depends on a
# prefix left on the machine. "--init" creates the prefix and waits until Wine is idle.
set -eu
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$prefix"
if [ "${1-}" = "--init" ]; then
  wineboot --init
  exec wineserver --wait
fi
exec wine "$@"
