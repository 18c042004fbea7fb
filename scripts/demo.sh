#!/usr/bin/env bash
# Starts webcgi behind lighttpd on 127.0.0.1 in a local recorder root, with
# the core-service stand-in and a fresh settings store when those programs
# are built.
#   scripts/demo.sh [start] [--root DIR] [--port N] [--build DIR]
#   scripts/demo.sh stop [--root DIR]
# Defaults: root ./demo-root, the first free port from 8080, build ./build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
action=start
root=./demo-root
port=
build=$top/build
while [ $# -gt 0 ]; do
  case $1 in
    start|stop) action=$1 ;;
    --root) root=$2; shift ;;
    --port) port=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [start|stop] [--root DIR] [--port N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$root"
root=$(cd "$root" && pwd)
run=$root/var/run

stop_pid() { # stops a process this script started, by the id it recorded
  local file=$run/$1.pid
  [ -f "$file" ] || return 0
  local pid
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$file"
}

if [ "$action" = stop ]; then
  stop_pid lighttpd
  stop_pid coresvc
  echo "demo: stopped (root $root)"
  exit 0
fi

lighttpd=/usr/sbin/lighttpd
[ -x "$lighttpd" ] || { echo "demo: $lighttpd is missing (Debian package lighttpd)" >&2; exit 1; }
webcgi=$build/webcgi/webcgi
[ -x "$webcgi" ] || { echo "demo: $webcgi is missing: build first" >&2; exit 1; }
find_program() { find "$build" -type f -perm -u+x -name "$1" -not -path '*/CMakeFiles/*' | head -n1; }

stop_pid lighttpd
stop_pid coresvc
mkdir -p "$root"/{tmp,dev/shm,var/run,var/log,mnt/nand/app,mnt/nand2,opt/app/www/webfile/json,www/cgi-bin,etc}

store=$(find_program nvr-store)
if [ -n "$store" ]; then
  rm -f "$root"/mnt/nand/app/kxdb.db*
  if NVR_ROOT=$root "$store" create; then
    echo "demo: fresh store in $root/mnt/nand/app"
  else
    echo "demo: note: '$store create' failed; the store was not created" >&2
  fi
else
  echo "demo: note: nvr-store is not built yet: no store created"
fi

coresvc=$(find_program coresvc)
if [ -n "$coresvc" ]; then
  NVR_ROOT=$root nohup "$coresvc" >"$root/var/log/coresvc.log" 2>&1 &
  echo $! >"$run/coresvc.pid"
  echo "demo: coresvc started (log $root/var/log/coresvc.log)"
else
  echo "demo: note: coresvc is not built yet: routes that ask the core service will time out"
fi

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -z "$port" ]; then
  port=8080
  while port_in_use "$port"; do port=$((port + 1)); done
fi

ln -sfn "$webcgi" "$root/www/cgi-bin/webcgi"
cat >"$root/etc/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "$root/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$root/var/log/lighttpd-error.log"
server.max-request-size = 65536
server.http-parseopts = ("url-normalize" => "disable", "url-ctrls-reject" => "enable")
alias.url = ("/cgi-bin/" => "$root/www/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.set-environment = ("NVR_ROOT" => "$root")
CONF
nohup "$lighttpd" -D -f "$root/etc/lighttpd.conf" >>"$root/var/log/lighttpd.out" 2>&1 &
echo $! >"$run/lighttpd.pid"
for _ in $(seq 50); do port_in_use "$port" && break; sleep 0.1; done
if ! port_in_use "$port"; then
  echo "demo: lighttpd did not start:" >&2
  tail -n 20 "$root/var/log/lighttpd-error.log" "$root/var/log/lighttpd.out" >&2 || true
  stop_pid lighttpd
  stop_pid coresvc
  exit 1
fi
echo "demo: webcgi at http://127.0.0.1:$port/cgi-bin/webcgi/<route> (root $root)"
echo "demo: stop with: $0 stop --root $root"
