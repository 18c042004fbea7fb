# The Debian package check shared by scripts/test.sh, scripts/demo.sh and
# .ci/run (sourced), over the one list in scripts/packages.txt.

nvr_package_list=$(dirname "${BASH_SOURCE[0]}")/packages.txt

# The listed packages, one a line.
nvr_packages() {
  sed -e 's/#.*//' "$nvr_package_list" | tr -s ' \t' '\n\n' | sed '/^$/d'
}

# The listed packages that dpkg does not report installed, one a line.
nvr_missing_packages() {
  local p
  for p in $(nvr_packages); do
    dpkg -s "$p" >/dev/null 2>&1 || echo "$p"
  done
}

# Installs the given packages with apt-get, through sudo unless running as
# root. 0, or non-zero when they could not be installed.
nvr_install_packages() {
  (($#)) || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "$(basename "$0"): installing $* needs root or sudo" >&2; return 1; }
    sudo=(sudo)
  fi
  echo "$(basename "$0"): installing $*" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"
}
