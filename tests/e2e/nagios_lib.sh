# shellcheck shell=bash
# Nagios 4 for the monitoring tests, started as its users start it but by the test: in the
# foreground, with a configuration of the test's own in WORK/nagios, never the system service.
# Intervals are seconds (interval_length=1) and every check is scheduled at once.
# A script sources lib.sh, then this file.

# Skips the test (77) when Debian's nagios4-core is not installed, or when not run as root: Nagios
# runs its checks as its own user, and only root can start it so and give that user the device.
need_nagios() {
  if ((EUID != 0)); then
    echo "SKIP: Nagios runs checks as its own user, which needs root" >&2
    exit 77
  fi
  NAGIOS=$(command -v nagios4 || true)
  if [[ -z $NAGIOS ]]; then
    echo "SKIP: nagios4 is not installed (scripts/install-deps test)" >&2
    exit 77
  fi
}

# Writes WORK/nagios/nagios.cfg, which reads the object files given (objects.cfg is the test's
# own, always read).
write_nagios_main() {  # [OBJECT-FILE]...
  local dir=$WORK/nagios file
  mkdir -p "$dir/checkresults"
  cat >"$dir/nagios.cfg" <<CFG
log_file=$dir/nagios.log
cfg_file=$dir/objects.cfg
$(for file in "$@"; do echo "cfg_file=$file"; done)
object_cache_file=$dir/objects.cache
precached_object_file=$dir/objects.precache
status_file=$dir/status.dat
status_update_interval=1
nagios_user=nagios
nagios_group=nagios
check_external_commands=0
lock_file=$dir/nagios.pid
temp_file=$dir/nagios.tmp
temp_path=$dir
check_result_path=$dir/checkresults
check_result_reaper_frequency=1
use_syslog=0
log_initial_states=1
interval_length=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
max_service_check_spread=1
max_host_check_spread=1
max_concurrent_checks=0
service_check_timeout=60
retain_state_information=0
enable_notifications=0
enable_event_handlers=0
execute_host_checks=0
check_for_updates=0
enable_flap_detection=0
process_performance_data=0
CFG
}

# The objects every configuration of the tests has: the time period "always", the command
# "nothing" and the contact "nobody", who is never notified.
nagios_common_objects() {
  cat <<CFG
define timeperiod {
  timeperiod_name always
  alias always
  sunday 00:00-24:00
  monday 00:00-24:00
  tuesday 00:00-24:00
  wednesday 00:00-24:00
  thursday 00:00-24:00
  friday 00:00-24:00
  saturday 00:00-24:00
}
define command {
  command_name nothing
  command_line /bin/true
}
define contact {
  contact_name nobody
  host_notifications_enabled 0
  service_notifications_enabled 0
  host_notification_period always
  service_notification_period always
  host_notification_options n
  service_notification_options n
  host_notification_commands nothing
  service_notification_commands nothing
}
CFG
}

# Writes the configuration: one host, and one service per NAME=ARGUMENTS given, each running
# `modemcheck --check ARGUMENTS` once (the next check would come after the test has ended).
write_nagios_config() {  # NAME=ARGUMENTS...
  local dir=$WORK/nagios service
  write_nagios_main
  nagios_common_objects >"$dir/objects.cfg"
  cat >>"$dir/objects.cfg" <<CFG
define command {
  command_name check_modem
  command_line $MODEMCHECK --check \$ARG1\$
}
define host {
  host_name modems
  address 127.0.0.1
  check_command nothing
  max_check_attempts 1
  check_period always
  contacts nobody
  notification_period always
}
CFG
  for service in "$@"; do
    cat >>"$dir/objects.cfg" <<CFG
define service {
  host_name modems
  service_description ${service%%=*}
  check_command check_modem!${service#*=}
  max_check_attempts 1
  check_interval 3600
  retry_interval 3600
  notification_interval 3600
  check_period always
  contacts nobody
  notification_period always
}
CFG
  done
  verify_nagios_config
}

# Nagios drops from root to its own user, who writes the status file here.
verify_nagios_config() {
  local dir=$WORK/nagios
  chmod 755 "$WORK"
  chown -R nagios:nagios "$dir"
  "$NAGIOS" -v "$dir/nagios.cfg" >"$dir/verify.log" 2>&1 ||
    fail "nagios4 -v refuses the configuration: $(tail -5 "$dir/verify.log")"
}

# Writes a configuration as a site would that uses the shipped objects (OBJECTS): the template
# generic-service as Debian's, and per STATE=DEVICE a host with that modem and a service of the
# shipped template, named STATE, checked once.
write_nagios_shipped_config() {  # OBJECTS STATE=DEVICE...
  local dir=$WORK/nagios objects=$1 service
  shift
  write_nagios_main "$objects"
  nagios_common_objects >"$dir/objects.cfg"
  cat >>"$dir/objects.cfg" <<CFG
define service {
  name generic-service
  register 0
  active_checks_enabled 1
  passive_checks_enabled 1
  check_period always
  max_check_attempts 3
  check_interval 10
  retry_interval 2
  notification_period always
  notification_interval 60
  contacts nobody
}
CFG
  for service in "$@"; do
    cat >>"$dir/objects.cfg" <<CFG
define host {
  host_name modem-${service%%=*}
  address 127.0.0.1
  check_command nothing
  max_check_attempts 1
  check_period always
  contacts nobody
  notification_period always
  _MODEM_DEVICE ${service#*=}
}
define service {
  use modemcheck
  host_name modem-${service%%=*}
  service_description ${service%%=*}
  check_interval 3600
  retry_interval 3600
}
CFG
  done
  verify_nagios_config
}

start_nagios() {
  "$NAGIOS" "$WORK/nagios/nagios.cfg" >"$WORK/nagios/stdout.log" 2>&1 </dev/null &
  HELPER_PIDS+=($!)
  NAGIOS_STARTED=$SECONDS
}

# What status.dat says of SERVICE's FIELD (current_state, plugin_output, performance_data, ...).
service_field() {  # SERVICE FIELD
  awk -v service="$1" -v field="$2" '
    /^servicestatus \{/ { inside = 1; name = ""; value = ""; next }
    inside && /^\t\}/ { if (name == service) { print value; exit } inside = 0; next }
    inside {
      line = $0; sub(/^\t/, "", line)
      key = line; sub(/=.*/, "", key)
      rest = line; sub(/^[^=]*=/, "", rest)
      if (key == "service_description") name = rest
      if (key == field) value = rest
    }' "$WORK/nagios/status.dat" 2>/dev/null
}

# Waits until every SERVICE has been checked once, at most SECONDS after Nagios started.
wait_for_checks() {  # SECONDS SERVICE...
  local limit=$1 service
  shift
  for service in "$@"; do
    until [[ $(service_field "$service" has_been_checked) == 1 ]]; do
      ((SECONDS - NAGIOS_STARTED < limit)) ||
        fail "Nagios had not checked '$service' after $limit s: $(tail -5 "$WORK/nagios/nagios.log")"
      sleep "$POLL_INTERVAL"
    done
  done
}
