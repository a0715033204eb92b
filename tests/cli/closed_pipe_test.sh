#!/usr/bin/env bash
# Standard output that is a pipe whose reader has gone ends the run quietly: no message, no hang.
set -u
program=$1
keys=$(mktemp)
trap 'rm -f "$keys" "$keys.err" "$keys.status"' EXIT
printf 'x2' >"$keys"
{
  timeout 20 setsid "$program" --com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 \
    --com4=/nonexistent/4 <"$keys" 2>"$keys.err"
  echo $? >"$keys.status"
} | head -c 10 >/dev/null
status=$(cat "$keys.status")
if [[ $status != 141 ]]; then
  echo "FAIL: status $status, expected 141"
  exit 1
fi
if [[ -s $keys.err ]]; then
  echo "FAIL: wrote to standard error: $(cat "$keys.err")"
  exit 1
fi
echo "the run ended quietly with status 141"
