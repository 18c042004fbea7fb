#!/bin/bash
# scripts/test.sh on a machine where packages are missing: it installs
# exactly the missing ones of scripts/packages.txt (through sudo when not
# root) before it builds, and builds nothing when the install fails. The
# programs it would run are fakes that write what they were asked to a log.
set -euo pipefail
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# fakes <uid> <apt-get status> <installed package>...
fakes() {
  rm -rf "$work/bin" "$work/log"
  mkdir -p "$work/bin"
  local uid=$1 apt_status=$2
  shift 2
  printf '%s\n' "$@" >"$work/installed"
  fake() { printf '#!/bin/bash\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
  fake dpkg "[ \"\$1\" = -s ] && grep -qxF -- \"\$2\" '$work/installed'"
  fake id "echo $uid"
  fake sudo "echo sudo >>'$work/log'; exec \"\$@\""
  fake apt-get "echo \"apt-get \$*\" >>'$work/log'; exit $apt_status"
  fake cmake "echo \"cmake \$1\" >>'$work/log'"
  fake ctest "echo ctest >>'$work/log'"
}

run_test_sh() { PATH="$work/bin:$PATH" bash "$top/scripts/test.sh" >"$work/out" 2>&1; }

mapfile -t all < <(sed -e 's/#.*//' "$top/scripts/packages.txt" | tr -s ' \t' '\n\n' | sed '/^$/d')
((${#all[@]} > 3)) || fail "the package list is empty"
last=$((${#all[@]} - 1))

# Everything installed: no apt-get, straight to the build.
fakes 0 0 "${all[@]}"
run_test_sh || fail "all installed: test.sh failed: $(cat "$work/out")"
[ "$(cat "$work/log")" = $'cmake -S\ncmake --build\nctest' ] || fail "all installed: $(cat "$work/log")"

# Two missing, as root: they alone are installed, in list order, then the build.
fakes 0 0 "${all[@]:1:last-1}"
run_test_sh || fail "two missing: test.sh failed: $(cat "$work/out")"
want="apt-get update -q
apt-get install -y -q ${all[0]} ${all[last]}
cmake -S
cmake --build
ctest"
[ "$(cat "$work/log")" = "$want" ] || fail "two missing as root: $(cat "$work/log")"

# Not root: through sudo.
fakes 1000 0 "${all[@]:1}"
run_test_sh || fail "not root: test.sh failed: $(cat "$work/out")"
want="sudo
apt-get update -q
sudo
apt-get install -y -q ${all[0]}
cmake -S
cmake --build
ctest"
[ "$(cat "$work/log")" = "$want" ] || fail "not root: $(cat "$work/log")"

# The install fails: test.sh fails and builds nothing.
fakes 0 100 "${all[@]:1}"
if run_test_sh; then fail "failed install: test.sh succeeded"; fi
grep -q cmake "$work/log" && fail "failed install: it built anyway"
grep -q "${all[0]}" "$work/out" || fail "failed install: the missing package is not named: $(cat "$work/out")"

# demo.sh and .ci/run read no list of their own.
grep -q 'scripts/packages.sh' "$top/scripts/demo.sh" || fail "demo.sh does not use the shared list"
grep -qE 'PACKAGES=|apt-get' "$top/.ci/run" && fail ".ci/run keeps a package list of its own"
grep -q 'scripts/test.sh' "$top/.ci/run" || fail ".ci/run no longer runs scripts/test.sh"

# Every machine program a route runs in the demo's root (the list demo.sh
# links, and tcpdump) comes from a package of the list: a fresh machine that
# installed the list runs every route whole.
mapfile -t tools < <(sed -n 's/^for tool in \(.*\); do$/\1/p' "$top/scripts/demo.sh" | tr ' ' '\n')
((${#tools[@]} >= 2)) || fail "demo.sh names no machine programs to link"
grep -q 'command -v tcpdump' "$top/scripts/demo.sh" || fail "demo.sh no longer links the machine's tcpdump"
if command -v dpkg-query >/dev/null; then
  for tool in "${tools[@]}" tcpdump; do
    owners=$(dpkg-query -S "*bin/$tool" 2>/dev/null | sed -n "s|^\([^:]*\): .*bin/$tool\$|\1|p" | tr ', ' '\n\n')
    [ -n "$owners" ] || { fail "no installed package holds $tool"; continue; }
    grep -qxF -f <(printf '%s\n' "${all[@]}") <<<"$owners" ||
      fail "$tool comes from $(echo $owners), which scripts/packages.txt does not list"
  done
fi

((failures == 0)) && echo "package check: all cases passed"
exit $((failures ? 1 : 0))
