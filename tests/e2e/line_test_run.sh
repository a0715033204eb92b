#!/usr/bin/env bash
# --line-test against the simulated modem behind a pseudo-terminal with the line LINE (dial-tone,
# no-line, busy, blind), keys from a file and plain output: the verdict is the last line, the
# modem hears the test's commands in order, and the log records the dial and the hang-up and
# replays to the same output. With "signal": SIGTERM while the modem listens for dial tone; the
# modem hears ATH0 before the run ends, the log records it after the signal, and it replays.
# With "check": --check --line-test, whose status and plugin line tell the line's verdict.
# Usage: line_test_run.sh MODEMCHECK PTY_MODEM LINE [signal|check]
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
line=${TEST_ARGS[0]:?the line: dial-tone, no-line, busy or blind}
ending=${TEST_ARGS[1]:-}
TEST_NAME+=${ending:+-$ending}

start_pty_modem --line="$line" --log="$WORK/modem.log"
mapfile -t ports < <(com_ports 1="$PTY_PATH")
printf 'x1' >"$WORK/keys"
mode=()
[[ $ending == check ]] && mode=(--check)
setsid --wait "$MODEMCHECK" "${ports[@]}" "${mode[@]}" --line-test --log="$WORK/run.log" \
  <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" &
program=$!
HELPER_PIDS+=("$program")
if [[ $ending == signal ]]; then
  for ((poll = 0; poll < RUN_LIMIT * 20; poll++)); do
    grep -qF '"ATDT;\r"' "$WORK/modem.log" 2>/dev/null && break
    sleep 0.05
  done
  grep -qF '"ATDT;\r"' "$WORK/modem.log" || fail "the dial never reached the modem"
  kill -TERM "$program"
fi
status=0
wait "$program" || status=$?
to_modem() { grep -F " to-modem " "$WORK/modem.log" | grep -oE '"[^"]*"' | tr -d '"'; }

if [[ $ending == signal ]]; then
  expect_equal "$status" 143 "exit status after SIGTERM"
  # The hang-up reached the modem after the dial, and after the signal the log has the hang-up,
  # then DTR down and the close.
  to_modem | awk '/^ATDT;/ { dialled = 1; next } dialled' | grep -q '^ATH0' ||
    fail "the modem never heard ATH0 after the dial: $(to_modem | tail -n 3 | tr '\n' ' ')"
  after=$(awk '$3 == "signal" { seen = 1; next } seen && $4 != "recv" { $1 = $2 = ""; print substr($0, 3) }' "$WORK/run.log")
  expected=$'COM1 send "ATH0\\r"\nCOM1 set dtr=0 rts=1\nCOM1 set dtr=0 rts=0\nCOM1 close\nend status=143'
  expect_equal "$after" "$expected" "the records after the signal"
elif [[ $ending == check ]]; then
  case $line in
    dial-tone) part='line test passes (dial tone)' data=' line=1;;;0;1' ;;
    no-line) part='line test fails: no dial tone' data=' line=0;;;0;1' ;;
    busy) part='line test passes (busy: the line is in use)' data=' line=1;;;0;1' ;;
    blind) part='line test not run (the modem cannot detect dial tone)' data='' ;;
  esac
  # A pty has no DTR line: the DTR test fails, so the check is WARNING whatever the line.
  expect_equal "$status" 1 "the check's status ($(head -n 1 "$WORK/out"))"
  first=$(head -n 1 "$WORK/out")
  [[ ${first%% |*} == *", $part" ]] || fail "the check's line: $first"
  if [[ -n $data ]]; then
    [[ $first == *"$data"* ]] || fail "no '$data' in the performance data: $first"
  else
    [[ $first != *" line="* ]] || fail "performance data for a test not run: $first"
  fi
  grep -qF '"ATS7=1\r"' "$WORK/modem.log" || fail "the check did not set the answer wait it takes under the line test"
else
  expect_equal "$status" 0 "exit status"
  tr -d '\r' <"$WORK/out" >"$WORK/lines"
  case $line in
    dial-tone) verdict='Telephone Line Test Successful : DIAL TONE' ;;
    no-line) verdict='Telephone Line Test FAILED : NO DIAL TONE !!!!!' ;;
    busy) verdict='Telephone Line Test Successful : BUSY, the line is in use' ;;
    blind) verdict='Telephone Line Test not run : the modem cannot detect dial tone' ;;
  esac
  expect_equal "$(grep -v '^$' "$WORK/lines" | tail -n 1)" "$verdict" "the last line"
  grep -qF "verdict \"$verdict\"" "$WORK/run.log" || fail "the log has no verdict record of the line test"
  # What the modem heard after the DTR test, in order: every command of the test, the dial and
  # its hang-up only where the modem could tell.
  to_modem | awk '/^ATE0/ { started = 1 } started' | sed 's/\\r$//' >"$WORK/heard"
  if [[ $line == blind ]]; then
    printf '%s\n' ATE0 ATX4 'AT &F' >"$WORK/expected-heard"
  else
    printf '%s\n' ATE0 ATX4 ATS6=3 'ATDT;' ATH0 'AT &F' >"$WORK/expected-heard"
  fi
  diff "$WORK/expected-heard" "$WORK/heard" >&2 || fail "the commands the modem heard"
  dial=$(grep -nF 'send "ATDT;\r"' "$WORK/run.log" | cut -d: -f1 || true)
  if [[ $line != blind ]]; then
    [[ -n $dial ]] || fail "the log has no dial"
    hang_up=$(awk -v from="$dial" 'NR > from && /send "ATH0\\r"/ { print NR; exit }' "$WORK/run.log")
    [[ -n $hang_up ]] || fail "the log has no hang-up after the dial"
  fi
fi

status=0
"$MODEMCHECK" --replay="$WORK/run.log" "${ports[@]}" </dev/null >"$WORK/replay.out" \
  2>"$WORK/replay.err" || status=$?
expect_equal "$status" 0 "exit status of the replay ($(<"$WORK/replay.err"))"
# The probe's and the run's seconds are the run's own clock readings, which the log does not keep
# to the millisecond (a replay takes each reading at its record's time): they are left out of the
# match.
without_seconds() { sed -E 's/(probe|run)_seconds=[0-9.]+s/\1_seconds=-/g' "$1"; }
cmp <(without_seconds "$WORK/out") <(without_seconds "$WORK/replay.out") ||
  fail "the replay's output differs from the recorded run's: $(diff "$WORK/out" "$WORK/replay.out" | head -3)"
echo "the line test on a line with $line${ending:+ ($ending)} passes"
