#!/usr/bin/env bash
# A whole run against the simulated modem behind a pseudo-terminal on COM2, recorded with --log
# (plain output, keys from a file), then replayed from the log: the log holds every command the
# modem received, in order, at plausible times; the replay prints the same bytes in well under a
# second and agrees; a log whose recorded answer was changed is caught, and a log is added to,
# never overwritten.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_pty_modem --log="$WORK/modem.log"
mapfile -t ports < <(com_ports 2="$PTY_PATH")
printf 'x2' >"$WORK/keys"
status=0
setsid --wait "$MODEMCHECK" "${ports[@]}" --log="$WORK/run.log" <"$WORK/keys" >"$WORK/out" \
  2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status of the recorded run"
# Standard error holds the reasons for the named ports that could not be used, and nothing else.
expected_err=$(for port in 1 3 4; do echo "modemcheck: COM$port (/nonexistent/com$port): no such device"; done)
expect_equal "$(<"$WORK/err")" "$expected_err" "standard error of the recorded run"
grep -q "Modem follows TRUE STATE of DTR\|Modem may not follow TRUE STATE of DTR" "$WORK/out" ||
  fail "the recorded run did not reach the DTR test"

# What the log says was sent to COM2 is, byte for byte and in order, what the modem received.
quoted() { sed -n 's/^[^"]*"\(.*\)"$/\1/p' | tr -d '\n'; }
sent=$(grep -E '^ *[0-9.]+ run=[0-9a-f]+ COM2 send ' "$WORK/run.log" | quoted)
received=$(grep -F ' to-modem ' "$WORK/modem.log" | quoted)
[[ -n "$sent" ]] || fail "no command to COM2 in the log"
expect_equal "$sent" "$received" "the commands in the log against what the modem received"
# The ports mapped to paths that do not exist: each failed open with its reason.
for port in 1 3 4; do
  grep -qE "^ *[0-9.]+ run=[0-9a-f]+ COM$port open 300 8N1 handshake=none failed missing\$" "$WORK/run.log" ||
    fail "COM$port's failed open missing"
  grep -qE "^ *[0-9.]+ run=[0-9a-f]+ COM$port why missing \"no such device\"\$" "$WORK/run.log" ||
    fail "COM$port's reason missing"
done

# The times: the run took as long as the check's pauses make it, and each command to COM2 comes
# after the two settle pauses that follow its open.
end_ms=$(awk '$3 == "end" { print int($1) }' "$WORK/run.log")
((end_ms > 40000 && end_ms < 200000)) || fail "the run's end at $end_ms ms is not plausible"
gap_ms=$(awk '$3 == "COM2" && $4 == "open" { open = $1 }
              $3 == "COM2" && $4 == "send" && open != "" { print int($1 - open); exit }' "$WORK/run.log")
((gap_ms >= 1700 && gap_ms < 5000)) || fail "the first command came $gap_ms ms after the open"

# The replay: the same plain output byte for byte, agreement, in well under a second.
started=$(date +%s%N)
status=0
"$MODEMCHECK" --replay="$WORK/run.log" "${ports[@]}" </dev/null >"$WORK/replay.out" \
  2>"$WORK/replay.err" || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect_equal "$status" 0 "exit status of the replay ($(<"$WORK/replay.err"))"
cmp "$WORK/out" "$WORK/replay.out" || fail "the replay's output differs from the recorded run's"
cmp "$WORK/err" "$WORK/replay.err" || fail "the replay gives other reasons: $(<"$WORK/replay.err")"
((elapsed_ms < 1000)) || fail "the replay took $elapsed_ms ms"

# The modem's answer at 2400 baud changed after the fact: OK no longer reads as a result.
first=$(grep -nE '^ *[0-9.]+ run=[0-9a-f]+ COM2 open 2400 ' "$WORK/run.log" | cut -d: -f1)
last=$(awk -v from="$first" 'NR > from && $3 == "COM2" && $4 == "close" { print NR; exit }' "$WORK/run.log")
response=$(awk -v from="$first" 'NR > from && $3 == "response" { print NR; exit }' "$WORK/run.log")
sed "${first},${last}{/ COM2 recv /{:a;s/\\(\"[^\"]*\\)O/\\1E/;ta}}" "$WORK/run.log" >"$WORK/changed.log"
status=0
"$MODEMCHECK" --replay="$WORK/changed.log" </dev/null >/dev/null 2>"$WORK/changed.err" || status=$?
expect_equal "$status" 1 "exit status of the replay of a changed log"
grep -qF "changed.log: line $response: recorded 'response \"" "$WORK/changed.err" ||
  fail "the difference is not named at line $response: $(<"$WORK/changed.err")"

# A log is appended to: a replay recorded into the same file adds a second run after the first,
# and a replay of that file takes the last one.
cp "$WORK/run.log" "$WORK/twice.log"
"$MODEMCHECK" --replay="$WORK/run.log" --log="$WORK/twice.log" </dev/null >/dev/null ||
  fail "the replay recorded into a log failed"
head -c "$(stat -c %s "$WORK/run.log")" "$WORK/twice.log" | cmp -s - "$WORK/run.log" ||
  fail "the earlier run in the log was not kept"
expect_equal "$(grep -cE '^ *[0-9.]+ run=[0-9a-f]+ start modemcheck ' "$WORK/twice.log")" 2 "runs in the log"
"$MODEMCHECK" --replay="$WORK/twice.log" </dev/null >"$WORK/twice.out" ||
  fail "the replay of the appended log does not agree"
cmp -s "$WORK/out" "$WORK/twice.out" || fail "the replay of the appended log prints otherwise"
