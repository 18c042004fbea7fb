#!/bin/bash
# layering_check.sh on small trees: which lines of the framework or of
# platform it refuses, and which it lets through.
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case <expected status> <file below the tree> <line>
case_() {
  local want=$1 file=$2 line=$3 t=$work/tree
  rm -rf "$t"
  mkdir -p "$t/webcgi/framework" "$t/webcgi/camera" "$t/platform/kxfs" "$t/update"
  echo '#pragma once' >"$t/webcgi/framework/shared_records.h"
  echo '#pragma once' >"$t/webcgi/camera/camera_store.h"
  echo '#pragma once' >"$t/webcgi/camera/cgi_reply.h" # a module header named like a framework one
  echo '#pragma once' >"$t/webcgi/framework/cgi_reply.h"
  echo '#pragma once' >"$t/update/update_image.h"
  mkdir -p "$(dirname "$t/$file")"
  printf '%s\n' "$line" >>"$t/$file"
  bash "$check" "$t" >"$work/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $file: '$line' gave $got, want $want:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
}

case_ 0 webcgi/framework/a.cpp '#include "shared_records.h"'
case_ 0 webcgi/framework/a.cpp '#include "cgi_reply.h"'
case_ 0 webcgi/framework/a.cpp '#include <vector>'
case_ 0 webcgi/camera/a.cpp '#include "../framework/shared_records.h"'
case_ 1 webcgi/framework/a.cpp '#include "../camera/camera_store.h"'
case_ 1 webcgi/framework/a.h '  #  include "camera_store.h"'
case_ 1 webcgi/framework/a.def '#include "webcgi/camera/camera_store.h"'
case_ 1 platform/kxfs/a.cpp '#include "update_image.h"'
case_ 1 platform/kxfs/a.c '#include "camera_store.h"'
case_ 1 platform/kxfs/CMakeLists.txt 'target_link_libraries(kxfs PRIVATE webcgi_store_kinds)'
case_ 0 platform/kxfs/CMakeLists.txt '# linked into webcgi_framework'
case_ 1 webcgi/framework/CMakeLists.txt 'target_link_libraries(webcgi_framework PUBLIC webcgi_camera)'
case_ 0 webcgi/framework/CMakeLists.txt 'target_link_libraries(webcgi_main PUBLIC webcgi_framework)'

[ "$failures" = 0 ] || exit 1
echo "layering check: all cases hold"
