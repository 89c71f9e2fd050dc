#!/usr/bin/env bash
# `cmake --install --strip` into a staging directory puts the program, its
# desktop entry, its icons, its file type, its AppStream metainfo and its
# manual page where a Linux system looks for them, each in a form the system's
# own tools accept; with the staged folders on XDG_DATA_DIRS, the desktop
# knows an encrypted file and opens it with Ombrel.
#   install.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when a checking tool is missing, except in CI (CI=true),
# where the tools are installed and a missing one is a failure.
set -euo pipefail

build=$1
source=$2
for tool in desktop-file-validate appstreamcli xmllint man groff readelf \
  update-mime-database update-desktop-database xdg-mime mimetype; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bin=$stage/usr/bin
program=$bin/ombrel
entry=$stage/usr/share/applications/ombrel.desktop
icon=$stage/usr/share/icons/hicolor/scalable/apps/ombrel.svg
metainfo=$stage/usr/share/metainfo/ombrel.metainfo.xml
manpage=$stage/usr/share/man/man1/ombrel.1.gz
mime=$stage/usr/share/mime/packages/ombrel.xml

# The program is named in lower case, like every command on the system, and
# nothing else lands beside it.
[ -x "$program" ] || fail "no program at $program"
installed=$(cd "$bin" && echo *)
[ "$installed" = ombrel ] || fail "bin holds $installed, not ombrel alone"
sections=$(readelf -S -W "$program")
grep -q '\.text' <<<"$sections" || fail "readelf shows no sections of $program"
! grep -Eq '\.(symtab|debug_info) ' <<<"$sections" || fail "the installed program is not stripped"

