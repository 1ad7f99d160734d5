#!/usr/bin/env bash
# Installs what folio needs, on Debian; does nothing for what is already
# there. `tools/setup.sh viewer`: only what building the folio program
# needs with FOLIO_DOS, FOLIO_WEB, FOLIO_TESTS and FOLIO_BENCH off (what
# tools/run.sh builds); `tools/setup.sh` or `tools/setup.sh all`: everything
# the whole build and its tests need, npm packages included.
set -euo pipefail
mode=${1:-all}
case $mode in
  viewer | all) ;;
  *)
    echo "usage: tools/setup.sh [viewer|all]" >&2
    exit 2
    ;;
esac
# The program: a C++20 compiler, CMake, terminfo, cmark-gfm and zlib for
# import (libdeflate, loaded if there, to decompress faster), cmark-gfm
# and Python for the manual page; lld, which lays the code out in the order
# of use (cmake/order_code.cmake: without it, the usual link).
packages=(cmake ninja-build pkgconf g++ libncurses-dev python3
  cmark-gfm libcmark-gfm-dev libcmark-gfm-extensions-dev zlib1g-dev libdeflate0 lld)
if [ "$mode" = all ]; then
  # The DOS and web viewers, the tests and benchmarks, and what the tests
  # drive: terminals, DOSBox, a browser.
  packages+=(g++-multilib binutils libgtest-dev libgmock-dev libbenchmark-dev
    tmux clang libclang-rt-dev man-db bash-completion zsh dpkg-dev strace locales
    dosbox xvfb xdotool
    # the Info manual that the DOSBox suite imports (a system that drops
    # documentation has none, and that test says it skipped)
    coreutils
    # tools/order-code.sh, which writes the order of the code
    valgrind
    nodejs chromium emscripten)
  # npm comes with some builds of nodejs and as a package of its own with Debian's.
  command -v npm >/dev/null || packages+=(npm)
fi
# One query for all of them: tools/run.sh runs this every time.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p install ok installed" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null; then
    echo "folio needs these packages: ${missing[*]}" >&2
    exit 1
  fi
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[ "$mode" = all ] || exit 0

# The browser tests' npm packages, as the lockfile pins them; again only
# when the lockfile changed. Playwright's driver uses the Chromium above and
# must never fetch a browser of its own.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! cmp -s "$root/package-lock.json" "$root/node_modules/.folio-lock.json"; then
  echo "installing the npm packages of package-lock.json" >&2
  (cd "$root" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$root/package-lock.json" "$root/node_modules/.folio-lock.json"
fi
