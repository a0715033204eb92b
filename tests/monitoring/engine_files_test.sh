#!/usr/bin/env bash
# The engines' files as `cmake --install` puts them into a staging root under the prefix /usr,
# each checked by its engine's own tool: nagios4 -v on a configuration that uses the command and
# the service template, icinga2 daemon -C on one that uses the CheckCommand, promtool check
# rules and promtool test rules (the cases of modemcheck.rules_test.yml) on the alert rules,
# systemd-analyze verify on the service and timer of one modem (it checks that the program
# named in ExecStart exists, under the staging root). Skips (77) when the engine's tool is not
# installed (scripts/install-deps test). Usage: engine_files_test.sh CMAKE BUILD_DIR CASE
set -u
cmake=$1 build_dir=$2 case=$3
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
need() {  # TOOL
  command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (scripts/install-deps test)"; exit 77; }
}

stage=$(mktemp -d)
trap '((failures == 0)) && rm -rf "$stage"' EXIT
# The engines read their configuration as their own users.
chmod 755 "$stage"
if ! DESTDIR=$stage/root "$cmake" --install "$build_dir" --prefix /usr >"$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
root=$stage/root
share=$root/usr/share/modemcheck
# Under the prefix, or where a package build puts them (/lib/systemd/system).
units=$(dirname "$(find "$root" -name 'modemcheck-metrics@.service' | head -n 1)")

case $case in
  nagios)
    need nagios4
    objects=$share/nagios/modemcheck.cfg
    grep -qF "command_line    /usr/bin/modemcheck --check " "$objects" ||
      fail "the command does not run the installed program: $(grep command_line "$objects")"
    # A site's configuration of its own, as Debian's brings generic-service, with one host of a
    # modem and the service the template makes of it.
    mkdir "$stage/nagios"
    cat >"$stage/nagios/nagios.cfg" <<CFG
