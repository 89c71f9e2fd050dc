#!/usr/bin/env bash
# The formatting check passes on the tree and fails on a file that breaks the
# project's style, so that a badly formatted change cannot slip through CI.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/check-format"

printf '#include <cstdio>\nint  main( ){std::puts("x");return 0;}\n' >"$work/bad.cpp"
if "$root/scripts/check-format" "$work/bad.cpp" 2>/dev/null; then
  echo "check-format accepted a badly formatted file" >&2
  exit 1
fi
clang-format --style=file:"$root/.clang-format" "$work/bad.cpp" >"$work/good.cpp"
"$root/scripts/check-format" "$work/good.cpp"
echo "format check: 3 passed, 0 failed"
