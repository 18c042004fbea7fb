#!/bin/bash
# layering_check.sh <top>: the framework (webcgi/framework) and platform
# include no header of a module folder (webcgi/<module>, webcgi itself,
# update), and their CMake files link no module target. Prints each
# offending line; exit status 1 when there is one.
set -u
top=$1
cd "$top" || exit 2
lower=(webcgi/framework platform)
status=0

# Header names that only the folders above provide.
declare -A upper lowers
while IFS= read -r f; do upper[${f##*/}]=1; done < <(
  find webcgi update -maxdepth 2 -type f \( -name '*.h' -o -name '*.def' -o -name '*.inl' \) \
    -not -path 'webcgi/framework/*' 2>/dev/null)
while IFS= read -r f; do lowers[${f##*/}]=1; done < <(
  find "${lower[@]}" -type f \( -name '*.h' -o -name '*.def' -o -name '*.inl' \) 2>/dev/null)

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  [[ ${rest#*:} =~ include[[:space:]]*\"([^\"]+)\" ]] || continue
  name=${BASH_REMATCH[1]}
  base=${name##*/}
  if [[ $name == *../* || $name == webcgi/* || $name == update/* ]] ||
     { [ -n "${upper[$base]:-}" ] && [ -z "${lowers[$base]:-}" ]; }; then
    echo "$file:$line includes \"$name\" from above the framework"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${lower[@]}" \
           --include='*.cpp' --include='*.c' --include='*.h' --include='*.def' --include='*.inl' 2>/dev/null)

# CMake: platform names no webcgi target or folder; the framework names no
# module target or module folder.
while IFS= read -r hit; do
  echo "$hit: platform depends on webcgi"
  status=1
done < <(find platform -name CMakeLists.txt -exec grep -nHE '\bwebcgi_[A-Za-z0-9_]+|/webcgi/' {} + 2>/dev/null |
           grep -vE ':[0-9]+:[[:space:]]*#')
while IFS= read -r hit; do
  echo "$hit: the framework depends on a module"
  status=1
done < <(find webcgi/framework -name CMakeLists.txt -exec grep -nHE '\bwebcgi_[A-Za-z0-9_]+|/webcgi/' {} + 2>/dev/null |
           grep -vE ':[0-9]+:[[:space:]]*#' | sed -E 's/\bwebcgi_(framework|main)\b//g' |
           grep -E '\bwebcgi_[A-Za-z0-9_]+|/webcgi/')
exit $status
