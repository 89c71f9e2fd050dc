#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package that Debian's own tools accept: named
# as Debian names packages, its dependencies taken from the program, the
# program and every file the desktop needs in it, lintian without an error;
# unpacked into a throwaway root, the program in it runs.
#   package.sh BUILD_DIR
# Exits 77 (skipped) when a tool is missing, except in CI (CI=true), where
# the tools are installed and a missing one is a failure.
set -euo pipefail

build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg lintian md5sum; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Made in a folder of its own, so that the build folder stays as it was.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/out/ombrel_1.0_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(cd "$work/out" && echo *.deb)"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ombrel ] || fail "the package is called $(field Package)"
[ "$(field Version)" = 1.0 ] || fail "the package's version is $(field Version)"
# dpkg-shlibdeps found the libraries the program links.
depends=$(field Depends)
for library in libc6 libqt6core6 libqt6widgets6 libacl1; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "the package does not depend on $library: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for path in ./usr/bin/ombrel \
  ./usr/share/applications/ombrel.desktop \
  ./usr/share/mime/packages/ombrel.xml \
  ./usr/share/metainfo/ombrel.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/ombrel.svg \
  ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/ombrel.png \
  ./usr/share/man/man1/ombrel.1.gz \
  ./usr/share/man/ru/man1/ombrel.1.gz \
  ./usr/share/bash-completion/completions/ombrel \
  ./usr/share/zsh/vendor-completions/_ombrel \
  ./usr/share/doc/ombrel/copyright \
  ./usr/share/doc/ombrel/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package holds no $path"
done
# The caches are the system's to rebuild, through the triggers of the
# packages that own them; a cache in the package would hide other programs'.
! grep -Eq 'mime/(mime\.cache|globs2?|magic)$|mimeinfo\.cache$|icon-theme\.cache$' <<<"$contents" ||
  fail "the package holds a cache: $(grep -E 'cache$|globs|magic$' <<<"$contents")"

# Debian's zsh reads packaged completions from vendor-completions only.
! grep -q '/zsh/site-functions/' <<<"$contents" || fail "the zsh completion is in site-functions"
# The package runs no scripts of its own: the program's libraries are loaded
# by their path, so no ldconfig is wanted, and the caches have triggers.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$' || true)
[ -z "$scripts" ] || fail "the package runs scripts: $scripts"

# lintian says nothing at all; as root it only says that it would rather not be.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
if grep -E '^[EWIP]: ' "$work/lintian.log"; then
  fail "lintian is not silent"
fi

# Unpacked, the program runs from where the package puts it.
root=$work/root
dpkg-deb --extract "$deb" "$root"
program=$root/usr/bin/ombrel
version=$(LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen "$program" --version) || fail "the unpacked program's --version failed"
[ "$(head -n 1 <<<"$version")" = "ombrel 1.0" ] || fail "the unpacked program says: $version"
grep -qx 'License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.' <<<"$version" ||
  fail "the unpacked program names no licence: $version"
{ printf 'A plain letter.\n'; head -c 3000 /dev/urandom; } >"$work/letter.txt"
expected=$(cd "$work" && md5sum letter.txt)
got=$(cd "$work" && TMPDIR=$work QT_QPA_PLATFORM=offscreen "$program" --md5 letter.txt) ||
  fail "the unpacked program's --md5 failed"
[ "$got" = "$expected" ] || fail "the unpacked program's --md5 says '$got', md5sum '$expected'"
echo "ok: $(basename "$deb") holds $(wc -l <<<"$contents") entries; lintian has no error"
