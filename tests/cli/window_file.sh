#!/usr/bin/env bash
# "ombrel FILE", as a file manager's "Open with" starts it: the window opens
# with FILE in its file field, so that a key and a click on RC4 encrypt it.
#   window_file.sh PATH/TO/PROGRAM
# Exits 77 (skipped) when xvfb-run or xdotool is missing, except in CI.
set -euo pipefail

program=$1
for tool in xvfb-run xauth xdotool timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

if [ -z "${OMBREL_WINDOW_FILE_DISPLAY_READY:-}" ]; then
  export OMBREL_WINDOW_FILE_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME

# A name that must reach the field whole: spaces, Cyrillic, a leading dash,
# and a byte that is no UTF-8, beside the twin that its text would name.
file="$work/-письмо с пробелом"$'\xff'".txt"
twin="$work/-письмо с пробелом"$'\xef\xbf\xbd'".txt"
{ printf 'A plain letter.\n'; head -c 2000 /dev/urandom; } >"$file"
printf 'The twin.\n' >"$twin"
size=$(stat -c %s "$file")

"$program" -- "$file" >"$work/program.log" 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ombrel v1\.0$' | head -n 1) ||
  fail "the window did not appear: $(cat "$work/program.log")"
timeout 10 xdotool windowfocus --sync "$window"

click() {
  xdotool mousemove --sync --window "$window" "$1" "$2" click 1
}
# KeyEdit and RC4Button, at their middles; the file field is never touched.
click 144 126
xdotool type --delay 5 'key'
click 143 161

for _ in $(seq 200); do
  if [ "$(head -c 3 "$file")" = '#$#' ] && [ "$(stat -c %s "$file")" -eq $((size + 13)) ]; then
    [ "$(cat "$twin")" = 'The twin.' ] || fail "the twin of the file was changed"
    echo "ok: the window opened with the file and encrypted it, not its twin"
    exit 0
  fi
  sleep 0.1
done
fail "the file given on the command line was not encrypted: $(cat "$work/program.log")"
