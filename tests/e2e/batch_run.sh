#!/usr/bin/env bash
# Unattended runs of the built program, no key ever typed. CASE is one of
#   simulate_terminal  --simulate in a terminal: status 0, the terminal left as it was
#   simulate_no_stdin  --simulate with standard input closed, then /dev/null: status 0 both times
#   dtr_ignored        a pty modem, which never sees DTR drop: status 1
#   nothing            every port a path that does not exist: status 3
#   port_choice        --port picks the slower of two pty modems; a port without one gives 3
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE}

# Runs the program without a terminal (setsid: no controlling one either); sets STATUS.
run_detached() {  # NAME OPTION...
  local name=$1
  shift
  STATUS=0
  timeout $((PROBE_LIMIT + RUN_LIMIT)) setsid --wait "$MODEMCHECK" "$@" >"$WORK/$name.out" \
    2>"$WORK/$name.err" || STATUS=$?
}

# Every command of both tests reached the modem of LOG at BAUD.
expect_tested_at() {  # LOG BAUD
  local command
  for command in 'ATQ0E0V1X1\r' 'ATA\r' 'ATH0\r' 'AT &F\r'; do
    grep -F " to-modem " "$1" | grep -F "  $2 " | grep -qF "\"$command\"" ||
      fail "$command did not reach the modem of $1 at $2 baud"
  done
}

# How many times the modem of LOG was told to answer (both tests do).
answer_commands() {  # LOG
  grep -F " to-modem " "$1" | grep -cF '"ATA\r"' || true
}

case $case_name in
  simulate_terminal)
    start_program 80 25 --batch --simulate
    wait_for_program_end $((PROBE_LIMIT + RUN_LIMIT))
    screen_has "Modem follows TRUE STATE of DTR" || fail "the DTR verdict is not on the screen"
    expect_clean_end 0
    ;;
  simulate_no_stdin)
    run_detached closed --batch --simulate <&-
    expect_equal "$STATUS" 0 "exit status with standard input closed"
    run_detached null --batch --simulate </dev/null
    expect_equal "$STATUS" 0 "exit status with standard input at its end"
    for run in closed null; do
      [[ -s "$WORK/$run.err" ]] && fail "$run: standard error not empty: $(<"$WORK/$run.err")"
      tr -d '\r' <"$WORK/$run.out" >"$WORK/$run.lines"
      printf '%s\n' "Choose the port number you wish to test from above list!" \
        "Carrier Detect Test Successful !" "Modem follows TRUE STATE of DTR" >"$WORK/expected"
      expect_lines_in_order "$WORK/$run.lines" "$WORK/expected"
    done
    ;;
  dtr_ignored)
    start_pty_modem --answers=2400,9600 --log="$WORK/modem.log"
    mapfile -t ports < <(com_ports 3="$PTY_PATH")
    run_detached run --batch "${ports[@]}" </dev/null
    expect_equal "$STATUS" 1 "exit status"
    expect_tested_at "$WORK/modem.log" 9600
    grep -q "Modem may not follow TRUE STATE of DTR" "$WORK/run.out" || fail "no DTR verdict"
    ;;
  nothing)
    mapfile -t ports < <(com_ports)
    run_detached run --batch "${ports[@]}" </dev/null
    expect_equal "$STATUS" 3 "exit status"
    grep -q "No MODEM found that responds to HAYES AT commands" "$WORK/run.out" ||
      fail "the no-modem end is not in the output"
    ;;
  port_choice)
    start_pty_modem --answers=300,2400 --log="$WORK/slow.log"
    slow=$PTY_PATH
    rm "$WORK/pty.path"  # the second helper writes its own
    start_pty_modem --answers=9600 --log="$WORK/fast.log"
    fast=$PTY_PATH
    mapfile -t ports < <(com_ports 1="$slow" 4="$fast")
    run_detached chosen --batch --port=1 "${ports[@]}" </dev/null
    expect_equal "$STATUS" 1 "exit status with --port=1 (a pty never sees DTR drop)"
    expect_tested_at "$WORK/slow.log" 2400
    expect_equal "$(answer_commands "$WORK/fast.log")" 0 "ATA to the faster modem"
    answers_before=$(answer_commands "$WORK/slow.log")
    run_detached empty --batch --port=2 "${ports[@]}" </dev/null
    expect_equal "$STATUS" 3 "exit status with --port=2, where no modem answers"
    expect_equal "$(answer_commands "$WORK/slow.log")" "$answers_before" "ATA after --port=2"
    expect_equal "$(answer_commands "$WORK/fast.log")" 0 "ATA to the faster modem"
    ;;
  *) fail "unknown case $case_name" ;;
esac
