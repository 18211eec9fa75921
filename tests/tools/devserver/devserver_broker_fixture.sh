#!/bin/sh
# Starts or stops the host's yunfan_devserver_broker for the Windows build's tests under Wine.
#   devserver_broker_fixture.sh start|stop LINUX_BUILD ADDRESS_FILE
set -eu
action=$1
host_build=$2
address_file=$3
pid_file="$address_file.pid"
broker="$host_build/tests/tools/devserver/yunfan_devserver_broker"
devserver="$host_build/tools/devserver/yunfan_devserver"

stop() {
  if [ -f "$pid_file" ]; then
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null || true
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pid_file" "$address_file"
}

case "$action" in
  stop) stop ;;
  start)
    stop
    for program in "$broker" "$devserver"; do
      [ -x "$program" ] || { echo "missing $program: build the linux preset first" >&2; exit 1; }
    done
    setsid "$broker" "$devserver" "$address_file" </dev/null >"$address_file.log" 2>&1 &
    echo $! >"$pid_file"
    tries=0
    until [ -s "$address_file" ]; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then
        echo "yunfan_devserver_broker did not start:" >&2
        cat "$address_file.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    ;;
  *) echo "usage: $0 start|stop LINUX_BUILD ADDRESS_FILE" >&2; exit 2 ;;
esac
