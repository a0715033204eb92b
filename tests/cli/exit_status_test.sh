#!/usr/bin/env bash
# README's table of exit statuses says what the program's own header of statuses says: each
# named status of a mode has its row and a meaning in that mode's column, and the table gives no
# mode a status the header does not name.
# Usage: exit_status_test.sh SOURCE_DIR
set -u
source_dir=$1
header=$source_dir/src/cli/exit_status.h
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The header's statuses as "MODE STATUS" lines: kExit* interactive, kBatch* batch, kPlugin* check,
# kReplay* replay.
named=$(sed -nE 's/^inline constexpr int k(Exit|Batch|Plugin|Replay)[A-Za-z]* = ([0-9]+);.*/\1 \2/p' \
  "$header" | sed 's/^Exit/interactive/; s/^Batch/batch/; s/^Plugin/check/; s/^Replay/replay/' |
  sort -u)
[[ -n $named ]] || { echo "FAIL: no statuses found in $header"; exit 1; }

# README's table as "MODE STATUS" lines, one per cell that says something.
table=$(awk -F'|' '/^## Exit status/ { inside = 1; next } /^## / { inside = 0 }
  inside && $2 ~ /^ [0-9]+ $/ {
    status = $2; gsub(/ /, "", status)
    split("interactive batch check replay", modes, " ")
    for (i = 1; i <= 4; i++) { cell = $(i + 2); gsub(/^ +| +$/, "", cell); if (cell != "") print modes[i], status }
  }' "$source_dir/README.md" | sort -u)
[[ -n $table ]] || { echo "FAIL: README has no table of exit statuses"; exit 1; }

while read -r mode status; do
  grep -qx "$mode $status" <<<"$table" || fail "README's table does not say what $status means in the $mode mode"
done <<<"$named"
while read -r mode status; do
  grep -qx "$mode $status" <<<"$named" || fail "README gives the $mode mode status $status, which the header does not name"
done <<<"$table"
# The signal statuses are one row for the modes that return them.
grep -q '^inline constexpr int kSignalStatusBase = 128;' "$header" || fail "the header names no signal statuses"
grep -qE '^\| 128 \+ N \|' "$source_dir/README.md" || fail "README's table has no row for 128 + N"

((failures == 0)) && echo "README's exit statuses are the header's"
exit $((failures > 0))
