#!/usr/bin/env bash
# --timeout with the built program: the run ends inside its bound wherever it is, says where,
# and leaves the port as every other end does. CASE is one of
#   pty_modem      a pty modem whose tests would run past the bound: --check gives one UNKNOWN
#                  line, --batch status 7 with the report and the metrics saying it timed out,
#                  and the log shows DTR dropped and the port closed after the bound
#   silent_server  an RFC 2217 port whose server accepts and never answers: the connects count
#                  against the bound too, and --check without --timeout ends at its own 55 s
#   silent_dns     an RFC 2217 port named by a host whose name server never answers (a lookup
#                  the system would give up on after 20 s): the lookup counts against the bound
#   terminal       --batch in a terminal, in the carrier test at the bound: the terminal is
#                  left as it was found, cursor shown, and the status is 7
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=remote_lib.sh
source "$(dirname "$0")/remote_lib.sh"
e2e_setup "$@"
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE}

# Runs the program with no terminal; sets STATUS and ELAPSED (in milliseconds).
run_bounded() {  # NAME OPTION...
  local name=$1 started
  shift
  started=$(date +%s%N)
  STATUS=0
  timeout 60 setsid --wait "$MODEMCHECK" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null ||
    STATUS=$?
  ELAPSED=$((($(date +%s%N) - started) / 1000000))
}

# The run of NAME ended inside BOUND seconds, and not much before it.
expect_inside() {  # NAME BOUND
  ((ELAPSED <= $2 * 1000 + 300)) || fail "$1 took $ELAPSED ms with --timeout=$2"
  ((ELAPSED >= $2 * 1000 - 1500)) || fail "$1 ended after $ELAPSED ms, long before its bound $2"
}

case $case_name in
  pty_modem)
    start_pty_modem --answers=1200,2400,9600
    mapfile -t ports < <(com_ports 1="$PTY_PATH")
    run_bounded check --check --timeout=12 "${ports[@]}"
    expect_inside check 12
    expect_equal "$STATUS" 3 "--check exit status"
    # The status line, then a line for each port given.
    expect_equal "$(wc -l <"$WORK/check.out")" 5 "lines written by --check"
    [[ $(head -n 1 "$WORK/check.out") == "MODEM UNKNOWN - timed out after 12 s in the carrier-detect test of COM1 $PTY_PATH | probe_seconds="*"s;;;0 speeds=3;;;0;16 run_seconds="*"s;;;0" ]] ||
      fail "--check wrote '$(<"$WORK/check.out")'"
    expect_equal "$(sed -n 2p "$WORK/check.out")" \
      "COM1 $PTY_PATH: answers at 1200, 2400, 9600 baud, its tests did not end" "the line of COM1"
    [[ -s $WORK/check.err ]] && fail "--check wrote on standard error: $(<"$WORK/check.err")"

    mkdir "$WORK/metrics"
    run_bounded batch --batch --timeout=12 --report="$WORK/report.json" \
      --metrics="$WORK/metrics/modem.prom" --log="$WORK/run.log" "${ports[@]}"
    expect_inside batch 12
    expect_equal "$STATUS" 7 "--batch exit status"
    python3 "$(dirname "$0")/../report/schema_check.py" "$(dirname "$0")/../../src/report/report.schema.json" "$WORK/report.json" || fail "the report does not match the schema"
    python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
assert r["end"] == "timed out" and not r["complete"], r["end"]
assert r["timeout_seconds"] == 12 and r["timed_out_in"] == "the carrier-detect test of COM1 " + sys.argv[2], r
assert r["exit_status"] == 7 and r["carrier_test"] is None' "$WORK/report.json" "$PTY_PATH" ||
      fail "the report does not say it timed out"
    expect_equal "$(stat -c %a "$WORK/metrics/modem.prom")" 644 "the metrics file's mode"
    expect_equal "$(ls -A "$WORK/metrics")" modem.prom "files in the metrics directory"
    grep -qx "modemcheck_timed_out{port=\"COM1\",device=\"$PTY_PATH\"} 1" "$WORK/metrics/modem.prom" ||
      fail "the metrics do not say it timed out: $(<"$WORK/metrics/modem.prom")"
    grep -qx "modemcheck_exit_status{port=\"COM1\",device=\"$PTY_PATH\"} 7" "$WORK/metrics/modem.prom" ||
      fail "the metrics do not give the exit status"
    # The way out: DTR down, then the port closed, after the last command the modem heard.
    tail -n 12 "$WORK/run.log" | grep -q ' COM1 set dtr=0' || fail "DTR was not dropped at the end"
    grep ' COM1 ' "$WORK/run.log" | tail -n 1 | grep -q ' close$' ||
      fail "the port was not closed last: $(grep ' COM1 ' "$WORK/run.log" | tail -n 3)"
    # The recorded run replays on virtual time and times out where it did.
    status=0
    "$MODEMCHECK" --replay="$WORK/run.log" >"$WORK/replay.out" 2>"$WORK/replay.err" </dev/null ||
      status=$?
    expect_equal "$status" 0 "the replay of the run that timed out ($(<"$WORK/replay.err"))"
    ;;
  silent_server)
    port=$(free_tcp_port)
    python3 -c 'import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
