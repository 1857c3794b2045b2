#!/usr/bin/env bash
# Shows why each test of the last ctest run in a directory was skipped:
# ctest lists skipped tests but keeps their reasons in its log.
# Usage: scripts/show-skips.sh <directory ctest ran in>
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# gtest writes "[ RUN      ] Suite.Name", then "file:line: Skipped" and the
# reason on the next line.
reasons=$(awk '/^\[ RUN      \]/ { test = $4 }
               skipped { print test ": " $0; skipped = 0 }
               /: Skipped$/ { skipped = 1 }' "$log")
if [ -n "$reasons" ]; then
  echo "Skipped tests said why:"
  while IFS= read -r line; do echo "  $line"; done <<<"$reasons"
fi
