#!/usr/bin/env bash
# scripts/demo runs the simulated modem: asked for a real port it says so and stops, with
# status 2, before building or opening anything, rather than simulating in its place.
# Usage: demo_ports_test.sh SOURCE_DIR
set -u
demo=$1/scripts/demo
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
missing=$scratch/no-such-device

while read -r arguments; do
  read -ra words <<<"${arguments//@/$missing}"
  timeout 20 "$demo" "${words[@]}" >"$scratch/out" 2>"$scratch/err"
  status=$?
  ((status == 2)) || fail "scripts/demo $arguments: status $status, not 2"
  [[ ! -s $scratch/out ]] || fail "scripts/demo $arguments wrote on standard output: $(head -c 200 "$scratch/out")"
  grep -q 'maps no ports' "$scratch/err" || fail "scripts/demo $arguments does not say why: $(cat "$scratch/err")"
done <<'CASES'
--com1=@
--com4 @
--simulate --com2=@
--port=@
--ports @
CASES

((failures == 0)) && echo "scripts/demo refuses every port mapping"
exit $((failures > 0))
