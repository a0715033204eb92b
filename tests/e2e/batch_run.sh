#!/usr/bin/env bash
# Unattended runs of the built program, no key ever typed, with --batch and with --check (run
# beside it where the two need not share a device). CASE is one of
#   simulate_terminal  --simulate in a terminal: status 0, the terminal left as it was
#   simulate_no_stdin  --simulate with standard input closed: status 0
#   simulate_null_stdin  the same with standard input at its end (/dev/null)
#   dtr_ignored        a pty modem, which never sees DTR drop: status 1
#   nothing            every port a path that does not exist: status 3
#   port_choice        --port picks the slower of two pty modems
#   port_choice_empty  --port on a port without a modem beside the two: status 3, no test run
#   check_port         port_choice with --check: WARNING (1)
#   check_port_empty   port_choice_empty with --check: CRITICAL (2)
#   report_stdout      --report=-: standard output carries the report (with the modem's
#                      identification) and nothing else
#   sigterm_report     SIGTERM in the carrier test: 143, and the report written whole, incomplete
# Every report is checked against the JSON Schema in SOURCE_DIR.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE SOURCE_DIR}
source_dir=${TEST_ARGS[1]:?usage: $0 MODEMCHECK PTY_MODEM CASE SOURCE_DIR}

# The report is valid against the schema and holds what the Python expression EXPECT asks of it
# (as `r`, with the VALUEs as sys.argv[3:]); no temporary file is left beside it.
expect_report() {  # FILE EXPECT [VALUE]...
  python3 "$source_dir/tests/report/schema_check.py" "$source_dir/src/report/report.schema.json" \
    "$1" >"$WORK/schema.out" || fail "the report does not match the schema: $(<"$WORK/schema.out")"
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
sys.exit(0 if eval("(" + sys.argv[2] + ")") else 1)' "$@" || fail "the report $1 is not as expected: $2"
  local dir
  dir=$(dirname "$1")
  ! compgen -G "$dir/.$(basename "$1").*" >/dev/null || fail "a temporary file is left beside $1"
}

# Runs the program without a terminal (setsid: no controlling one either); sets STATUS and
# writes it to NAME.status as well, for a run in the background.
run_detached() {  # NAME OPTION...
  local name=$1
  shift
  STATUS=0
  timeout $((PROBE_LIMIT + RUN_LIMIT)) setsid --wait "$MODEMCHECK" "$@" >"$WORK/$name.out" \
    2>"$WORK/$name.err" || STATUS=$?
  echo "$STATUS" >"$WORK/$name.status"
}

# A --check run NAME ended with STATUS and wrote LINE, then the lines after it (the engines'
# long output), each a glob pattern, and nothing else; nothing went to standard error.
expect_check() {  # NAME STATUS LINE [LINE]...
  local name=$1 status=$2 at=0 line
  shift 2
  expect_equal "$(<"$WORK/$name.status")" "$status" "--check exit status"
  [[ -s $WORK/$name.err ]] && fail "--check wrote on standard error: $(<"$WORK/$name.err")"
  local -a lines
  mapfile -t lines <"$WORK/$name.out"
  expect_equal "${#lines[@]}" "$#" "lines written by --check ($(<"$WORK/$name.out"))"
  for line in "$@"; do
    # shellcheck disable=SC2053
    [[ ${lines[at]} == $line ]] || fail "--check wrote '${lines[at]}' as its line $((at + 1)), not '$line'"
    at=$((at + 1))
  done
}

