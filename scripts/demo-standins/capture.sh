# The demo's record of the capture processes (sourced by killall, webmonitor
# and the tcpdump launcher). Each process that the demo's capture starts
# records itself as $NVR_ROOT/var/run/demo-capture/<name>.<pid>, holding its
# start time, so that a record never names a later process that got the same
# pid. Only recorded processes are ever ended.

[ -n "${NVR_ROOT:-}" ] && [ -d "$NVR_ROOT" ] || { echo "${0##*/}: NVR_ROOT names no demo root" >&2; exit 1; }
capture_dir=$NVR_ROOT/var/run/demo-capture

# The start time of a running process (field 22 of /proc/<pid>/stat);
# fails for no process or a zombie.
capture_start_time() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  set -- ${stat##*) }
  [ "$1" != Z ] || return 1
  echo "${20}"
}

capture_name_ok() { [[ $1 =~ ^[A-Za-z0-9_.-]+$ ]] && [ "$1" != . ] && [ "$1" != .. ]; }

# Records the calling shell (which may then exec the program) under a name.
capture_record() {
  mkdir -p "$capture_dir"
  capture_start_time $$ >"$capture_dir/$1.$$"
}

# Ends every recorded process of the name, each waited for (a process that
# has not ended after 5 s of SIGTERM gets SIGKILL). 0 when one was running.
capture_end() {
  local name=$1 file pid start ended=1 i
  for file in "$capture_dir/$name".*; do
    [ -f "$file" ] || continue
    pid=${file##*.}
    read -r start <"$file" || start=
    if [[ $pid =~ ^[0-9]+$ ]] && [ -n "$start" ] && [ "$(capture_start_time "$pid")" = "$start" ]; then
      kill -TERM "$pid" 2>/dev/null || true
      for ((i = 0; i < 100; i++)); do
        [ "$(capture_start_time "$pid")" = "$start" ] || break
        sleep 0.05
      done
      [ "$(capture_start_time "$pid")" != "$start" ] || kill -KILL "$pid" 2>/dev/null || true
      ended=0
    fi
    rm -f "$file"
  done
  return $ended
}
