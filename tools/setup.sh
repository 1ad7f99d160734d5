#!/usr/bin/env bash
# Installs what folio needs to build and test, on Debian; does nothing for
# what is already there.
set -euo pipefail
packages=(cmake ninja-build pkgconf g++ g++-multilib binutils libgtest-dev libgmock-dev
  libbenchmark-dev libncurses-dev tmux clang python3 libclang-rt-dev
  cmark-gfm man-db bash-completion zsh dpkg-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev zlib1g-dev
  dosbox xvfb xdotool)
# One query for all of them: tools/run.sh runs this every time.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p install ok installed" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null; then
  echo "folio needs these packages: ${missing[*]}" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
