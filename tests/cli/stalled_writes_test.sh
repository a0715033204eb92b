#!/usr/bin/env bash
# --timeout bounds the run's own writes: a report whose sync stalls in the kernel and a log whose
# every write is slow (strace's fault injection, as a hung network file system would) still let
# a --check end at its bound, with an UNKNOWN line that names what was not written, and a
# temporary file given up is removed. What is measured is when the check's own process ends and
# its standard output closes (what a monitoring engine waits for), not strace, which stays until
# the stalled child it traces comes back.
set -u
program=$1
command -v strace >/dev/null || { echo "needs strace"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-stalled-writes.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The bound is counted from the program's own start: the loading before it (longer under the
# sanitizers) and the process's exit come on top.
bound=5.25
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)
mknod "$work/null" c 1 3

# Runs the program under strace with `inject` (the rest of strace's options), then sets `took`
# (seconds from its start to the end of its process), `closed` (to the end of its standard
# output), `status` and `line` (its standard output).
traced() {
  local inject=$1
  shift
  local start
  start=$(date +%s.%N)
  # The shell keeps its process id through the exec: that is the check's process in the trace.
  # shellcheck disable=SC2086
  strace -f -ttt -o "$work/trace" $inject bash -c 'echo $$ >"$0" && exec "$@"' "$work/pid" \
    "$program" "$@" </dev/null 2>"$work/err" | { cat >"$work/out"; date +%s.%N >"$work/closed"; }
  line=$(<"$work/out")
  local main ended
  main=$(<"$work/pid")
  ended=$(awk -v pid="$main" '$1 == pid && /\+\+\+ exited with/ { print $2 }' "$work/trace")
  status=$(awk -v pid="$main" '$1 == pid && /\+\+\+ exited with/ { print $(NF-1) }' "$work/trace")
  took=$(echo "${ended:-0} - $start" | bc)
  [[ -n $ended ]] || took=999
  closed=$(echo "$(<"$work/closed") - $start" | bc)
}

# Nothing answers, so the run itself ends at once; the report's sync then stalls 8 s.
traced "-e trace=fsync -e inject=fsync:delay_enter=8000000" "${away[@]}" --check --timeout=5 \
  --report="$work/report.json"
echo "stalled sync: the check ended after $took s, its standard output closed after $closed s"
[[ $status == 3 ]] || fail "stalled sync: status $status: $line"
(($(echo "$took <= $bound" | bc))) || fail "stalled sync: the check took $took s"
(($(echo "$closed <= $bound" | bc))) || fail "stalled sync: standard output closed after $closed s"
[[ $line == "MODEM UNKNOWN - cannot write the report '$work/report.json': its write had not finished at the run's bound (--timeout)" ]] ||
  fail "stalled sync says: $line"
[[ -z $(ls -A "$work" | grep 'report') ]] || fail "stalled sync left $(ls -A "$work")"

# Unattended, a report given up at the bound is a run that reached its --timeout: status 7.
traced "-e trace=fsync -e inject=fsync:delay_enter=8000000" "${away[@]}" --batch --timeout=5 \
  --report="$work/report.json"
[[ $status == 7 ]] || fail "stalled sync under --batch: status $status"
(($(echo "$took <= $bound" | bc))) || fail "stalled sync under --batch: the run took $took s"

# Every write to the log takes half a second (only the log's: -P picks its writes); the
# simulated modem's check would run 40 s and is cut at its bound.
traced "-P $work/run.log -e trace=write -e inject=write:delay_enter=500000" "${away[@]}" \
  --simulate --check --timeout=5 --log="$work/run.log" --metrics="$work/null"
echo "slow log writes: the check ended after $took s, its standard output closed after $closed s"
[[ $status == 3 ]] || fail "slow log writes: status $status: $line"
(($(echo "$took <= $bound" | bc))) || fail "slow log writes: the check took $took s"
(($(echo "$closed <= $bound" | bc))) || fail "slow log writes: standard output closed after $closed s"
[[ $line == "MODEM UNKNOWN - the log lacks its end: its writes had not finished at the run's bound" ]] ||
  fail "slow log writes say: $line"
[[ $(head -n 1 "$work/run.log") =~ \ start\ modemcheck\  ]] ||
  fail "the log lacks its beginning: $(head -n 1 "$work/run.log")"
[[ -c $work/null ]] || fail "the metrics' null device was replaced"

# Every write of every process takes half a second: the check itself makes none for its log's
# lines, so only its one line (and the wrapper's note of its process id) come on top of the bound.
# The sanitizers' runtime writes on its own (to look at memory), so there this case says nothing.
if ASAN_OPTIONS=help=1 "$program" --version 2>&1 | grep -q 'flags for AddressSanitizer'; then
  echo "all writes slow: not measured under the sanitizers"
else
  traced "-e trace=write -e inject=write:delay_enter=500000" "${away[@]}" \
    --simulate --check --timeout=5 --log="$work/all.log"
  echo "all writes slow: the check ended after $took s, its standard output closed after $closed s"
  (($(echo "$took <= $bound + 1.0" | bc))) || fail "all writes slow: the check took $took s"
  [[ $line == "MODEM UNKNOWN - "* ]] || fail "all writes slow says: $line"
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "the run's bound holds while its writes stall"
