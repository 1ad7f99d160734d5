#!/usr/bin/env bash
# Installs folio as its users get it and uses it from there: the Debian
# package that CPack makes, unpacked into a scratch root, and
# `cmake --install --prefix`. Each program must run, open the guide headless
# and carry no debug information; each man page must read cleanly.
# usage: deb_test.sh BUILD_DIR EXPECTED_VERSION_LINE
set -euo pipefail
build=$1
version_line=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The guide as the build tree's program shows it, to compare with.
expected_guide=$("$build/folio" play --text)
[ -n "$expected_guide" ] || fail "the build's folio play showed nothing"

# Checks an installed tree: ROOT PREFIX (the prefix the files name).
check_tree() {
  local root=$1 prefix=$2 bin=$1$2/bin/folio
  for f in bin/folio share/man/man1/folio.1.gz share/man/man5/folio-source.5.gz \
      share/doc/folio/guide.txt share/doc/folio/format.md \
      share/bash-completion/completions/folio share/zsh/vendor-completions/_folio; do
    [ -f "$root$prefix/$f" ] || fail "$prefix/$f is not installed"
  done
  [ -x "$bin" ] || fail "$bin is not executable"
  if readelf -S --wide "$bin" | grep -E '\.(debug_[a-z_]+|symtab)\b'; then
    fail "$bin carries debug information or symbols"
  fi
  local v
  v=$("$bin" --version)
  [ "$v" = "$version_line" ] || fail "$bin --version printed '$v', not '$version_line'"
  [ "$("$bin" play --text)" = "$expected_guide" ] || fail "$bin play does not show the guide"
  local page err=$scratch/man.err
  for page in man1/folio.1.gz man5/folio-source.5.gz; do
    MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$root$prefix/share/man/$page" >"$scratch/man.out" 2>"$err" ||
      fail "man -l $page failed: $(cat "$err")"
    [ ! -s "$err" ] || fail "man -l $page warned: $(cat "$err")"
    grep -q 'SEE ALSO' "$scratch/man.out" || fail "man -l $page shows no SEE ALSO: $(head -5 "$scratch/man.out")"
  done
  MANWIDTH=80 man -l "$root$prefix/share/man/man1/folio.1.gz" 2>/dev/null >"$scratch/man.out"
  grep -q "$prefix/share/doc/folio/guide.txt" "$scratch/man.out" ||
    fail "folio(1) does not name the installed guide source $prefix/share/doc/folio/guide.txt"
}

# The Debian package, with the dependencies that dpkg-shlibdeps found.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
# libstdc++ is linked in; cmark-gfm and zlib are loaded by import, named by hand.
for lib in libc6 libtinfo6 libcmark-gfm-extensions zlib1g; do
  [[ $depends == *"$lib"* ]] || fail "the package's Depends ($depends) lacks $lib"
done
dpkg-deb -x "${debs[0]}" "$scratch/root"
check_tree "$scratch/root" /usr

# A plain install under a prefix of the user's choice.
cmake --install "$build" --prefix "$scratch/local" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.log")"
check_tree "" "$scratch/local"
echo "ok: ${debs[0]##*/} (Depends: $depends) and cmake --install"
