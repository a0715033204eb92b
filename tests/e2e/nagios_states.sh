#!/usr/bin/env bash
# The shipped Nagios objects (the command and the service template, as `cmake --install` puts
# them), run by Nagios 4 itself as its own user: one host per modem, each with its device in the
# host's _MODEM_DEVICE, and each state of the plugin shown in Nagios's status file: OK (a good
# modem), WARNING (a modem that never says NO CARRIER), CRITICAL (a silent modem, named) and
# UNKNOWN (a port another program holds). Skips (77) when Debian's nagios4-core is not installed.
# Usage: nagios_states.sh MODEMCHECK PTY_MODEM, with MODEMCHECK_CMAKE and
# MODEMCHECK_BUILD_DIR naming cmake and the build tree to install from
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=nagios_lib.sh
source "$(dirname "$0")/nagios_lib.sh"
# shellcheck source-path=SCRIPTDIR source=engine_states_lib.sh
source "$(dirname "$0")/engine_states_lib.sh"
e2e_setup "$@"
need_nagios
install_shipped_files "$MODEMCHECK_CMAKE" "$MODEMCHECK_BUILD_DIR"
start_state_modems

states=(ok warning critical unknown)
services=()
for state in "${states[@]}"; do services+=("$state=${DEVICE[$state]}"); done
write_nagios_shipped_config "$SHIPPED/nagios/modemcheck.cfg" "${services[@]}"
start_nagios
wait_for_checks 90 "${states[@]}"

# The first line each state gives (perfdata apart), and the line of COM1 in the long output.
expect_engine_states
for state in "${states[@]}"; do
  expect_equal "$(service_field "$state" current_state)" "${expected_state[$state]}" \
    "the $state service's state ('$(service_field "$state" plugin_output)')"
  expect_equal "$(service_field "$state" plugin_output)" "${expected_output[$state]}" \
    "the $state service's output"
  # Nagios keeps the long output with its line ends as \n.
  long=$(service_field "$state" long_plugin_output)
  expect_equal "${long%%\\n*}" "${expected_port[$state]}" "the $state service's first port line"
done
grep -q "timed out" "$WORK/nagios/nagios.log" && fail "Nagios timed a check out"
true
