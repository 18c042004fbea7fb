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