# The performance data of a finished probe that found N port and speed combinations, the
# verdicts of the tests that ran (1 passed, 0 failed) and the run's duration.
performance() {  # N [CARRIER DTR]
  local verdicts=""
  (($# == 3)) && verdicts=" carrier=$2;;;0;1 dtr=$3;;;0;1"
  echo " | probe_seconds=*.*s;;;0 speeds=$1;;;0;16$verdicts run_seconds=*.*s;;;0"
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

# Two pty modems, a slow one (answers at 300 and 2400) on COM1 and a fast one on COM4: sets
# SLOW and FAST (their ptys) and PORTS (the mapping); they log to slow.log and fast.log.
two_modems() {
  start_pty_modem --answers=300,2400 --log="$WORK/slow.log"
  SLOW=$PTY_PATH
  rm "$WORK/pty.path"  # the second helper writes its own
  start_pty_modem --answers=9600 --log="$WORK/fast.log"
  FAST=$PTY_PATH
  mapfile -t PORTS < <(com_ports 1="$SLOW" 4="$FAST")
}

case $case_name in
  simulate_terminal)
    start_program 80 25 --batch --simulate
    wait_for_program_end $((PROBE_LIMIT + RUN_LIMIT))
    screen_has "Modem follows TRUE STATE of DTR" || fail "the DTR verdict is not on the screen"
    expect_clean_end 0
    ;;
  simulate_no_stdin | simulate_null_stdin)
    if [[ $case_name == simulate_no_stdin ]]; then
      # -v: the ports not given have their lines too, in the output, not on standard error.
      run_detached check --check -v --simulate </dev/null &
      check_pid=$!
      run=closed
      run_detached closed --batch --simulate --report="$WORK/closed.json" <&-
      expect_equal "$STATUS" 0 "exit status with standard input closed"
      expect_report "$WORK/closed.json" 'r["complete"] and r["end"] == "finished" and
        r["ports"][1]["mapped_by"] == "simulated" and r["ports"][0]["mapped_by"] == "none" and
        r["exit_status"] == 0 and r["batch"] and r["chosen"]["port"] == 2 and
        r["carrier_test"]["verdict"] == "pass" and r["dtr_test"]["verdict"] == "pass"'
    else
      run=null
      run_detached null --batch --simulate </dev/null
      expect_equal "$STATUS" 0 "exit status with standard input at its end"
    fi
    [[ -s "$WORK/$run.err" ]] && fail "$run: standard error not empty: $(<"$WORK/$run.err")"
    tr -d '\r' <"$WORK/$run.out" >"$WORK/$run.lines"
    printf '%s\n' "Choose the port number you wish to test from above list!" \
      "Carrier Detect Test Successful !" "Modem follows TRUE STATE of DTR" >"$WORK/expected"
    expect_lines_in_order "$WORK/$run.lines" "$WORK/expected"
    if [[ $case_name == simulate_no_stdin ]]; then
      wait "$check_pid"
      expect_check check 0 "MODEM OK - COM2 (simulated) answers at 9600 baud, carrier detect and DTR pass$(performance 3 1 1)" \
        "COM1: no device mapped to it" \
        "COM2 (simulated): answers at 1200, 2400, 9600 baud, tested: carrier detect and DTR pass" \
        "COM3: no device mapped to it" "COM4: no device mapped to it"
    fi
    ;;
  dtr_ignored)
    start_pty_modem --answers=2400,9600
    rm "$WORK/pty.path"  # the second helper writes its own
    mapfile -t check_ports < <(com_ports 3="$PTY_PATH")
    run_detached check --check "${check_ports[@]}" </dev/null &
    check_pid=$!
    check_pty=$PTY_PATH
    start_pty_modem --answers=2400,9600 --log="$WORK/modem.log"
    mapfile -t ports < <(com_ports 3="$PTY_PATH")
    run_detached run --batch --report="$WORK/report.json" "${ports[@]}" </dev/null
    expect_equal "$STATUS" 1 "exit status"
    expect_tested_at "$WORK/modem.log" 9600
    expect_report "$WORK/report.json" 'r["complete"] and r["exit_status"] == 1 and
      r["dtr_test"]["verdict"] == "fail" and r["carrier_test"]["verdict"] == "pass" and
      r["ports"][2]["device"] == sys.argv[3] and r["ports"][2]["state"] == "opened" and
      r["ports"][2]["mapped_by"] == "option" and
      r["ports"][2]["best_baud"] == 9600 and r["ports"][2]["speeds"][0]["answered"] is False and
      r["ports"][0]["state"] == "missing" and r["ports"][0]["opened"] is False' "$PTY_PATH"
    grep -q "Modem may not follow TRUE STATE of DTR" "$WORK/run.out" || fail "no DTR verdict"
    wait "$check_pid"
    expect_check check 1 "MODEM WARNING - COM3 $check_pty answers at 9600 baud, carrier detect passes, DTR fails$(performance 2 1 0)" \
      "COM1 /nonexistent/com1: no such device" "COM2 /nonexistent/com2: no such device" \
      "COM3 $check_pty: answers at 2400, 9600 baud, tested: carrier detect passes, DTR fails" \
      "COM4 /nonexistent/com4: no such device"
    ;;
  nothing)
    mapfile -t ports < <(com_ports)
    run_detached check --check "${ports[@]}" </dev/null &
    check_pid=$!
    run_detached run --batch --report="$WORK/report.json" "${ports[@]}" </dev/null
    expect_equal "$STATUS" 3 "exit status"
    expect_report "$WORK/report.json" 'r["complete"] and r["end"] == "no modem" and
      r["exit_status"] == 3 and r["chosen"] is None and r["carrier_test"] is None'
    grep -q "No MODEM found that responds to HAYES AT commands" "$WORK/run.out" ||
      fail "the no-modem end is not in the output"
    wait "$check_pid"
    expect_check check 2 "MODEM CRITICAL - no modem answers on COM1, COM2, COM3, COM4 (COM1 /nonexistent/com1: no such device)$(performance 0)" \
      "COM1 /nonexistent/com1: no such device" "COM2 /nonexistent/com2: no such device" \
      "COM3 /nonexistent/com3: no such device" "COM4 /nonexistent/com4: no such device"
    ;;
  port_choice)
    two_modems
    run_detached chosen --batch --port=1 "${PORTS[@]}" </dev/null
    expect_equal "$STATUS" 1 "exit status with --port=1 (a pty never sees DTR drop)"
    expect_tested_at "$WORK/slow.log" 2400
    expect_equal "$(answer_commands "$WORK/fast.log")" 0 "ATA to the faster modem"
    ;;
  port_choice_empty)
    two_modems
    run_detached empty --batch --port=2 "${PORTS[@]}" </dev/null
    expect_equal "$STATUS" 3 "exit status with --port=2, where no modem answers"
    expect_equal "$(answer_commands "$WORK/slow.log")" 0 "ATA to the slower modem with --port=2"
    expect_equal "$(answer_commands "$WORK/fast.log")" 0 "ATA to the faster modem"
    ;;
  check_port)
    two_modems
    # Two modems probed and the slower one's tests run past the 55 s --check gives itself.
    run_detached chosen --check --timeout=120 --port=1 "${PORTS[@]}" </dev/null
    expect_check chosen 1 "MODEM WARNING - COM1 $SLOW answers at 2400 baud, carrier detect passes, DTR fails$(performance 3 1 0)" \
      "COM1 $SLOW: answers at 300, 2400 baud, tested: carrier detect passes, DTR fails" \
      "COM2 /nonexistent/com2: no such device" "COM3 /nonexistent/com3: no such device" \
      "COM4 $FAST: answers at 9600 baud, not tested"
    expect_tested_at "$WORK/slow.log" 2400
    expect_equal "$(answer_commands "$WORK/fast.log")" 0 "ATA to the faster modem"
    ;;
  check_port_empty)
    two_modems
    run_detached empty --check --port=2 "${PORTS[@]}" </dev/null
    expect_check empty 2 "MODEM CRITICAL - no modem answers on COM2 /nonexistent/com2: no such device (modems on: COM1, COM4)$(performance 3)" \
      "COM1 $SLOW: answers at 300, 2400 baud, not tested" \
      "COM2 /nonexistent/com2: no such device" "COM3 /nonexistent/com3: no such device" \
      "COM4 $FAST: answers at 9600 baud, not tested"
    ;;
  report_stdout)
    run_detached run --batch --simulate --identify --report=- </dev/null
    expect_equal "$STATUS" 0 "exit status"
    [[ -s "$WORK/run.err" ]] && fail "standard error not empty: $(<"$WORK/run.err")"
    expect_report "$WORK/run.out" 'r["complete"] and r["exit_status"] == 0 and
      r["identification"][0]["command"] == "ATI0" and r["identification"][0]["result"] == "ok"'
    ;;
  sigterm_report)
    start_pty_modem --answers=9600 --log="$WORK/modem.log"
    mapfile -t ports < <(com_ports 2="$PTY_PATH")
    mkdir "$WORK/reports"
    echo "an older report" >"$WORK/reports/last.json"
    start_program 80 25 --batch --report="$WORK/reports/last.json" "${ports[@]}"
    tries=$((PROBE_LIMIT * POLLS_PER_SECOND))
    until grep -F " to-modem " "$WORK/modem.log" | grep -qF '"ATA\r"'; do
      ((tries-- > 0)) || fail "the carrier test did not start within $PROBE_LIMIT s"
      program_ended && fail "the program ended before the carrier test"
      sleep "$POLL_INTERVAL"
    done
    kill -TERM "$PROGRAM_PID"
    expect_clean_end 143
    expect_report "$WORK/reports/last.json" 'not r["complete"] and r["end"] == "signal" and
      r["signal"] == 15 and r["exit_status"] == 143 and r["chosen"]["port"] == 2 and
      r["carrier_test"] is None and r["probe_seconds"] > 0'
    expect_equal "$(find "$WORK/reports" -mindepth 1 | wc -l)" 1 "files in the report's directory"
    ;;
  *) fail "unknown case $case_name" ;;
esac