held = []
while True:
    held.append(s.accept()[0])' "$port" &
    HELPER_PIDS+=($!)
    wait_for_listener "$port" 10 || fail "the silent server did not start"
    mapfile -t ports < <(com_ports 2="rfc2217://127.0.0.1:$port")
    run_bounded check --check --timeout=4 "${ports[@]}"
    expect_inside check 4
    expect_equal "$STATUS" 3 "--check exit status"
    expect_equal "$(head -n 1 "$WORK/check.out")" \
      "MODEM UNKNOWN - timed out after 4 s in the probe of COM2 rfc2217://127.0.0.1:$port at 300 baud | run_seconds=$(sed -n 's/.*run_seconds=\([0-9.]*\)s.*/\1/p' "$WORK/check.out")s;;;0" \
      "the --check line"
    # Without --timeout, --check keeps below the engines' 60 s of their own: four ports whose
    # every open waits out its own bound would take 80 s.
    url="rfc2217://127.0.0.1:$port"
    run_bounded default --check --com1="$url" --com2="$url" --com3="$url" --com4="$url"
    expect_inside default 55
    expect_equal "$STATUS" 3 "--check exit status at its own bound"
    [[ $(head -n 1 "$WORK/default.out") == "MODEM UNKNOWN - timed out after 55 s in the probe of COM"[34]" $url at "* ]] ||
      fail "--check wrote '$(<"$WORK/default.out")'"
    ;;
  silent_dns)
    if ((EUID != 0)); then
      echo "SKIP: the name server of its own needs namespaces, which need root" >&2
      exit 77
    fi
    # In namespaces of its own: a name server on its own loopback that takes every query and
    # answers none, and the resolver configuration pointing at it.
    echo "nameserver 127.0.0.1" >"$WORK/resolv.conf"
    cat >"$WORK/inside.sh" <<'INSIDE'
set -eu
ip link set lo up
mount --bind "$1/resolv.conf" /etc/resolv.conf
python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
while True:
    s.recvfrom(512)' &
sleep 0.3
shift
status=0
"$@" || status=$?
kill $!
exit "$status"
INSIDE
    mapfile -t ports < <(com_ports 1="rfc2217://modem.example.invalid:7001")
    started=$(date +%s%N)
    status=0
    # A pid namespace of its own too: whatever way the script ends, the name server ends with it.
    timeout 60 unshare --mount --net --pid --fork bash "$WORK/inside.sh" "$WORK" "$MODEMCHECK" --check \
      --timeout=4 "${ports[@]}" >"$WORK/check.out" 2>"$WORK/check.err" </dev/null || status=$?
    ELAPSED=$((($(date +%s%N) - started) / 1000000 - 300))
    expect_inside check 4
    expect_equal "$status" 3 "--check exit status"
    [[ $(head -n 1 "$WORK/check.out") == "MODEM UNKNOWN - timed out after 4 s in the probe of COM1 rfc2217://modem.example.invalid:7001 at 300 baud | run_seconds="*"s;;;0" ]] ||
      fail "--check wrote '$(<"$WORK/check.out")' ($(<"$WORK/check.err"))"
    ;;
  terminal)
    start_program 80 25 --batch --timeout=15 --simulate
    wait_for_screen "Testing Carrier Detect" 20 || fail "the carrier test did not begin"
    wait_for_program_end 10
    expect_clean_end 7
    ;;
  *) fail "unknown case $case_name" ;;
esac
