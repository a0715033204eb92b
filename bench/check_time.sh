#!/usr/bin/env bash
# How long `modemcheck --check` of one good modem takes, the other three ports on paths that do
# not exist: the figure that must stay well inside a monitoring engine's 60 s (goal: under 45 s).
# The modem is the simulated one behind a pseudo-terminal, giving up an answer without a caller
# after the answer wait --check sets (its own would be 5 s). Real time, so RUNS checks at once
# (each on its own pty modem, mostly asleep); prints each run's seconds and the median.
#   bench/check_time.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-check-time.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
for ((i = 1; i <= runs; i++)); do
  "$build/tests/e2e/pty_modem" --carrier-wait=5 --seconds=300 >"$work/pty$i" 2>/dev/null </dev/null &
  pids+=($!)
done
checks=()
for ((i = 1; i <= runs; i++)); do
  for _ in {1..50}; do [[ -s $work/pty$i ]] && break; sleep 0.1; done
  (
    started=$(date +%s%N)
    "$build/modemcheck" --check --com1="$(head -n 1 "$work/pty$i")" --com2=/nonexistent/2 \
      --com3=/nonexistent/3 --com4=/nonexistent/4 >"$work/out$i" </dev/null || true
    echo $((($(date +%s%N) - started) / 1000000)) >"$work/ms$i"
  ) &
  checks+=($!)
done
wait "${checks[@]}"
for ((i = 1; i <= runs; i++)); do
  printf 'run %d: %6.2f s  %s\n' "$i" "$(bc <<<"scale=2; $(<"$work/ms$i") / 1000")" "$(head -n 1 "$work/out$i")"
done
median=$(cat "$work"/ms* | sort -n | sed -n "$(((runs + 1) / 2))p")
printf 'median of %d: %.2f s (goal: under 45 s)\n' "$runs" "$(bc <<<"scale=2; $median / 1000")"
