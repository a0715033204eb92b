#!/usr/bin/env bash
# Whole runs with --ports=auto on mocked machines, keys from a file and plain output, one a CASE:
#   modem_machine  two USB modems (ttyACM0 served by pty_modem): the automatic mapping finds the
#                  modem on COM1 and the run tests it
#   console_only   only a console and placeholder ports: nothing is mapped, the run says so,
#                  and no device is touched
#   held_port      a port the mapping filled that another program holds gets its reason
# Needs root (a mount namespace).
#   auto_run_test.sh MODEMCHECK PTY_MODEM CASE
# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
e2e_setup "$@"
((EUID == 0)) || { echo "skipped: needs root for its mount namespace"; exit 77; }
command -v umockdev-run >/dev/null || { echo "skipped: umockdev-run missing"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
machines=$here/machines
mock=("$here/mock_machine.sh")
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE}

case $case_name in
modem_machine)
# The modem machine: the Zeta modem (ttyACM0) answers; the other USB modem stays silent.
start_pty_modem --log="$WORK/modem.log"
printf 'x1' >"$WORK/keys"
status=0
setsid --wait "${mock[@]}" --device="$machines/usb_modems.umockdev" \
  --device="$machines/console_and_placeholders.umockdev" --bind="ttyACM0=$PTY_PATH" -- \
  "$MODEMCHECK" --ports=auto <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status of the modem machine's run"
cat >"$WORK/expected-err" <<'EOF_ERR'
modemcheck: COM1: /dev/ttyACM0 (/dev/serial/by-id/usb-Zeta_Data_V.92_USB_Modem_ZD0001-if00, cdc_acm f00d:a001 Zeta Data V.92 USB Modem)
modemcheck: COM2: /dev/ttyACM1 (/dev/serial/by-id/usb-f00e_0005-if00, cdc_acm f00e:0005 Example Telecom Works Pocket Modem 336)
modemcheck: COM3: unmapped
modemcheck: COM4: unmapped
EOF_ERR
diff "$WORK/expected-err" "$WORK/err" >&2 || fail "standard error is not the mapping"
tr -d '\r' <"$WORK/out" >"$WORK/lines"
cat >"$WORK/expected" <<'EOF_OUT'
Initialize MODEM on COM 1: at  300 Baud
Attempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!
Initialize MODEM on COM 1: at  1200 Baud
Modem Response:  *OK*
Attempt to Initialize MODEM on COM 1: at  1200 Baud SUCCEEDED !!
Initialize MODEM on COM 2: at  300 Baud
Attempt to Initialize MODEM on COM 2: at  300 Baud FAILED !!
Initialize MODEM on COM 3: at  300 Baud
Attempt to Initialize MODEM on COM 3: at  300 Baud FAILED !!
There is a MODEM on COM 1: responding properly at  9600 Baud
Testing Carrier Detect
Carrier Detect Test Successful !
Testing Data Terminal Ready
EOF_OUT
expect_lines_in_order "$WORK/lines" "$WORK/expected"
grep -q 'COM 2: at  [0-9]* Baud SUCCEEDED' "$WORK/lines" && fail "the silent modem on COM2 answered"
grep -F " to-modem " "$WORK/modem.log" | grep -qF '"ATA\r"' || fail "ATA did not reach the modem"
;;
console_only)
# The console-only machine: nothing is mapped, the run finds no modem, nothing is opened.
printf 'x' >"$WORK/keys"
status=0
setsid --wait "${mock[@]}" --device="$machines/console_and_placeholders.umockdev" -- \
  strace -f -qq -e trace=open,openat -o "$WORK/trace" \
  "$MODEMCHECK" --ports=auto <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status of the console-only run"
expect_equal "$(head -n 1 "$WORK/err")" \
  "modemcheck: --ports=auto found no serial port worth probing (a system console and ports without a UART are never probed)" \
  "the first line on standard error"
expect_equal "$(grep -c 'unmapped' "$WORK/err")" 4 "unmapped ports on standard error"
grep -q 'No MODEM found that responds to HAYES AT commands' "$WORK/out" ||
  fail "the run did not end as a run without a modem"
opened=$(grep -E '"(/dev/|[^"]*/umockdev[^"]*/dev/)' "$WORK/trace" | grep -vE '"/dev/(null|urandom|tty)"' || true)
[[ -z $opened ]] || fail "devices opened: $opened"
;;
held_port)
# A port the mapping filled gets its reason without --verbose: it is one the user asked for.
sleep 600 &
holder=$!
HELPER_PIDS+=("$holder")
printf 'x' >"$WORK/keys"
status=0
setsid --wait "${mock[@]}" --device="$machines/usb_modems.umockdev" --lock="ttyACM1=$holder" -- \
  "$MODEMCHECK" --ports=auto <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status of the run with a held port"
grep -qxF "modemcheck: COM2 (/dev/ttyACM1): in use by pid $holder (sleep); left untouched" \
  "$WORK/err" || fail "no reason for the held port: $(<"$WORK/err")"
grep -q 'COM[34] ' "$WORK/err" && fail "unmapped ports explained without --verbose: $(<"$WORK/err")"
;;
*) fail "unknown case '$case_name'" ;;
esac
echo "the automatic run $case_name passes"
