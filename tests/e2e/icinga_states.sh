#!/usr/bin/env bash
# The shipped Icinga 2 CheckCommand (as `cmake --install` puts it), run by Icinga 2 itself as
# its own user (nagios, as on Debian): one host per modem with its device in the host's
# modemcheck_device, the service made by README's apply rule, and each state of the plugin in
# the check results: OK (a good modem), WARNING (a modem that never says NO CARRIER), CRITICAL (a
# silent modem, named) and UNKNOWN (a port another program holds). A host whose device is empty
# is refused by Icinga itself, and no check runs for it. Skips (77) when Debian's icinga2 is not
# installed.
# Usage: icinga_states.sh MODEMCHECK PTY_MODEM, with MODEMCHECK_CMAKE and
# MODEMCHECK_BUILD_DIR naming cmake and the build tree to install from
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=icinga_lib.sh
source "$(dirname "$0")/icinga_lib.sh"
# shellcheck source-path=SCRIPTDIR source=engine_states_lib.sh
source "$(dirname "$0")/engine_states_lib.sh"
e2e_setup "$@"
need_icinga
install_shipped_files "$MODEMCHECK_CMAKE" "$MODEMCHECK_BUILD_DIR"
start_state_modems

states=(ok warning critical unknown)
{
  echo "include \"$SHIPPED/icinga2/modemcheck.conf\""
  for state in "${states[@]}"; do
    printf 'object Host "modem-%s" {\n  check_command = "dummy"\n  vars.modemcheck_device = "%s"\n}\n' \
      "$state" "${DEVICE[$state]}"
  done
  # The service as README applies it; a device set on a service would not be read.
  cat <<'CFG'
apply Service "modem" {
  check_command = "modemcheck"
  check_interval = 5s
  retry_interval = 5s
  vars.modemcheck_device = "/nonexistent/service-variable"
  assign where host.vars.modemcheck_device
}
object Host "modem-unset" {
  check_command = "dummy"
  vars.modemcheck_device = ""
}
object Service "modem" {
  host_name = "modem-unset"
  check_command = "modemcheck"
  check_interval = 5s
}
CFG
} >"$WORK/objects.conf"
write_icinga_config "$WORK/objects.conf"
start_icinga
hosts=()
for state in "${states[@]}" unset; do hosts+=("modem-$state"); done
wait_for_icinga_results 90 "${hosts[@]}"

# What each state gives: the first line (perfdata apart), then the line of COM1; Icinga puts
# standard error into the output, so none of the program's own may be there.
expect_engine_states
for state in "${states[@]}"; do
  output=$(icinga_result "modem-$state" output)
  expect_equal "$(icinga_result "modem-$state" state)" "${expected_state[$state]}" \
    "the $state service's state ('$output')"
  mapfile -t lines <<<"$output"
  # Icinga takes the performance data off the first line, and leaves the blank before them.
  expect_equal "${lines[0]% }" "${expected_output[$state]}" "the $state service's output"
  expect_equal "${lines[1]}" "${expected_port[$state]}" "the $state service's first port line"
  [[ $output == *modemcheck:* ]] && fail "the $state service's output holds standard error: '$output'"
  [[ $(icinga_result "modem-$state" perfdata) == *run_seconds=* ]] ||
    fail "the $state service has no performance data: '$(icinga_result "modem-$state" perfdata)'"
done
expect_equal "$(icinga_result modem-unset state)" 3 "the state of a host without a device"
[[ $(icinga_result modem-unset output) == "Error: the host's variable modemcheck_device names no device"* ]] ||
  fail "Icinga ran a check without a device: '$(icinga_result modem-unset output)'"
grep -qi "timeout" "$ICINGA_DIR/daemon.log" && fail "Icinga timed a check out"
true
