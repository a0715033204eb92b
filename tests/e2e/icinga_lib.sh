# shellcheck shell=bash
# Icinga 2 for the monitoring tests, started as its users start it but by the test: in the
# foreground, with a configuration of the test's own in WORK/icinga2, never the system service.
# Icinga drops from root to user nagios, as Debian's runs. Each check result is written by a
# PerfdataWriter, one record per result, rotated every second.
# A script sources lib.sh, then this file.

# Skips the test (77) when Debian's icinga2 is not installed, or when not run as root.
need_icinga() {
  if ((EUID != 0)); then
    echo "SKIP: Icinga runs checks as its own user, which needs root" >&2
    exit 77
  fi
  ICINGA=$(command -v icinga2 || true)
  if [[ -z $ICINGA ]]; then
    echo "SKIP: icinga2 is not installed (scripts/install-deps test)" >&2
    exit 77
  fi
  ICINGA_DIR=$WORK/icinga2
  ICINGA_PATHS=(-DDataDir="$ICINGA_DIR/data" -DLogDir="$ICINGA_DIR/log"
    -DCacheDir="$ICINGA_DIR/cache" -DSpoolDir="$ICINGA_DIR/spool" -DInitRunDir="$ICINGA_DIR/run"
    -DRunAsUser=nagios -DRunAsGroup=nagios)
  mkdir -p "$ICINGA_DIR"/{data,log,cache,spool,run,results}
}

# Writes WORK/icinga2/icinga2.conf: the checker, the writer of the results, and the objects of
# OBJECTS (a file of Icinga's language), then checks it with `icinga2 daemon -C`.
write_icinga_config() {  # OBJECTS
  cat >"$ICINGA_DIR/icinga2.conf" <<CFG
include <itl>
object CheckerComponent "checker" {}
object PerfdataWriter "results" {
  service_perfdata_path = "$ICINGA_DIR/results/service"
  service_temp_path = "$ICINGA_DIR/results/service.tmp"
  host_perfdata_path = "$ICINGA_DIR/results/host"
  host_temp_path = "$ICINGA_DIR/results/host.tmp"
  service_format_template = "HOST::\$host.name\$\tSTATE::\$service.state_id\$\tPERFDATA::\$service.perfdata\$\tOUTPUT::\$service.output\$\n@@END"
  rotation_interval = 1s
}
CFG
  cat "$1" >>"$ICINGA_DIR/icinga2.conf"
  chmod 755 "$WORK"
  chown -R nagios:nagios "$ICINGA_DIR"
  "$ICINGA" daemon -C -c "$ICINGA_DIR/icinga2.conf" "${ICINGA_PATHS[@]}" >"$ICINGA_DIR/verify.log" 2>&1 ||
    fail "icinga2 daemon -C refuses the configuration: $(grep -E 'critical|warning' "$ICINGA_DIR/verify.log" | head -5)"
}

start_icinga() {
  "$ICINGA" daemon -c "$ICINGA_DIR/icinga2.conf" "${ICINGA_PATHS[@]}" \
    >"$ICINGA_DIR/daemon.log" 2>&1 </dev/null &
  HELPER_PIDS+=($!)
  ICINGA_STARTED=$SECONDS
}

# The first result Icinga recorded for HOST's service: FIELD is state (0..3), output (every line
# of it) or perfdata.
icinga_result() {  # HOST FIELD
  local files
  files=$(find "$ICINGA_DIR/results" -name 'service.[0-9]*' | sort -t. -k2 -n)
  [[ -n $files ]] || return 0
  # shellcheck disable=SC2086
  awk -v host="$1" -v field="$2" 'BEGIN { RS = "\n@@END\n" }
    {
      split($0, parts, "\t")
      if (parts[1] != "HOST::" host) next
      value = $0
      if (field == "state") { value = parts[2]; sub(/^STATE::/, "", value) }
      else if (field == "perfdata") { value = parts[3]; sub(/^PERFDATA::/, "", value) }
      else { sub(/^[^\t]*\t[^\t]*\t[^\t]*\tOUTPUT::/, "", value) }
      print value
      exit
    }' $files
}

# Waits until each HOST's service has a result, at most SECONDS after Icinga started.
wait_for_icinga_results() {  # SECONDS HOST...
  local limit=$1 host
  shift
  for host in "$@"; do
    until [[ -n $(icinga_result "$host" state) ]]; do
      ((SECONDS - ICINGA_STARTED < limit)) ||
        fail "Icinga had no result for '$host' after $limit s: $(grep -E 'warning|critical' "$ICINGA_DIR/daemon.log" | tail -5)"
      sleep "$POLL_INTERVAL"
    done
  done
}
