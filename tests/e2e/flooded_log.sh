#!/usr/bin/env bash
# Two devices that send without pause (pseudo-terminals fed noise as fast as the kernel takes it)
# through a whole `--batch --timeout=60` run with --log: the log stays small, says how many bytes
# it left out, and replays in agreement; the run finds what a run without --log finds on two
# other such devices at the same time.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

LOG_LIMIT=$((16 << 20))

# A pseudo-terminal fed noise without a digit or a capital letter (so nothing in it reads as a
# result); its path on the first line of FILE.
start_flood() {  # FILE
  python3 -c '
import os, pty, random, sys
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
noise = bytes(b for b in random.Random(7).randbytes(1 << 16) if not (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5a))
while True:
    os.write(master, noise)' >"$1" 2>"$1.err" </dev/null &
  HELPER_PIDS+=($!)
  wait_for_file "$1" 10 || fail "the flood did not start: $(<"$1.err")"
  head -n 1 "$1"
}

floods=()
for name in logged1 logged2 plain1 plain2; do floods+=("$(start_flood "$WORK/$name.path")"); done
mapfile -t logged < <(com_ports 1="${floods[0]}" 3="${floods[1]}")
mapfile -t plain < <(com_ports 1="${floods[2]}" 3="${floods[3]}")

status=0
"$MODEMCHECK" "${logged[@]}" --batch --timeout=60 --log="$WORK/run.log" </dev/null \
  >"$WORK/logged.out" 2>"$WORK/logged.err" &
logged_pid=$!
"$MODEMCHECK" "${plain[@]}" --batch --timeout=60 </dev/null >"$WORK/plain.out" 2>"$WORK/plain.err" ||
  status=$?
logged_status=0
wait "$logged_pid" || logged_status=$?
expect_equal "$logged_status" "$status" "the logged run's status against the one without a log"
# The two runs differ only in their devices' names.
expect_equal "$(sed "s#${floods[0]}#FLOOD1#g; s#${floods[1]}#FLOOD3#g" "$WORK/logged.out")" \
  "$(sed "s#${floods[2]}#FLOOD1#g; s#${floods[3]}#FLOOD3#g" "$WORK/plain.out")" \
  "the logged run's output against the one without a log"

size=$(stat -c %s "$WORK/run.log")
echo "log of two flooding devices: $size bytes"
((size < LOG_LIMIT)) || fail "the log is $size bytes, not under $LOG_LIMIT"
left_out=$(awk '$4 == "left-out" { sub("bytes=", "", $5); sum += $5 } END { print sum + 0 }' \
  "$WORK/run.log")
echo "bytes left out: $left_out"
((left_out > 100 * (1 << 20))) || fail "only $left_out bytes were left out: was there a flood?"
for port in COM1 COM3; do
  grep -qE "^ *[0-9.]+ run=[0-9a-f]+ $port left-out bytes=[0-9]+ cr=[0-9]+ first=[0-9.]+ last=[0-9.]+\$" \
    "$WORK/run.log" || fail "no left-out record of $port"
done

started=$(date +%s%N)
replay_status=0
"$MODEMCHECK" --replay="$WORK/run.log" "${logged[@]}" </dev/null >"$WORK/replay.out" \
  2>"$WORK/replay.err" || replay_status=$?
echo "replay: status $replay_status in $((($(date +%s%N) - started) / 1000000)) ms"
expect_equal "$replay_status" 0 "the replay's status ($(<"$WORK/replay.err"))"
cmp -s "$WORK/logged.out" "$WORK/replay.out" || fail "the replay printed something else than the run"
echo "a flooded run's log is small and replays"
