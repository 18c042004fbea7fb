#!/usr/bin/env bash
# The demo as a user runs it: scripts/demo.sh starts on a free port in a
# temporary root with the programs of the given build (nothing installed or
# built), and every route that runs a program answers through the web server and
# curl: configuration export, download and import, certificate install, OEM
# package, system information, chip record, packet capture. demo.sh stop
# then leaves no process of the demo running.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
demo=$src/scripts/demo.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/demo_test.XXXXXX")
root=$work/root
failures=0
checks=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect NAME GOT WANT
expect() {
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: got '$2', want '$3'"
}
# expect_true NAME COMMAND...
expect_true() {
  local name=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$name"
}
show_logs() {
  local f
  for f in "$work/demo.out" "$root"/var/log/*; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
}
# Whatever a failed stop left of this root's processes is ended too.
cleanup() {
  local pid
  "$demo" stop --root "$root" >/dev/null 2>&1
  for pid in $(demo_processes | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the command succeeds, polling; a bound far beyond what the
# programs need (the answer comes as soon as the condition holds).
wait_until() {
  local i
  for ((i = 0; i < 600; i++)); do
    "$@" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}
alive() { kill -0 "$1" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }
gone() { ! alive "$1"; }

# Every process whose command line or environment names the demo's root: the
# demo's nginx and fcgiwrap (their command lines), coresvc, webcgi and what the routes
# started (NVR_ROOT), as "pid command".
demo_processes() {
  local dir pid argv envv a hit
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    { mapfile -d '' -t argv <"$dir/cmdline"; } 2>/dev/null || continue
    { mapfile -d '' -t envv <"$dir/environ"; } 2>/dev/null || envv=()
    hit=0
    for a in "${argv[@]}"; do [[ $a == *"$root/"* ]] && hit=1; done
    for a in "${envv[@]}"; do [ "$a" = "NVR_ROOT=$root" ] && hit=1; done
    ((hit)) && echo "$pid ${argv[*]}"
  done
  return 0
}

# The machine's tcpdump as the demo links it: this one, found first on the
# PATH, notes its arguments, writes the ring's first file and runs until it
# is ended. It never captures anything.
mkdir -p "$work/bin"
cat >"$work/bin/tcpdump" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$work/tcpdump.args"
out=; prev=
for a; do [ "\$prev" = -w ] && out=\$a; prev=\$a; done
[ -n "\$out" ] && printf 'packets\n' >"\${out}0"
exec sleep 300
FAKE
chmod +x "$work/bin/tcpdump"

# A sanitizer build's programs (webcgi through the web server too) report without
# the leak check, as the project's tests run them.
[ -n "${NVR_CHILD_ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS=$NVR_CHILD_ASAN_OPTIONS

password="Demo-$RANDOM-$RANDOM"
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
started=0
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 25000))
  port_in_use "$port" && continue
  if printf '%s\n' "$password" | PATH="$work/bin:$PATH" "$demo" start --prebuilt --root "$root" --build "$build" \
    --password - --port "$port" >"$work/demo.out" 2>&1; then
    started=1
    break
  fi
done
if ! ((started)); then
  echo "FAIL: the demo did not start" >&2
  show_logs
  exit 1
fi
expect "the given password is not printed" "$(grep -c -- "$password" "$work/demo.out")" 0

url=http://127.0.0.1:$port/cgi-bin/webcgi
sid=
# post ROUTE JSON: the reply's body
post() {
  curl -sS --max-time 120 -H "Cookie: sessionId=$sid" -H 'Content-Type: application/json' --data-binary "$2" "$url$1"
}
# upload ROUTE FILE NAME: a multipart POST as a browser sends a file
upload() {
  curl -sS --max-time 120 -H "Cookie: sessionId=$sid" -F "file=@$2;filename=$3" "$url$1"
}
get() { curl -sS --max-time 120 -H "Cookie: sessionId=$sid" "$url$1"; }

md5=$(printf %s "$password" | md5sum | cut -d' ' -f1)
login=$(post /1000 '{"userName":"admin","md5":"'"$md5"'"}')
sid=$(sed -n 's/.*"sessionId": "\([0-9a-f]\{32\}\)".*/\1/p' <<<"$login")
if [ -z "$sid" ]; then
  echo "FAIL: no login: $login" >&2
  show_logs
  exit 1
fi

# The general settings page's device id and host name.
identity() {
  local a
  a=$(post /6080 '{}')
  echo "$(grep -o '"deviceId": [0-9]*' <<<"$a") $(grep -o '"hostname": "[^"]*"' <<<"$a")"
}

# Configuration: export, download, change, import brings the export back.
expect "host name set" "$(post /1012 '{"hostName":"front-door","deviceId":17}')" OK
export_reply=$(post /1007 '{}')
name=
[[ $export_reply =~ ^OK\ filename=(config_[0-9]+\.db)$'\r'$ ]] && name=${BASH_REMATCH[1]}
expect_true "export names its file: '$export_reply'" [ -n "$name" ]
expect_true "the export is in /tmp" [ -f "$root/tmp/$name" ]
cp "$root/tmp/$name" "$work/exported.db" 2>/dev/null
expect "the export is an SQLite database" "$(head -c 15 "$work/exported.db" 2>/dev/null)" "SQLite format 3"
curl -sS --max-time 120 -H "Cookie: sessionId=$sid" -H 'Content-Type: application/json' --data-binary '{}' \
  -D "$work/headers" -o "$work/saved.db" "$url/1013"
expect_true "the download is the export" cmp -s "$work/saved.db" "$work/exported.db"
expect_true "the download names the file" grep -q "^Content-Disposition: attachment; filename= $name"$'\r'"\$" \
  "$work/headers"
expect_true "the download removes the export" [ ! -e "$root/tmp/$name" ]
expect "host name changed" "$(post /1012 '{"hostName":"back-yard","deviceId":99}')" OK
expect "changed settings shown" "$(identity)" '"deviceId": 99 "hostname": "back-yard"'
expect "import" "$(upload /1008 "$work/saved.db" "$name")" OK
expect "imported settings shown" "$(identity)" '"deviceId": 17 "hostname": "front-door"'
expect "a file that is no export is refused" "$(upload /1008 "$work/headers" config_1.db)" "CGI ERROR"
expect "the refused file changed nothing" "$(identity)" '"deviceId": 17 "hostname": "front-door"'

# Certificate install.
printf -- '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n' >"$work/cert.pem"
expect "certificate install" "$(upload /7084 "$work/cert.pem" browser.pem)" OK
expect_true "the certificate is in place" cmp -s "$root/mnt/nand/ssl/ssl_cert.pem" "$work/cert.pem"

# An OEM package made as the README says.
key=Maker-Key_2026
mkdir -p "$work/oem/files/web/img"
printf 'oem database' >"$work/oem/files/oem.db"
printf 'logo' >"$work/oem/files/web/img/logo.png"
(
  set -e
  cd "$work/oem"
  (cd files && zip -q -r ../oem.zip .)
  KEYHEX=$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')
  while [ ${#KEYHEX} -lt 64 ]; do KEYHEX="${KEYHEX}0"; done
  openssl rand 16 >iv.bin
  IV=$(od -An -v -tx1 iv.bin | tr -d ' \n')
  openssl enc -aes-256-cbc -K "$KEYHEX" -iv "$IV" -in oem.zip -out oem.enc
  cat iv.bin oem.enc | openssl base64 >oem.pkg
) || fail "the OEM package could not be made (zip, openssl)"
expect "OEM package" "$(upload "/oem?aes=$key" "$work/oem/oem.pkg" oem.pkg)" OK
expect "OEM files unpacked" "$(cat "$root/mnt/nand2/oem.db" "$root/mnt/nand2/web/img/logo.png" 2>&1)" "oem databaselogo"
expect_true "OEM marker" [ -f "$root/mnt/nand2/oem_upload" ]

# System information: the uptime cut before its user count.
info=$(post /1009 '{}')
uptime=$(sed -n 's/.*"uptime": "\([^"]*\)".*/\1/p' <<<"$info")
expect_true "system information has an uptime: $info" grep -q ' up ' <<<"$uptime"
expect_true "the uptime ends before the user count: '$uptime'" eval '! grep -q "users" <<<"$uptime"'

# The chip record: read, one field rewritten, read back.
expect "chip record" "$(get '/vb.htm?paratest=chipinfo')" "OK chipinfo=KXN000000H00E0000000S00000000000"
expect "chip field rewritten" "$(get '/vb.htm?modelupdate=NDEMO01')" "OK modelupdate"
expect "chip record rewritten" "$(get '/vb.htm?paratest=chipinfo')" "OK chipinfo=KXNDEMO01H00E0000000S00000000000"

# Packet capture into the demo's disk: start, stop, download.
records=$root/var/run/demo-capture
recorded_pid() { local f=("$records/$1".*); [ -f "${f[0]}" ] && echo "${f[0]##*.}"; }
start=$(post /8005 '{"nic":"lo","ip":"","port":"","mntPath":"/mnt/sda1"}')
capture=$(sed -n 's/^{ "dirPath": "\\\/mnt\\\/sda1", "fileName": "\(qtpcap-[0-9]\{14\}\)" }$/\1/p' <<<"$start")
expect_true "capture started: $start" [ -n "$capture" ]
expect_true "tcpdump recorded" wait_until recorded_pid tcpdump
expect_true "webmonitor recorded" wait_until recorded_pid webmonitor
tcpdump_pid=$(recorded_pid tcpdump)
monitor_pid=$(recorded_pid webmonitor)
expect_true "tcpdump runs" alive "${tcpdump_pid:-0}"
expect_true "webmonitor runs" alive "${monitor_pid:-0}"
expect_true "tcpdump noted its arguments" wait_until [ -s "$work/tcpdump.args" ]
expect "tcpdump's arguments" "$(head -n 10 "$work/tcpdump.args" 2>/dev/null | tr '\n' ' ')" \
  "-i lo -s 0 -C 25 -W 2 -w $root/mnt/sda1/$capture "
expect "capture stop" "$(post /8006 '{}')" OK
expect_true "the stop ends tcpdump" wait_until gone "${tcpdump_pid:-0}"
expect_true "the stop leaves webmonitor" alive "${monitor_pid:-0}"
get_tar=$(curl -sS --max-time 120 -H "Cookie: sessionId=$sid" --data-binary "/mnt/sda1/$capture" \
  -o "$work/packet.tar" -w '%{content_type}' "$url/8007")
expect "capture download" "$get_tar" application/octet-stream
expect "capture archive" "$(tar -tf "$work/packet.tar" 2>&1)" "${capture}0.pcap"
expect "the download clears the folder" "$(ls -A "$root/mnt/sda1")" ""

# Stop: nothing of the demo runs on.
webserver_pid=$(cat "$root/var/run/webserver.pid")
fcgiwrap_pid=$(cat "$root/var/run/fcgiwrap.pid")
coresvc_pid=$(cat "$root/var/run/coresvc.pid")
before=$(demo_processes)
for pid in "$webserver_pid" "$fcgiwrap_pid" "$coresvc_pid" "${monitor_pid:-0}"; do
  expect_true "process $pid is seen as the demo's before the stop: $before" grep -q "^$pid " <<<"$before"
done
expect_true "demo.sh stop" "$demo" stop --root "$root" >/dev/null
expect "left running after the stop" "$(demo_processes)" ""
for pid in "$webserver_pid" "$fcgiwrap_pid" "$coresvc_pid" "${monitor_pid:-0}"; do
  expect_true "process $pid ended" gone "$pid"
done
expect "capture records left" "$(ls -A "$records" 2>/dev/null)" ""
expect "sanitizer reports" "$(grep -l -E 'SUMMARY: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)' \
  "$root"/var/log/* 2>/dev/null)" ""

((failures)) && show_logs
echo "demo_test: $((checks - failures)) passed, $failures failed"
((failures == 0))
