#!/bin/sh
# cmake --install into a fresh prefix, then the installed program checked as
# a user runs it.
# Usage: install.sh BUILD_DIR VERSION [hardened|unoptimized]
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
"$(dirname "$0")/check_installed.sh" "$work/prefix" "$2" "${3:-hardened}"
