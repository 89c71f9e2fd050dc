#!/usr/bin/env bash
# `cmake --install` into a staging directory puts the program, its desktop
# entry and its icon where a Linux desktop looks for them.
#   install.sh BUILD_DIR
set -euo pipefail

build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

program=$stage/usr/bin/Ombrel
entry=$stage/usr/share/applications/ombrel.desktop
icon=$stage/usr/share/icons/hicolor/scalable/apps/ombrel.svg
[ -x "$program" ] || fail "no program at $program"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$icon" ] || fail "no icon at $icon"

# The entry starts the installed program and names the installed icon.
grep -qx 'Exec=Ombrel' "$entry" || fail "the entry does not start Ombrel"
grep -qx 'Icon=ombrel' "$entry" || fail "the entry does not name the icon ombrel"
grep -qx 'Type=Application' "$entry" || fail "the entry is not an application"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$icon" || fail "the icon is not well-formed"
fi
grep -q '<svg' "$icon" || fail "the icon is not an SVG"
echo "ok: installed into $stage"
