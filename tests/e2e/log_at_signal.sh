#!/usr/bin/env bash
# SIGTERM in the middle of a recorded run: the log holds everything up to the signal and ends
# with it and the exit status, and it replays to the same end.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_pty_modem
mapfile -t ports < <(com_ports 3="$PTY_PATH")
setsid --wait "$MODEMCHECK" "${ports[@]}" --log="$WORK/run.log" </dev/null >"$WORK/out" \
  2>"$WORK/err" &
program=$!
HELPER_PIDS+=("$program")
for ((poll = 0; poll < PROBE_LIMIT * POLLS_PER_SECOND; poll++)); do
  grep -qE '^ *[0-9.]+ run=[0-9a-f]+ COM3 open 2400 ' "$WORK/run.log" 2>/dev/null && break
  sleep "$POLL_INTERVAL"
done
grep -qE '^ *[0-9.]+ run=[0-9a-f]+ COM3 open 2400 ' "$WORK/run.log" || fail "COM3's third pass never began"
# Everything up to this moment is already in the file, before the program ends.
grep -qE '^ *[0-9.]+ run=[0-9a-f]+ COM3 recv ' "$WORK/run.log" || fail "COM3's answer at 1200 baud is not in the log yet"
kill -TERM "$program"
status=0
wait "$program" || status=$?
expect_equal "$status" 143 "exit status after SIGTERM"

# After the signal only the port's closing (DTR down, its lines put back, the close), then the end.
after=$(awk '$3 == "signal" { seen = 1; next } seen { $1 = $2 = ""; print substr($0, 3) }' "$WORK/run.log")
expected=$'COM3 set dtr=0 rts=1\nCOM3 set dtr=0 rts=0\nCOM3 close\nend status=143'
expect_equal "$(grep -c ' signal 15$' "$WORK/run.log")" 1 "signal records"
expect_equal "$after" "$expected" "the records after the signal"

status=0
"$MODEMCHECK" --replay="$WORK/run.log" </dev/null >"$WORK/replay.out" 2>"$WORK/replay.err" ||
  status=$?
expect_equal "$status" 0 "exit status of the replay ($(<"$WORK/replay.err"))"
cmp "$WORK/out" "$WORK/replay.out" || fail "the replay's output differs from the recorded run's"
