# Writes to OUT, one a line, a command that compiles one source of a unit
# that the build compiles as one source (BUILD/compile_commands.json),
# alone and syntax only, with the unit's flags: every source but the unit's
# first. Units of platform/, webcgi/ and update/ (NVR_UNITY_LIBS) and of
# tests/ (NVR_UNITY_TESTS).
#   cmake -DBUILD=build -DOUT=list -P scripts/include_check.cmake
file(READ "${BUILD}/compile_commands.json" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(commands "")
set(units 0)
foreach(i RANGE ${last})
  string(JSON unit GET "${json}" ${i} file)
  string(FIND "${unit}" "${BUILD}/" at)
  if(NOT at EQUAL 0)
    continue()
  endif()
  string(LENGTH "${BUILD}/" skip)
  string(SUBSTRING "${unit}" ${skip} -1 relative)
  if(NOT relative MATCHES "^(platform|webcgi|update|tests)(/.*)?/unity_[0-9]+_(cxx|c)\\.(cxx|c)$")
    continue()
  endif()
  string(JSON dir GET "${json}" ${i} directory)
  string(JSON command GET "${json}" ${i} command)
  # "... -o <object> -c <unit>": the source in the unit's place, no object.
  string(REGEX REPLACE " -o [^ ]+ -c [^ ]+$" "" flags "${command}")
  if(flags STREQUAL command)
    message(FATAL_ERROR "unexpected command for ${unit}: ${command}")
  endif()
  math(EXPR units "${units} + 1")
  file(STRINGS "${unit}" includes REGEX "^#include \"")
  # The unit's first source follows nothing in it: the build itself compiles
  # it as it compiles alone (a unit of one source is the source itself).
  list(POP_FRONT includes)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
    string(APPEND commands "cd '${dir}' && ${flags} -fsyntax-only '${source}'\n")
  endforeach()
endforeach()
if(units EQUAL 0)
  message(FATAL_ERROR "no unit of one source in ${BUILD}/compile_commands.json (NVR_UNITY_LIBS or NVR_UNITY_TESTS ON, CMAKE_EXPORT_COMPILE_COMMANDS=ON)")
endif()
file(WRITE "${OUT}" "${commands}")
