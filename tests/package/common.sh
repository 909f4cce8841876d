# shellcheck shell=bash disable=SC2034
# Shared by the package tests: arguments, a temporary folder that goes away, and checks.
# Usage in a test: source common.sh "$@"  (arguments: build folder, program version)
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2  # used by the tests that source this
work=$(mktemp -d "${TMPDIR:-/tmp}/cobalune-package-XXXXXX")
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      fail "$tool is missing: run tools/ensure-packages package (or ./test, which does)"
  done
}

# Installs the build into prefix, as `cmake --install` does for users.
install_into() {
  cmake --install "$build" --prefix "$1" >/dev/null
}
