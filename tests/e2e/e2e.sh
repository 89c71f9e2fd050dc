#!/usr/bin/env bash
# The real program on a virtual X server, driven from outside as a person
# would drive it: type a path and a key, click RC4, find the file encrypted on
# disk; then in MD5 mode copy the digest out of the key field through the
# clipboard and compare it with md5sum's.
#   e2e.sh PATH/TO/ombrel
# Exits 77 (skipped) when xvfb-run, xdotool or xclip is missing, except in CI
# (CI=true), where the tools are installed and a missing one is a failure.
set -euo pipefail

program=$1
for tool in xvfb-run xauth xdotool xclip md5sum timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

# shellcheck source=scripts/lib/xvfb.sh
. "$(dirname "$0")/../../scripts/lib/xvfb.sh"
ombrel_under_xvfb OMBREL_E2E_DISPLAY_READY "$0" "$@"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# poll SECONDS COMMAND...: runs the command every tenth of a second until it
# succeeds or the time is up.
poll() {
  local tries=$(($1 * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

work=$(mktemp -d)
cleanup() {
  ombrel_stop
  rm -rf "$work"
}
trap cleanup EXIT
ombrel_private_home "$work"

file=$work/letter.txt
{ printf 'A plain letter.\n'; head -c 4000 /dev/urandom; } >"$file"
size=$(stat -c %s "$file")

ombrel_start "$program" "$work/program.log" || fail "the window did not appear: $(cat "$work/program.log")"

click "${file_edit[@]}"
xdotool type --delay 5 "$file"
click "${key_edit[@]}"
xdotool type --delay 5 'secret key'
click "${run_button[@]}"

encrypted() {
  [ "$(head -c 3 "$file")" = '#$#' ] && [ "$(stat -c %s "$file")" -eq $((size + 13)) ]
}
poll 20 encrypted || fail "the file was not encrypted: $(head -c 3 "$file" | od -c | head -n 1)"

# MD5 mode: open the mode box, take its second item.
click "${alg_box[@]}"
xdotool key --delay 50 Down Return
click "${file_edit[@]}"
# Whatever the field holds is replaced by the typing.
xdotool key ctrl+a
xdotool type --delay 5 "$file"
click "${run_button[@]}"

expected=$(ombrel_md5_text "$file")
copied() {
  click "${key_edit[@]}"
  xdotool key ctrl+a ctrl+c
  [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$expected" ]
}
poll 20 copied ||
  fail "KeyEdit showed '$(timeout 2 xclip -o -selection clipboard 2>/dev/null)', md5sum says '$expected'"

# A sanitizer's report, in the build that has them, is a failure too.
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error' "$work/program.log"; then
  fail "the program reported: $(cat "$work/program.log")"
fi

echo "ok: encrypted to $((size + 13)) bytes; digest $expected"
