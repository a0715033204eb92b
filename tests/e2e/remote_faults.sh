#!/usr/bin/env bash
# A network port that cannot be used is FAILED at every speed and says why on standard error
# after the run, in the words a user can act on; nothing of the run hangs on it. One case per
# run: refused (nothing listens), plain_telnet (a server without COM-PORT-OPTION, which must
# refuse it), raw_tcp (a server that passes the Telnet bytes on as data to a modem that does not
# understand them at its speed, so nothing ever answers: the open gives up after its bound),
# server_gone (ser2net ends in the middle of the probe).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=remote_lib.sh
source "$(dirname "$0")/remote_lib.sh"
e2e_setup "$@"
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE}

# ser2net leaves the pty at 9600 baud until asked otherwise: a raw TCP server never asks.
if [[ $case_name == raw_tcp ]]; then
  start_pty_modem --answers=300 --log="$WORK/modem.log"
else
  start_pty_modem --answers=300,1200,2400,9600 --log="$WORK/modem.log"
fi
case $case_name in
  refused) SER2NET_PORT=$(free_tcp_port) ;;
  plain_telnet) start_ser2net "$PTY_PATH" telnet ;;
  raw_tcp) start_ser2net "$PTY_PATH" "" ;;
  server_gone) start_ser2net "$PTY_PATH" ;;
  *) fail "unknown case '$case_name'" ;;
esac
url="rfc2217://127.0.0.1:$SER2NET_PORT"
mapfile -t ports < <(com_ports 2="$url")

if [[ $case_name == server_gone ]]; then
  # Ends ser2net as the second probe pass on COM2 begins: that pass, and every open after it,
  # finds the server gone.
  (
    until grep -q "COM 2: at  1200 Baud" "$WORK/out" 2>/dev/null; do sleep 0.05; done
    kill "$(<"$WORK/ser2net.pid")"
  ) &
  HELPER_PIDS+=($!)
  keys=$'\r2'
else
  # One key for the table, one for the no-modem screen.
  keys='xy'
fi
printf '%s' "$keys" >"$WORK/keys"
started=$SECONDS
status=0
setsid --wait "$MODEMCHECK" "${ports[@]}" <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
elapsed=$((SECONDS - started))
expect_equal "$status" 0 "exit status"
tr -d '\r' <"$WORK/out" >"$WORK/lines"

reason_of() {
  case $case_name in
    refused) echo "cannot be opened: connection refused" ;;
    plain_telnet) echo "cannot be opened: the server refuses COM-PORT-OPTION, so the speed cannot be set" ;;
    raw_tcp) echo "cannot be opened: the server did not take up COM-PORT-OPTION within 5 s" ;;
  esac
}
if [[ $case_name == server_gone ]]; then
  grep -q "Attempt to Initialize MODEM on COM 2: at  300 Baud SUCCEEDED !!" "$WORK/lines" ||
    fail "the pass before the server went did not succeed"
  grep -q "Attempt to Initialize MODEM on COM 2: at  9600 Baud FAILED !!" "$WORK/lines" ||
    fail "a pass after the server went did not fail"
  grep -qE "^modemcheck: COM2 \\($url\\): (vanished during the run \\(connection lost: .+\\)|cannot be opened: connection refused)\$" \
    "$WORK/err" || fail "no reason for COM2 on standard error: $(<"$WORK/err")"
else
  for baud in 300 1200 2400 9600; do
    grep -qx "Attempt to Initialize MODEM on COM 2: at  $baud Baud FAILED !!" "$WORK/lines" ||
      fail "COM2 at $baud baud was not FAILED"
  done
  expect_equal "$(grep '^modemcheck: COM2 ' "$WORK/err")" "modemcheck: COM2 ($url): $(reason_of)" \
    "the reason for COM2 on standard error"
  # Every speed failed before a command was sent: the modem behind the server heard nothing
  # but what the server itself passed on (the Telnet negotiation, with a raw TCP server).
  grep -q "Modem Response" "$WORK/lines" && fail "a response was read from a port that failed"
  [[ $case_name == raw_tcp ]] || expect_equal "$(bytes_to_modem "$WORK/modem.log")" 0 "writes that reached the modem"
  grep -F ' to-modem ' "$WORK/modem.log" | grep -qF 'AT\r' && fail "an AT reached the modem"
fi
# Each open is bounded: four opens of 5 s at most, and the rest of the run as usual (with the
# two tests on a port that has gone: the carrier test waits its full minute).
limit=120
[[ $case_name == server_gone ]] && limit=200
((elapsed < limit)) || fail "the run took $elapsed s"
echo "$case_name: $elapsed s"
