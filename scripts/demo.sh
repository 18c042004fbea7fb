#!/usr/bin/env bash
# Installs what is missing, builds when needed and starts webcgi behind
# nginx and fcgiwrap on 127.0.0.1 in a local recorder root, with the core-service
# stand-in, a fresh settings store and its first administrator. The root
# holds every program a route runs: the project's own from the build, the
# machine's harmless ones, and the stand-ins of scripts/demo-standins/ for
# those that would act on the machine.
#   scripts/demo.sh [start] [--install | --prebuilt] [--user NAME]
#                   [--password PASS|-] [--root DIR] [--port N] [--build DIR]
#   scripts/demo.sh stop [--root DIR]
# Defaults: user "admin" with a random password printed once, root
# ./demo-root, the first free port from 8080, build ./build. --install (or a
# missing package while running as root) installs the Debian packages of
# scripts/packages.txt; --prebuilt installs and builds nothing and takes the
# programs of --build as they are. "--password -" reads the password from
# standard input. stop ends the packet capture, nginx, fcgiwrap
# with its programs, and coresvc.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
action=start
install=0
prebuilt=0
user=admin
password=
root=./demo-root
port=
build=$top/build
usage() {
  echo "usage: $0 [start] [--install | --prebuilt] [--user NAME] [--password PASS|-] [--root DIR] [--port N] [--build DIR]" >&2
  echo "       $0 stop [--root DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    start|stop) action=$1 ;;
    --install) install=1 ;;
    --prebuilt) prebuilt=1 ;;
    --user|--password|--root|--port|--build)
      [ $# -ge 2 ] || usage
      case $1 in
        --user) user=$2 ;;
        --password) password=$2 ;;
        --root) root=$2 ;;
        --port) port=$2 ;;
        --build) build=$2 ;;
      esac
      shift ;;
    *) usage ;;
  esac
  shift
