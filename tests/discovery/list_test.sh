#!/usr/bin/env bash
# --list and --list --ports=auto on mocked machines: every column, the console and no-UART
# marks, lock files, hostile device names, an empty machine, the order and the named ports of
# the automatic mapping. Each case compares the whole output. Needs root (a mount namespace).
#   list_test.sh MODEMCHECK
set -uo pipefail
program=${1:?usage: $0 MODEMCHECK}
here=$(cd "$(dirname "$0")" && pwd)
((EUID == 0)) || { echo "skipped: needs root for its mount namespace"; exit 77; }
command -v umockdev-run >/dev/null || { echo "skipped: umockdev-run missing"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-list.XXXXXX")
holder_pid=""
cleanup() {
  [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

machines=$here/machines
usb=(--device="$machines/usb_modems.umockdev" --device="$machines/usb_adapter.umockdev")
pc=(--device="$machines/console_and_placeholders.umockdev")
uarts=(--device="$machines/uart_ports.umockdev")
console_ttyS4=$'ttyS4                -W- (EC  p a)    4:68\n'
# A process that stays alive while the cases run, for lock files to name; and one that is gone.
sleep 600 &
holder_pid=$!
sh -c 'exit 0' &
dead_pid=$!
wait "$dead_pid"

by_id=/dev/serial/by-id
zeta="$by_id/usb-Zeta_Data_V.92_USB_Modem_ZD0001-if00  driver cdc_acm  usb f00d:a001 (Zeta Data: V.92 USB Modem)"
pocket="$by_id/usb-f00e_0005-if00  driver cdc_acm  usb f00e:0005 (Example Telecom Works: Pocket Modem 336)"
ftdi="$by_id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0  driver ftdi_sio  usb 0403:6001 (FTDI: FT232R USB UART)"
ftdi_auto="$by_id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0, ftdi_sio 0403:6001 FTDI FT232R USB UART"
zeta_auto="$by_id/usb-Zeta_Data_V.92_USB_Modem_ZD0001-if00, cdc_acm f00d:a001 Zeta Data V.92 USB Modem"
pocket_auto="$by_id/usb-f00e_0005-if00, cdc_acm f00e:0005 Example Telecom Works Pocket Modem 336"
nothing_found="--ports=auto found no serial port worth probing (a system console and ports without a UART are never probed)"

# run_case NAME EXPECTED-OUTPUT MOCK-OPTION... -- COMMAND...
# With match=pattern before it, EXPECTED-OUTPUT is a glob: '*' stands for what a case cannot
# know in advance (a pid).
run_case() {
  case_name=$1
  local expected=$2
  shift 2
  local status=0
  "$here/mock_machine.sh" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 0 ]] || fail "exit status $status: $(<"$work/err")"
  [[ -s $work/err ]] && fail "standard error: $(<"$work/err")"
  local same=yes
  if [[ ${match:-exact} == pattern ]]; then
    # shellcheck disable=SC2053
    [[ $(<"$work/out") == $expected ]] || same=no
  else
    [[ $(<"$work/out") == "$expected" ]] || same=no
  fi
  if [[ $same == no ]]; then
    fail "output differs:"
    diff <(printf '%s\n' "$expected") "$work/out" | sed 's/^/    /'
  fi
}

run_case "every kind of device" "\
/dev/ttyACM0  $zeta  not in use
/dev/ttyACM1  $pocket  not in use
/dev/ttyS1    driver serial8250  system console: never probed
/dev/ttyS2    driver serial8250  not in use  no UART: never probed
/dev/ttyS3    driver serial8250  not in use  no UART: never probed
/dev/ttyS4    driver serial8250  not in use
/dev/ttyS10   driver serial8250  not in use
/dev/ttyUSB0  $ftdi  not in use" \
  "${usb[@]}" "${pc[@]}" "${uarts[@]}" -- "$program" --list

run_case "an empty machine says so in one line" "No serial devices found." -- "$program" --list

run_case "a console the kernel lists but the active list does not" "\
/dev/ttyS1   driver serial8250  system console: never probed
/dev/ttyS2   driver serial8250  not in use  no UART: never probed
/dev/ttyS3   driver serial8250  not in use  no UART: never probed
/dev/ttyS4   driver serial8250  system console: never probed
/dev/ttyS10  driver serial8250  not in use" \
  "${pc[@]}" "${uarts[@]}" --consoles="$console_ttyS4" -- "$program" --list

# The lock file of a process that has ended holds nothing: the first run to use the port removes it.
match=pattern run_case "who holds a device: a live lock file, an flock; a stale lock holds none" "\
/dev/ttyACM0  $zeta  in use by pid $holder_pid (sleep); left untouched
/dev/ttyACM1  $pocket  in use by pid * (flock); left untouched
/dev/ttyUSB0  $ftdi  not in use" \
  "${usb[@]}" --lock="ttyACM0=$holder_pid" --lock="ttyUSB0=$dead_pid" -- \
  bash -c 'flock -o /dev/ttyACM1 sleep 30 & for _ in {1..50}; do grep -q " FLOCK " /proc/locks && break; sleep 0.1; done
    "$1" --list; status=$?; kill %1; exit $status' _ "$program"

run_case "names a device gives itself are escaped" "\
/dev/ttyACM7  driver cdc_acm  usb f00f:0001 (\\x1B]0;Evih: Modem\\x0Asecond line)  not in use" \
  --device="$machines/hostile_names.umockdev" -- "$program" --list

# The port options of a wrapping script are accepted and change nothing in the list.
run_case "port options beside --list" "No serial devices found." \
  -- "$program" --list --com1=/dev/ttyACM0 --com2=/nonexistent/2

run_case "automatic order: USB modems, then adapters, then UARTs by number; four at most" "\
/dev/ttyACM0  $zeta  not in use
/dev/ttyACM1  $pocket  not in use
/dev/ttyS1    driver serial8250  system console: never probed
/dev/ttyS2    driver serial8250  not in use  no UART: never probed
/dev/ttyS3    driver serial8250  not in use  no UART: never probed
/dev/ttyS4    driver serial8250  not in use
/dev/ttyS10   driver serial8250  not in use
/dev/ttyUSB0  $ftdi  not in use

With --ports=auto:
COM1: /dev/ttyACM0 ($zeta_auto)
COM2: /dev/ttyACM1 ($pocket_auto)
COM3: /dev/ttyUSB0 ($ftdi_auto)
COM4: /dev/ttyS4 (serial8250)" \
  "${usb[@]}" "${pc[@]}" "${uarts[@]}" -- "$program" --list --ports=auto

run_case "a modem udev marks goes before an adapter named before it" "\
/dev/ttyS1    driver serial8250  system console: never probed
/dev/ttyS2    driver serial8250  not in use  no UART: never probed
/dev/ttyS3    driver serial8250  not in use  no UART: never probed
/dev/ttyS4    driver serial8250  not in use
/dev/ttyS10   driver serial8250  not in use
/dev/ttyUSB0  $ftdi  not in use
/dev/ttyUSB1  $by_id/usb-Quasar_Q3_Cell_Modem_QM77-if00-port0  driver option1  usb f010:0002 (Quasar: Q3 Cell Modem)  not in use

With --ports=auto:
COM1: /dev/ttyUSB1 ($by_id/usb-Quasar_Q3_Cell_Modem_QM77-if00-port0, option1 f010:0002 Quasar Q3 Cell Modem)
COM2: /dev/ttyUSB0 ($ftdi_auto)
COM3: /dev/ttyS4 (serial8250)
COM4: /dev/ttyS10 (serial8250)" \
  --device="$machines/usb_adapter.umockdev" --device="$machines/usb_marked_modem.umockdev" \
  "${pc[@]}" "${uarts[@]}" -- "$program" --list --ports=auto

run_case "a named port keeps its device, which is not chosen again" "\
/dev/ttyACM0  $zeta  not in use
/dev/ttyACM1  $pocket  not in use
/dev/ttyUSB0  $ftdi  not in use

With --ports=auto:
COM1: /dev/ttyACM0 ($zeta_auto)
COM2: /dev/ttyACM1 ($pocket_auto)
COM3: $by_id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0 (named on the command line)
COM4: unmapped" \
  "${usb[@]}" -- "$program" --list --ports=auto --com3="$by_id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"

run_case "UARTs in the order people count them" "\
/dev/ttyS1   driver serial8250  system console: never probed
/dev/ttyS2   driver serial8250  not in use  no UART: never probed
/dev/ttyS3   driver serial8250  not in use  no UART: never probed
/dev/ttyS4   driver serial8250  not in use
/dev/ttyS10  driver serial8250  not in use

With --ports=auto:
COM1: /dev/ttyS4 (serial8250)
COM2: /dev/ttyS10 (serial8250)
COM3: unmapped
COM4: unmapped" \
  "${pc[@]}" "${uarts[@]}" -- "$program" --list --ports=auto

run_case "a console and placeholders only: nothing mapped, and it says so" "\
/dev/ttyS1  driver serial8250  system console: never probed
/dev/ttyS2  driver serial8250  not in use  no UART: never probed
/dev/ttyS3  driver serial8250  not in use  no UART: never probed

With --ports=auto:
$nothing_found
COM1: unmapped
COM2: unmapped
COM3: unmapped
COM4: unmapped" \
  "${pc[@]}" -- "$program" --list --ports=auto

# --list=json: the same facts for scripts, names as the devices give them, and the choice
# --ports=auto would make.
case_name="--list=json"
if "$here/mock_machine.sh" "${usb[@]}" "${pc[@]}" "${uarts[@]}" --device="$machines/hostile_names.umockdev" \
  --lock="ttyACM0=$holder_pid" -- "$program" --list=json --ports=auto --com2=/dev/ttyS10 \
  >"$work/json" 2>"$work/err"; then
  [[ -s $work/err ]] && fail "standard error: $(<"$work/err")"
  python3 - "$work/json" "$holder_pid" <<'CHECK' || fail "the document holds other facts"
import json, sys
document = json.load(open(sys.argv[1]))
holder = int(sys.argv[2])
found = {d["device"]: d for d in document["devices"]}
# device: kind, console, no UART, candidate for --ports=auto, who holds it
expected = {
    "/dev/ttyACM0": ("usb-modem", False, False, True, holder),
    "/dev/ttyACM1": ("usb-modem", False, False, True, None),
    "/dev/ttyACM7": ("usb-modem", False, False, True, None),
    "/dev/ttyS1": ("serial-port", True, False, False, None),
    "/dev/ttyS2": ("serial-port", False, True, False, None),
    "/dev/ttyS3": ("serial-port", False, True, False, None),
    "/dev/ttyS4": ("serial-port", False, False, True, None),
    "/dev/ttyS10": ("serial-port", False, False, True, None),
    "/dev/ttyUSB0": ("usb-adapter", False, False, True, None),
}
ok = sorted(found) == sorted(expected)
for device, (kind, console, no_uart, candidate, pid) in expected.items():
    d = found.get(device, {})
    held = (d.get("in_use") or {}).get("holder_pid")
    facts = (d.get("kind"), d.get("system_console"), d.get("no_uart"), d.get("auto_candidate"), held)
    if facts != (kind, console, no_uart, candidate, pid):
        print(f"{device}: {facts}, expected {(kind, console, no_uart, candidate, pid)}")
        ok = False
zeta = found["/dev/ttyACM0"]
ok &= zeta["stable_name"] == "/dev/serial/by-id/usb-Zeta_Data_V.92_USB_Modem_ZD0001-if00"
ok &= zeta["usb"] == {"vendor_id": "f00d", "product_id": "a001", "vendor": "Zeta Data",
                      "product": "V.92 USB Modem"}
ok &= found["/dev/ttyACM7"]["usb"]["vendor"] == "\x1b]0;Evih"
ports = [(p["port"], p["device"], p["chosen_by"]) for p in document["ports_auto"]]
want = [("COM1", "/dev/ttyACM0", "auto"), ("COM2", "/dev/ttyS10", "option"),
        ("COM3", "/dev/ttyACM1", "auto"), ("COM4", "/dev/ttyACM7", "auto")]
if ports != want:
    print(f"ports_auto: {ports}")
    ok = False
sys.exit(0 if ok else 1)
CHECK
else
  fail "exit status $?: $(<"$work/err")"
fi

# Listing opens no device: every open the program makes under the mocked machine is traced.
case_name="--list opens no device"
if command -v strace >/dev/null; then
  "$here/mock_machine.sh" "${usb[@]}" "${pc[@]}" "${uarts[@]}" -- \
    strace -f -qq -e trace=open,openat,openat2,creat -o "$work/trace" "$program" --list --ports=auto >/dev/null 2>&1 ||
    fail "the traced run failed"
  grep -q 'openat' "$work/trace" || fail "the trace holds no opens at all"
  opened=$(grep -E '"(/dev/|[^"]*/umockdev[^"]*/dev/)' "$work/trace" | grep -vE '"/dev/(null|urandom)"' || true)
  [[ -z $opened ]] || fail "devices opened: $opened"
else
  echo "note: strace missing, the no-open case is left out"
fi

((failures == 0)) && echo "all device list cases pass"
exit $((failures > 0))
