#!/bin/bash
# The webcgi program starts once per request; linked statically it loads no
# shared object. A library that comes in as a shared object turns the link
# shared with only a configure warning: this fails the build's tests instead.
set -u
prog=$1
if readelf -lW "$prog" | grep -qE '^\s*(INTERP|DYNAMIC)\b'; then
  echo "$prog loads shared objects:"
  readelf -dW "$prog" | grep NEEDED
  exit 1
fi
echo "$prog is linked statically"

# The code a request runs lies together at the start of the text
# (webcgi/hot_text.ld): the request's entry, its session check and dispatch,
# the C library's start and SQLite's statement preparation. A function named
# here outside that section means the layout script is missing from the link
# or no longer names it: run bench/hot_text again.
range=$(readelf -SW "$prog" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 == ".text.hot_path" { print $3, $5 }')
if [ -z "$range" ]; then
  echo "$prog has no .text.hot_path section"
  exit 1
fi
read -r start size <<<"$range"
start=$((16#$start)); end=$((start + 16#$size))
missing=0
for fn in main _Z12cgi_main_runv _Z19cgi_request_allowedv _Z14DispatchWebReqPKcS0_ __libc_start_main sqlite3_prepare_v2; do
  addr=$(nm "$prog" | awk -v f="$fn" '$3 == f { print $1; exit }')
  if [ -z "$addr" ] || (( 16#$addr < start || 16#$addr >= end )); then
    echo "$fn (${addr:-not found}) is outside .text.hot_path"
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
echo "$prog keeps its request path in .text.hot_path"
