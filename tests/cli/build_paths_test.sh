#!/usr/bin/env bash
# A reproducible build: the program holds no absolute path of the source or build tree, so the
# same source built elsewhere gives the same bytes.
# Usage: build_paths_test.sh PROGRAM SOURCE_DIR BUILD_DIR
set -u
program=$1
failures=0
for tree in "$2" "$3"; do
  count=$(grep -c -a -F -- "$tree" "$program")
  ((count == 0)) || { echo "FAIL: $program holds '$tree' ($count places)"; failures=$((failures + 1)); }
done
((failures == 0)) && echo "no source or build path in $program"
exit $((failures > 0))
