#!/usr/bin/env bash
# Every text the command line may print has its form in the other language:
# the command line's own (English in the code) in translations/ombrel_ru.ts,
# the runs' (Russian in the code) in translations/ombrel_en.ts. The catalogues
# are brought up to date from the code in a copy, as update_translations
# would, and no text may be left without its form.
#   translations.sh LUPDATE SOURCE_DIR
set -euo pipefail

lupdate=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$source/cli/translations/ombrel_ru.ts" "$source/cli/translations/ombrel_en.ts" "$work/"
"$lupdate" -silent -tr-function-alias translate+=Translated -locations none -no-obsolete \
  "$source/cli" "$source/start/NoDisplay.cpp" "$source/start/WindowLoader.cpp" -ts "$work/ombrel_ru.ts"
"$lupdate" -silent -tr-function-alias translate=Said -locations none -no-obsolete -source-language ru \
  "$source/runs" "$source/files" -ts "$work/ombrel_en.ts"

for ts in ombrel_ru.ts ombrel_en.ts; do
  grep -q '<message' "$work/$ts" || fail "$ts holds no text"
  if grep -B3 'type="unfinished"' "$work/$ts" | grep -q .; then
    grep -B3 'type="unfinished"' "$work/$ts" | grep '<source>' >&2
    fail "texts without their form in $ts (cmake --build build --target update_translations, then translate them)"
  fi
done
echo "every text has its form in both catalogues"