cfg_file=$stage/nagios/site.cfg
cfg_file=$objects
check_result_path=$stage/nagios
lock_file=$stage/nagios/nagios.pid
temp_file=$stage/nagios/nagios.tmp
status_file=$stage/nagios/status.dat
object_cache_file=$stage/nagios/objects.cache
log_file=$stage/nagios/nagios.log
illegal_macro_output_chars=\`~\$&|'"<>
CFG
    cat >"$stage/nagios/site.cfg" <<'CFG'
define timeperiod {
  timeperiod_name 24x7
  alias 24x7
  monday 00:00-24:00
}
define command {
  command_name notify-nobody
  command_line /bin/true
}
define contact {
  contact_name nobody
  host_notification_period 24x7
  service_notification_period 24x7
  host_notification_options n
  service_notification_options n
  host_notification_commands notify-nobody
  service_notification_commands notify-nobody
}
define service {
  name generic-service
  register 0
  active_checks_enabled 1
  check_period 24x7
  max_check_attempts 3
  check_interval 10
  retry_interval 2
  notification_period 24x7
  notification_interval 60
  contacts nobody
}
define host {
  host_name fax-modem
  address 127.0.0.1
  max_check_attempts 1
  check_period 24x7
  notification_period 24x7
  contacts nobody
  _MODEM_DEVICE /dev/serial/by-id/usb-MODEM-if00
}
define service {
  use modemcheck
  host_name fax-modem
}
CFG
    chown -R nagios:nagios "$stage/nagios" 2>/dev/null
    nagios4 -v "$stage/nagios/nagios.cfg" >"$stage/verify.log" 2>&1 ||
      fail "nagios4 -v refuses the shipped objects: $(grep -iE 'error|warning' "$stage/verify.log" | head -5)"
    grep -qE '^Total Warnings: 0' "$stage/verify.log" ||
      fail "nagios4 -v warns: $(grep -i 'warning' "$stage/verify.log" | head -5)"
    ;;
  icinga2)
    need icinga2
    command=$share/icinga2/modemcheck.conf
    grep -qF '"/usr/bin/modemcheck", "--check"' "$command" ||
      fail "the CheckCommand does not run the installed program: $(grep 'command =' "$command")"
    mkdir -p "$stage/icinga2"/{data,log,cache,spool,run}
    cat >"$stage/icinga2/icinga2.conf" <<CFG
include <itl>
include "$command"
object Host "fax-modem" {
  check_command = "dummy"
  vars.modemcheck_device = "/dev/serial/by-id/usb-MODEM-if00"
}
apply Service "modem" {
  check_command = "modemcheck"
  check_interval = 15m
  assign where host.vars.modemcheck_device
}
CFG
    # Icinga validates as its own user, as it runs.
    chown -R nagios:nagios "$stage/icinga2" 2>/dev/null
    directories=(-DDataDir="$stage/icinga2/data" -DLogDir="$stage/icinga2/log"
      -DCacheDir="$stage/icinga2/cache" -DSpoolDir="$stage/icinga2/spool"
      -DInitRunDir="$stage/icinga2/run")
    icinga2 daemon -C -c "$stage/icinga2/icinga2.conf" "${directories[@]}" >"$stage/verify.log" 2>&1 ||
      fail "icinga2 daemon -C refuses the shipped CheckCommand: $(grep -E 'critical|warning' "$stage/verify.log" | head -5)"
    grep -q 'warning/' "$stage/verify.log" &&
      fail "icinga2 daemon -C warns: $(grep 'warning/' "$stage/verify.log" | head -5)"
    grep -q 'Instantiated 1 Service' "$stage/verify.log" ||
      fail "the apply rule made no service: $(tail -5 "$stage/verify.log")"
    ;;
  prometheus)
    need promtool
    rules=$share/prometheus/modemcheck.rules.yml
    promtool check rules "$rules" >"$stage/check.log" 2>&1 ||
      fail "promtool check rules: $(cat "$stage/check.log")"
    # The cases name the rules file beside them.
    cp "$(dirname "$0")/modemcheck.rules_test.yml" "$share/prometheus/"
    promtool test rules "$share/prometheus/modemcheck.rules_test.yml" >"$stage/test.log" 2>&1 ||
      fail "promtool test rules: $(cat "$stage/test.log")"
    ;;
  systemd)
    need systemd-analyze
    grep -qE '^ExecStart=/usr/bin/modemcheck ' "$units/modemcheck-metrics@.service" ||
      fail "the service does not run the installed program: $(grep ExecStart "$units/modemcheck-metrics@.service")"
    # The staging root lacks the system's own units that every service depends on.
    cp -a /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice "$units/" 2>/dev/null
    instance=$(systemd-escape --path /dev/serial/by-id/usb-MODEM-if00)
    verify() {
      systemd-analyze verify --root="$root" --man=no "$units/modemcheck-metrics@$instance.service" \
        "$units/modemcheck-metrics@$instance.timer" >"$stage/verify.log" 2>&1
    }
    verify || fail "systemd-analyze verify refuses the units: $(cat "$stage/verify.log")"
    [[ -s $stage/verify.log ]] && fail "systemd-analyze verify warns: $(cat "$stage/verify.log")"
    # The check that the program exists is real: without it the same units are refused.
    mv "$root/usr/bin/modemcheck" "$stage/moved"
    verify && fail "systemd-analyze verify accepts a service whose program is missing"
    # What the unit runs, once systemd has filled the instance in.
    exec_start=$(grep '^ExecStart=' "$units/modemcheck-metrics@.service")
    [[ $exec_start == *"--com1=%f "* && $exec_start == *"--metrics=/var/lib/prometheus/node-exporter/modemcheck-%i.prom"* ]] ||
      fail "the service does not name the device and a file of its own: $exec_start"
    ;;
  *)
    echo "usage: $0 CMAKE BUILD_DIR nagios|icinga2|prometheus|systemd" >&2
    exit 2
    ;;
esac
((failures == 0)) && echo "the shipped $case files pass the engine's own check"
exit $((failures > 0))