done
((install && prebuilt)) && usage
[ -z "$port" ] || [[ $port =~ ^[0-9]+$ ]] || { echo "demo: --port takes a number" >&2; exit 2; }
mkdir -p "$root"
root=$(cd "$root" && pwd)
[ "$root" != / ] || { echo "demo: the root cannot be /" >&2; exit 2; }
# The root is written into the nginx configuration as it is.
case $root in *[\"\\@\|\&\ \;\$\{\}\#\']*) echo "demo: the root's path cannot hold a blank or any of \" \\ @ | & ; \$ { } # '" >&2; exit 2 ;; esac
run=$root/var/run

stop_pid() { # stops the processes this script started, by the ids it recorded
  local name file pid pids=()
  for name; do
    file=$run/$name.pid
    [ -f "$file" ] || continue
    pid=$(cat "$file")
    # One that leads a process group of its own (fcgiwrap) ends with its group.
    [ "$(ps -o pgid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$pid" ] && pid=-$pid
    kill -0 -- "$pid" 2>/dev/null && kill -- "$pid" && pids+=("$pid")
    rm -f "$file"
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 -- "$pid" 2>/dev/null || break; sleep 0.1; done
  done
}

# The packet capture's monitor and tcpdump, through the root's own killall,
# which ends only the processes the capture recorded under the root.
stop_capture() {
  [ -x "$root/usr/bin/killall" ] || return 0
  NVR_ROOT=$root "$root/usr/bin/killall" webmonitor tcpdump 2>/dev/null || true
}

stop_all() {
  stop_capture
  stop_pid webserver fcgiwrap coresvc
}

if [ "$action" = stop ]; then
  stop_all
  echo "demo: stopped (root $root)"
  exit 0
fi

if [ "$password" = - ]; then
  IFS= read -r password || true
fi
[ "${#user}" -ge 1 ] && [ "${#user}" -le 31 ] || { echo "demo: --user takes 1 to 31 characters" >&2; exit 2; }

# The packages of the one list that CI and the tests install too.
source "$top/scripts/packages.sh"
missing=()
((prebuilt)) || mapfile -t missing < <(nvr_missing_packages)
if ((${#missing[@]})); then
  if ((install)) || [ "$(id -u)" -eq 0 ]; then
    nvr_install_packages "${missing[@]}" || exit 1
  else
    echo "demo: missing Debian packages: ${missing[*]}" >&2
    echo "demo: run '$0 --install' (uses sudo) or install them yourself" >&2
    exit 1
  fi
fi

webcgi=$build/webcgi/webcgi
store=$build/platform/vodaved/nvr-store
store_user=$build/webcgi/admin/nvr-store-user
coresvc=$build/platform/coresvc/coresvc
kxprofile=$build/platform/kxprofile/kxprofile
oemunzip=$build/platform/oemunzip/oemunzip
programs=("$webcgi" "$store" "$store_user" "$coresvc" "$kxprofile" "$oemunzip")
built() { for p in "${programs[@]}"; do [ -x "$p" ] || return 1; done; }
if ! built && ((prebuilt)); then
  echo "demo: --prebuilt, but $build lacks some of ${programs[*]}" >&2
  exit 1
fi
if ! built; then
  echo "demo: building (Release) in $build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$root/build.log" 2>&1 ||
      { tail -n 30 "$root/build.log" >&2; echo "demo: cmake failed (log $root/build.log)" >&2; exit 1; }
  fi
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target webcgi nvr-store nvr-store-user coresvc kxprofile oemunzip \
    >>"$root/build.log" 2>&1 ||
    { tail -n 30 "$root/build.log" >&2; echo "demo: build failed (log $root/build.log)" >&2; exit 1; }
  built || { echo "demo: the build made no ${programs[*]}" >&2; exit 1; }
fi

stop_all
# A fresh recorder state: no store, no sessions, no journal of an earlier run.
rm -rf "$root"/mnt/nand/app "$root"/mnt/nand2/oem.db "$root"/var/run/webcgi "$root"/var/run/coresvc \
  "$root"/mnt/nand/coresvc
rm -rf "$run"/demo-capture
rm -f "$run"/demo-chipinfo
mkdir -p "$root"/{tmp,dev/shm,var/run,var/log,mnt/nand/app,mnt/nand2,opt/app/www/webfile/json,www/cgi-bin,etc}
mkdir -p "$root"/{proc,mnt/sda1,usr/bin,usr/sbin,usr/lib/demo}

# One disk for the packet capture: a folder of the root that the root's
# mount table names as the first disk's mount point, writable for all, as
# tcpdump writes its files as its own user once it has opened the interface.
printf '%s\n' "/dev/root / ext4 rw 0 0" "/dev/sda1 /mnt/sda1 ext4 rw 0 0" >"$root/proc/mounts"
chmod 1777 "$root/mnt/sda1"

# The programs the routes run: under NVR_ROOT webcgi runs only what the
# root's bin folders hold. The project's own come from the build, the
# machine's where running them does no harm; the stand-ins act on the root
# alone (chip record, capture monitor, a killall of the capture's own
# processes) where the recorder's programs would act on the machine.
standins=$top/scripts/demo-standins
place() { ln -sfn "$1" "$root/$2"; }
place "$kxprofile" usr/bin/kxprofile
place "$oemunzip" usr/bin/oemunzip
for tool in tar uptime; do
  host=$(command -v "$tool") || { echo "demo: no $tool on this machine" >&2; exit 1; }
  place "$host" "usr/bin/$tool"
done
place "$standins/killall" usr/bin/killall
place "$standins/kxchip_update" usr/bin/kxchip_update
place "$standins/webmonitor" www/webmonitor
# tcpdump runs through a launcher that records its process for killall.
tcpdump=$(PATH=$PATH:/usr/sbin:/sbin command -v tcpdump || true)
if [ -n "$tcpdump" ] && [ "$(readlink -f "$tcpdump")" != "$(readlink -f "$standins/tcpdump")" ]; then
  place "$tcpdump" usr/lib/demo/tcpdump
  place "$standins/tcpdump" usr/sbin/tcpdump
else
  rm -f "$root/usr/lib/demo/tcpdump" "$root/usr/sbin/tcpdump"
  # Only with --prebuilt: otherwise the package list (tcpdump) was installed.
  echo "demo: no tcpdump on this machine (package tcpdump of scripts/packages.txt): a packet capture records nothing"
fi

# A small translation of the log pages' type names.
mkdir -p "$root"/opt/app/trans
cat >"$root"/opt/app/trans/en-US.json <<'TRANS'
{"1":"All","2":"Event","3":"Operation","4":"Information","5":"Exception","6":"Debug","10":"All types",
 "201":"Login","202":"Logout","204":"User accounts","207":"Disk format","921":"Add user","922":"Edit user"}
TRANS
NVR_ROOT=$root "$store" create || { echo "demo: '$store create' failed" >&2; exit 1; }
echo "demo: fresh store in $root/mnt/nand/app"

# The recorder's core service installs a certificate it is given ("/7084"):
# the stand-in answers so; every other request keeps its default answer.
mkdir -p "$run/coresvc/replies"
echo "data=01000000" >"$run/coresvc/replies/3318"
NVR_ROOT=$root nohup "$coresvc" >"$root/var/log/coresvc.log" 2>&1 &
echo $! >"$run/coresvc.pid"
for _ in $(seq 50); do [ -S "$run/kxsocket" ] && break; sleep 0.1; done
if [ ! -S "$run/kxsocket" ]; then
  echo "demo: coresvc did not start:" >&2
  tail -n 20 "$root/var/log/coresvc.log" >&2 || true
  stop_pid coresvc
  exit 1
fi
echo "demo: coresvc started (log $root/var/log/coresvc.log, journal $run/coresvc/journal)"

generated=0
if [ -z "$password" ]; then
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  generated=1
fi
# The password travels on standard input, never on a command line.
if ! printf '%s\n' "$password" | NVR_ROOT=$root "$store_user" add-admin "$user" - >/dev/null; then
  echo "demo: the administrator '$user' could not be created" >&2
  stop_pid coresvc
  exit 1
fi

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -z "$port" ]; then
  port=8080
  while port_in_use "$port"; do port=$((port + 1)); done
fi

ln -sfn "$webcgi" "$root/www/cgi-bin/webcgi"
# webcgi gets only the variables nginx passes: the request's own, the root,
# and a sanitizer build's options when they are set.
cgi_env="        fastcgi_param NVR_ROOT \"$root\";"
for var in ASAN_OPTIONS UBSAN_OPTIONS; do
  value=${!var:-}
  [[ $value =~ ^[A-Za-z0-9_=:,./-]+$ ]] && cgi_env+=$'\n'"        fastcgi_param $var \"$value\";"
done
# The repository's one nginx configuration, filled in for this root: the
# tests run the same file (config/nginx.conf.in). Its workers run as this
# user (nginx reads it only when started as root).
conf=$root/etc/nginx.conf
owner="$(id -un) $(id -gn)"
ROOT=$root PORT=$port OWNER=$owner CGI_ENV=$cgi_env perl -pe '
  s/\@ROOT\@/$ENV{ROOT}/g; s/\@PORT\@/$ENV{PORT}/g; s/\@USER\@/$ENV{OWNER}/g; s/\@CGI_ENV\@/$ENV{CGI_ENV}/g' \
  "$top/config/nginx.conf.in" >"$conf.new"
if grep -qE '@[A-Z_]+@' "$conf.new"; then
  echo "demo: $top/config/nginx.conf.in holds a word the demo does not fill in" >&2
  exit 1
fi
mv "$conf.new" "$conf"
mkdir -p "$root/var/cache/nginx" "$root/var/log"
chmod 0700 "$root/var/cache/nginx"
# The server's descriptors: one a connection and one more for each request
# passed on (config/nginx.conf.in, worker_rlimit_nofile); without root nginx
# may raise its limit only up to the hard one.
soft=$(ulimit -S -n)
if [ "$soft" != unlimited ] && [ "$soft" -lt 40000 ]; then
  ulimit -S -n 40000 2>/dev/null || ulimit -S -n "$(ulimit -H -n)" 2>/dev/null || true
fi
# fcgiwrap keeps 64 programs ready, each running webcgi for one whole request
# nginx passes on. It leads a process group of its own, which stop ends with
# the programs it runs.
rm -f "$run/fcgiwrap.sock"
setsid /usr/sbin/fcgiwrap -c 64 -s "unix:$run/fcgiwrap.sock" </dev/null >>"$root/var/log/fcgiwrap.out" 2>&1 &
echo $! >"$run/fcgiwrap.pid"
for _ in $(seq 50); do [ -S "$run/fcgiwrap.sock" ] && break; sleep 0.1; done
if [ ! -S "$run/fcgiwrap.sock" ]; then
  echo "demo: fcgiwrap did not start:" >&2
  tail -n 20 "$root/var/log/fcgiwrap.out" >&2 || true
  stop_pid fcgiwrap coresvc
  exit 1
fi
# nginx writes its main process's id into "$run/webserver.pid" (the
# configuration's pid) and removes it when it ends.
nohup /usr/sbin/nginx -p "$root/" -e "$root/var/log/nginx-error.log" -c "$conf" \
  </dev/null >>"$root/var/log/nginx.out" 2>&1 &
echo $! >"$run/webserver.pid"
for _ in $(seq 50); do port_in_use "$port" && break; sleep 0.1; done
if ! port_in_use "$port" || ! kill -0 "$(cat "$run/webserver.pid")" 2>/dev/null; then
  echo "demo: nginx did not start:" >&2
  tail -n 20 "$root/var/log/nginx-error.log" "$root/var/log/nginx.out" >&2 || true
  stop_pid webserver fcgiwrap coresvc
  exit 1
fi
url=http://127.0.0.1:$port/cgi-bin/webcgi
echo "demo: webcgi at $url/<route> (root $root)"
if ((generated)); then
  echo "demo: login: user '$user', password '$password' (generated; shown only now)"
else
  echo "demo: login: user '$user' with the password you gave"
fi
echo "demo: the login sends the password's MD5 digest, e.g."
echo "  md5=\$(printf %s 'PASSWORD' | md5sum | cut -d' ' -f1)"
echo "  curl -s -H 'Content-Type: application/json' -d '{\"userName\":\"$user\",\"md5\":\"'\$md5'\"}' $url/1000"
echo "  curl -s -H 'Cookie: sessionId=<sessionId of the reply>' $url/6070"
echo "demo: packet capture (\"/8005\") into the demo's disk: \"mntPath\":\"/mnt/sda1\", \"nic\":\"lo\""
echo "demo: stop with: $0 stop --root $root"
