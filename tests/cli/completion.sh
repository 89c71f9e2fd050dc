#!/usr/bin/env bash
# Shell completion: bash offers the options after a dash, numbers after
# --jobs and leaves file names to bash's own completion; the bash and zsh
# files name every option that `ombrel --help` lists, and none it does not.
#   completion.sh PATH/TO/PROGRAM SOURCE_DIR
# Exits 77 (skipped) when zsh is missing, except in CI.
set -euo pipefail

program=$1
source=$2
bash_file=$source/packaging/completion/ombrel.bash
zsh_file=$source/packaging/completion/_ombrel

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# complete WORD...: what bash's completion of ombrel offers for the last word.
complete_words() {
  # shellcheck disable=SC2034 # read by _ombrel
  COMP_WORDS=(ombrel "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _ombrel
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# shellcheck source=packaging/completion/ombrel.bash
. "$bash_file"
complete -p ombrel | grep -q -- '-F _ombrel' || fail "bash does not complete ombrel with _ombrel"

[ "$(complete_words --m)" = --md5 ] || fail "--m completes to $(complete_words --m)"
[ "$(complete_words --no)" = --no-backup ] || fail "--no completes to $(complete_words --no)"
[ "$(complete_words --ch)" = --check ] || fail "--ch completes to $(complete_words --ch)"
grep -qx 1 <<<"$(complete_words --md5 --jobs '')" || fail "--jobs offers no number"
[ -z "$(complete_words --md5 '')" ] || fail "a file name is not left to bash: $(complete_words --md5 '')"
[ -z "$(complete_words -- --m)" ] || fail "after -- a word is completed as an option"

# Every option of --help is completed by both shells, and no other.
# The options are the first column of --help's lines that start with a dash.
helped=$(LANG=C "$program" --help | sed -n 's/^  \(-.*\)/\1/p' | sed 's/   .*//' |
  grep -oE '(^|[ ,])--?[a-z0-9][a-z0-9-]*' | tr -d ' ,' | sort -u)
[ -n "$helped" ] || fail "--help lists no option"
in_bash=$(sed -n "/local options='/,/'/p" "$bash_file" | grep -oE "(^|[ '])--?[a-z0-9][a-z0-9-]*" | tr -d "' " | sort -u)
[ "$in_bash" = "$helped" ] || fail "bash completes $(echo $in_bash), --help lists $(echo $helped)"

if ! command -v zsh >/dev/null; then
  echo "skipped: zsh is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
zsh -n "$zsh_file" || fail "zsh cannot read $zsh_file"
head -n 1 "$zsh_file" | grep -qx '#compdef ombrel' || fail "the zsh file does not complete ombrel"
# What _arguments offers: each option's entry without its exclusion list in parentheses
# and its description in brackets.
in_zsh=$(grep "^  '" "$zsh_file" | sed -E 's/\([^)]*\)//g; s/\[[^]]*\]//g' |
  grep -oE -- '--?[a-z0-9][a-z0-9-]*' | sort -u)
[ "$in_zsh" = "$helped" ] || fail "zsh completes $(echo $in_zsh), --help lists $(echo $helped)"
echo "ok: bash and zsh complete every option of --help"