# The program itself links no Qt; the rest of it, on Qt Core alone, is the
# program's library, and the window's libraries come with the window's own
# library; the installed program finds both from where it is.
needed=$(readelf -d -W "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
! grep -q '^libQt6' <<<"$needed" || fail "the program links Qt: $needed"
program_library=$(find "$stage/usr" -name libombrel-program.so)
[ "$(wc -l <<<"$program_library")" -eq 1 ] && [ -f "$program_library" ] || fail "no one program library: $program_library"
[[ $program_library == "$stage"/usr/lib*/ombrel/libombrel-program.so ]] || fail "the program library is at $program_library"
program_needed=$(readelf -d -W "$program_library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -q '^libQt6Core\.' <<<"$program_needed" || fail "the program library does not link Qt Core: $program_needed"
! grep -Eq '^libQt6(Gui|Widgets|DBus)\.' <<<"$program_needed" || fail "the program library links the window's libraries: $program_needed"
window_library=$(find "$stage/usr" -name libombrel-window.so)
[ "$(wc -l <<<"$window_library")" -eq 1 ] && [ -f "$window_library" ] || fail "no one window library: $window_library"
[[ $window_library == "$stage"/usr/lib*/ombrel/libombrel-window.so ]] || fail "the window library is at $window_library"
readelf -d -W "$window_library" | grep -q 'NEEDED.*libQt6Widgets' || fail "the window library does not link Qt Widgets"
# A display that does not answer: the window's library is loaded and reports
# that, where a missing library would say it cannot be loaded.
said=$(env -u WAYLAND_DISPLAY DISPLAY=:64999 QT_QPA_PLATFORM=xcb LANG=C LC_ALL= "$program" 2>&1) && fail "the window opened with no display"
[ "$said" = "ombrel: no display found; 'ombrel --help' lists the command-line modes" ] ||
  fail "the installed program without a display said: $said"

# The entry starts the installed program with the chosen file, for the
# encrypted files' type and no other.
[ -f "$entry" ] || fail "no desktop entry at $entry"
grep -qx 'Exec=ombrel %f' "$entry" || fail "the entry does not start 'ombrel %f'"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$bin/$exec_program" ] || fail "the entry starts $exec_program, which is not installed"
grep -qx 'MimeType=application/x-ombrel-encrypted;' "$entry" || fail "the entry does not list the encrypted files' type"
grep -qx 'Icon=ombrel' "$entry" || fail "the entry does not name the icon ombrel"
grep -qx 'Type=Application' "$entry" || fail "the entry is not an application"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"

[ -f "$icon" ] || fail "no icon at $icon"
xmllint --noout "$icon" || fail "the icon is not well-formed"
grep -q '<svg' "$icon" || fail "the icon is not an SVG"
# Beside it, a PNG of each size, for software centres and panels that take no
# SVG: the width and height in its header are the folder's.
for size in 16 24 32 48 64 128 256; do
  png=$stage/usr/share/icons/hicolor/${size}x${size}/apps/ombrel.png
  [ -f "$png" ] || fail "no $size-pixel icon at $png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  shown=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$shown" = "${size}x${size}" ] || fail "$png is $shown pixels, not ${size}x${size}"
done

# The encrypted files' type: known by its first bytes, whatever the file is
# called, and opened with Ombrel; any other file still is what it was, and
# opens with whatever opened it before. The system's own types and entries
# are there too, as on a desktop.
xmllint --noout "$mime" || fail "the file type is not well-formed"
# Both warn that the staged folder is not among the system's; that is the point.
said=$(update-mime-database "$stage/usr/share/mime" 2>&1) || fail "update-mime-database refused the file type: $said"
said=$(update-desktop-database "$stage/usr/share/applications" 2>&1) ||
  fail "update-desktop-database refused the entry: $said"
samples=$stage/samples
mkdir "$samples" "$stage/config" "$stage/data"
{ printf '#$#\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a'; head -c 500 /dev/urandom; } >"$samples/letter"
printf 'A plain letter: #$# and more.\n' >"$samples/plain"
printf '#$' >"$samples/short"
desktop() {
  XDG_DATA_DIRS=$stage/usr/share:/usr/share XDG_DATA_HOME=$stage/data XDG_CONFIG_HOME=$stage/config \
    XDG_CURRENT_DESKTOP= "$@"
}
for case in letter:application/x-ombrel-encrypted plain:text/plain short:text/plain; do
  name=${case%%:*}
  found=$(desktop xdg-mime query filetype "$samples/$name")
  [ "$found" = "${case#*:}" ] || fail "xdg-mime takes $name for $found, not ${case#*:}"
done
found=$(desktop xdg-mime query default application/x-ombrel-encrypted)
[ "$found" = ombrel.desktop ] || fail "encrypted files open with '$found', not ombrel.desktop"
found=$(desktop xdg-mime query default application/octet-stream)
[ "$found" != ombrel.desktop ] || fail "files of no type of their own open with Ombrel"

# The metainfo belongs to the installed entry. Validation runs without the
# network; its one lowered check asks for a reverse-DNS id, which would name a
# domain the project does not have: the id stays the entry's name, ombrel.
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
grep -q '<launchable type="desktop-id">ombrel.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch ombrel.desktop"
appstream=(--no-net --strict --override=cid-desktopapp-is-not-rdns=pedantic)
appstreamcli validate "${appstream[@]}" "$metainfo" || fail "appstreamcli refused the metainfo"
# The tree as a whole: the metainfo together with the entry it names.
appstreamcli validate-tree "${appstream[@]}" "$stage/usr" || fail "appstreamcli refused the installed tree"
# Every screenshot it shows is one of the repository's.
shots=$(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$shots" ] || fail "the metainfo shows no screenshot"
for shot in $shots; do
  [ -f "$source/docs/screenshots/$shot" ] || fail "the metainfo shows $shot, which docs/screenshots does not hold"
done

# `man ombrel` finds the installed page, and it formats without a warning,
# both as man shows it and as groff reads it.
[ -f "$manpage" ] || fail "no manual page at $manpage"
[ "$(LC_ALL=C.UTF-8 LANGUAGE= MANPATH=$stage/usr/share/man man -w ombrel)" = "$manpage" ] ||
  fail "man ombrel does not find the page"
page_source=$stage/ombrel.1
gzip -dc "$manpage" >"$page_source" || fail "the manual page is not gzip-compressed"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the page: $warnings"
warnings=$(groff -k -Tutf8 -ww -z -man "$page_source" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the page: $warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manpage" 2>/dev/null)
for option in --md5 --check --rc4 --no-backup --recursive --help --version --binary --text --tag --zero \
  --quiet --status --warn --strict --ignore-missing --jobs ENVIRONMENT TMPDIR LANG 'EXIT STATUS' EXAMPLES; do
  grep -q -- "$option" <<<"$page" || fail "the manual page does not describe $option"
done
# It names the licence in the words --version prints.
grep -q '^COPYRIGHT' <<<"$page" || fail "the manual page has no COPYRIGHT section"
licence=$(LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen "$program" --version | sed -n 3p)
[ -n "$licence" ] && grep -qxF "$licence" "$page_source" ||
  fail "the manual page does not give the licence --version names: $licence"
# The Russian page, where man finds it for a Russian locale: the same options,
# formatted without a warning, the licence in the words --version prints there.
manpage_ru=$stage/usr/share/man/ru/man1/ombrel.1.gz
[ -f "$manpage_ru" ] || fail "no Russian manual page at $manpage_ru"
# man takes the locale from the system, which must have it.
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  [ "$(LC_ALL=ru_RU.UTF-8 LANGUAGE= MANPATH=$stage/usr/share/man man -w ombrel)" = "$manpage_ru" ] ||
    fail "man ombrel under a Russian locale does not find the Russian page"
fi
page_source_ru=$stage/ombrel.ru.1
gzip -dc "$manpage_ru" >"$page_source_ru" || fail "the Russian manual page is not gzip-compressed"
warnings=$(groff -k -Tutf8 -ww -z -man "$page_source_ru" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the Russian page: $warnings"
page_ru=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manpage_ru" 2>/dev/null)
for option in --md5 --check --rc4 --no-backup --recursive --help --version --binary --text --tag --zero \
  --quiet --status --warn --strict --ignore-missing --jobs ОКРУЖЕНИЕ TMPDIR LANG 'КОД ВОЗВРАТА' ПРИМЕРЫ; do
  grep -q -- "$option" <<<"$page_ru" || fail "the Russian manual page does not describe $option"
done
licence_ru=$(LC_ALL= LANG=ru_RU.UTF-8 LANGUAGE= QT_QPA_PLATFORM=offscreen "$program" --version | sed -n 3p)
[ -n "$licence_ru" ] && grep -qxF "$licence_ru" "$page_source_ru" ||
  fail "the Russian manual page does not give the licence --version names: $licence_ru"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the metainfo names no GPL-3.0-or-later licence"

# Shell completion where bash-completion and zsh look for it.
[ -f "$stage/usr/share/bash-completion/completions/ombrel" ] || fail "no bash completion for ombrel"
# For /usr in the folder Debian's zsh reads packaged completions from, which
# its $fpath has; for any other prefix in site-functions under it.
zsh_completion=$(cd "$stage" && find usr/share/zsh -name _ombrel)
[ "$zsh_completion" = usr/share/zsh/vendor-completions/_ombrel ] || fail "the zsh completion is at $zsh_completion"
if command -v zsh >/dev/null && [ -d /usr/share/zsh/vendor-completions ]; then
  zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
    fail "zsh does not read /usr/share/zsh/vendor-completions"
fi

# What an install put in place, the uninstall target takes away again; the
# folders others share stay.
elsewhere=$stage/elsewhere
cmake --install "$build" --prefix "$elsewhere" >/dev/null
[ -f "$elsewhere/share/zsh/site-functions/_ombrel" ] || fail "no zsh completion in site-functions under $elsewhere"
cmake --build "$build" --target uninstall >"$stage/uninstall.log" 2>&1 || fail "uninstall failed: $(cat "$stage/uninstall.log")"
left=$(find "$elsewhere" -not -type d)
[ -z "$left" ] || fail "the uninstall left: $left"
[ -d "$elsewhere/share/applications" ] || fail "the uninstall removed a folder others share"
[ -z "$(find "$elsewhere" -type d -name ombrel)" ] || fail "the uninstall left the program's own folders"
echo "ok: installed into $stage"
