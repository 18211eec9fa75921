#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix, so no run depends on a
# prefix left on the machine, on an X server of the prefix's own (Xvfb), so windows work on a
# machine without a display and never pop up on a developer's (YUNFAN_WINE_USE_DISPLAY=1 with a
# DISPLAY uses that one instead). "--init" creates the prefix and waits until Wine is idle;
# "--stop" ends the prefix's Wine and X server.
# With YUNFAN_WINDOWS_QT set, programs find Qt's and the C++ runtime's DLLs and Qt's plug-ins
# there, as a build-tree program must (the deployed folder holds its own copies).
set -eu
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$prefix"

display_file="$prefix/.xvfb-display"
pid_file="$prefix/.xvfb-pid"

if [ "${1-}" = "--stop" ]; then
  wineserver -k 2>/dev/null || true
  if [ -f "$pid_file" ]; then kill "$(cat "$pid_file")" 2>/dev/null || true; fi
  rm -f "$display_file" "$pid_file"
  exit 0
fi

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# One X server per prefix: Wine's desktop process keeps the display it first saw.
if [ "${YUNFAN_WINE_USE_DISPLAY-}" != 1 ] || [ -z "${DISPLAY-}" ]; then
  exec 8>"$prefix/.xvfb-lock"
  flock 8
  if ! { [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null && [ -s "$display_file" ]; }; then
    rm -f "$display_file"
    setsid Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp 9>"$display_file" \
      8>&- </dev/null >/dev/null 2>&1 &
    echo $! >"$pid_file"
    tries=0
    until [ -s "$display_file" ]; do
      tries=$((tries + 1))
      [ "$tries" -le 100 ] || { echo "wine-run.sh: Xvfb did not start" >&2; exit 1; }
      sleep 0.1
    done
  fi
  exec 8>&-
  export DISPLAY=":$(cat "$display_file")"
fi

if [ -n "${YUNFAN_WINDOWS_QT-}" ]; then
  gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  WINEPATH="$(windows_path "$YUNFAN_WINDOWS_QT/bin");$(windows_path "$YUNFAN_WINDOWS_QT/lib")"
  WINEPATH="$WINEPATH;$(windows_path "$gcc_runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
  QT_PLUGIN_PATH=$(windows_path "$YUNFAN_WINDOWS_QT/plugins")
  export WINEPATH QT_PLUGIN_PATH
fi

if [ "${1-}" = "--init" ]; then
  wineboot --init
  exec wineserver --wait
fi
exec wine "$@"
