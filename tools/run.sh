#!/usr/bin/env bash
# Builds folio and opens the built-in guide (or the arguments) in the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" >&2
exec "${FOLIO_BUILD:-$root/build}/folio" "$@"
