#!/usr/bin/env bash
# `modemcheck --check` as a Nagios 4 service, run by Nagios itself as its own user: a pty modem
# (WARNING: a pseudo-terminal has no DTR line, so the DTR test fails) and a service whose ports
# have no device (CRITICAL), each recorded in Nagios's status file with its plugin output and
# performance data as the plugin gave them, with the long output of a line per port, well inside
# Nagios's own 60 s. Skips (77) when Debian's nagios4-core is not installed.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=nagios_lib.sh
source "$(dirname "$0")/nagios_lib.sh"
e2e_setup "$@"
need_nagios

start_pty_modem --answers=1200,2400,9600
# Nagios runs the check as user nagios: the device must be theirs to open (a real modem's group
# is dialout, which the nagios user must join).
chown nagios "$PTY_PATH"
mapfile -t modem_ports < <(com_ports 1="$PTY_PATH")
mapfile -t empty_ports < <(com_ports)
write_nagios_config "modem=${modem_ports[*]}" "nothing=${empty_ports[*]}"
start_nagios
wait_for_checks 75 modem nothing

expect_equal "$(service_field modem current_state)" 1 "the modem service's state"
expect_equal "$(service_field modem plugin_output)" \
  "MODEM WARNING - COM1 $PTY_PATH answers at 9600 baud, carrier detect passes, DTR fails" \
  "the modem service's output"
# The long output, a line for each port given, as Nagios keeps it (line ends as \n).
expect_equal "$(service_field modem long_plugin_output)" \
  "COM1 $PTY_PATH: answers at 1200, 2400, 9600 baud, tested: carrier detect passes, DTR fails\\nCOM2 /nonexistent/com2: no such device\\nCOM3 /nonexistent/com3: no such device\\nCOM4 /nonexistent/com4: no such device" \
  "the modem service's long output"
[[ $(service_field modem performance_data) =~ ^probe_seconds=[0-9.]+s\;\;\;0\ speeds=3\;\;\;0\;16\ carrier=1\;\;\;0\;1\ dtr=0\;\;\;0\;1\ run_seconds=([0-9.]+)s\;\;\;0$ ]] ||
  fail "the modem service's performance data: '$(service_field modem performance_data)'"
run_seconds=${BASH_REMATCH[1]}
((${run_seconds%.*} < 50)) || fail "the check took $run_seconds s"

expect_equal "$(service_field nothing current_state)" 2 "the no-modem service's state"
expect_equal "$(service_field nothing plugin_output)" \
  "MODEM CRITICAL - no modem answers on COM1, COM2, COM3, COM4 (COM1 /nonexistent/com1: no such device)" \
  "the no-modem service's output"
[[ $(service_field nothing performance_data) == "probe_seconds=0."*"s;;;0 speeds=0;;;0;16 run_seconds="*"s;;;0" ]] ||
  fail "the no-modem service's performance data: '$(service_field nothing performance_data)'"
grep -q "timed out" "$WORK/nagios/nagios.log" && fail "Nagios timed a check out"
true
