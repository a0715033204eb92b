#!/usr/bin/env bash
# --metrics read by node_exporter itself, as Prometheus users run it: the textfile collector
# alone, on a directory of the test's own, served on 127.0.0.1 (never the system service). A run
# of the simulated modem writes its file there while the collector, as its own user, reads the
# directory; every scrape is free of errors and, once the file is in, gives the run's samples
# with their labels.
# Skips (77) when Debian's prometheus-node-exporter is not installed.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=remote_lib.sh
source "$(dirname "$0")/remote_lib.sh"
e2e_setup "$@"

exporter=$(command -v prometheus-node-exporter || true)
if [[ -z $exporter ]]; then
  echo "SKIP: prometheus-node-exporter is not installed (scripts/install-deps test)" >&2
  exit 77
fi
# As Debian runs it: the collector as its own user, the directory root's and readable by all
# (only root can start it as another user; run by a user, it runs as that user).
as_exporter=()
if ((EUID == 0)) && id prometheus >/dev/null 2>&1; then
  as_exporter=(setpriv --reuid=prometheus --regid=prometheus --clear-groups)
  chmod 755 "$WORK"
fi
mkdir -p "$WORK/textfile"
chmod 755 "$WORK/textfile"
port=$(free_tcp_port)
"${as_exporter[@]}" "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$WORK/textfile" \
  >"$WORK/exporter.log" 2>&1 </dev/null &
HELPER_PIDS+=($!)
wait_for_listener "$port" 20 || fail "node_exporter did not listen: $(<"$WORK/exporter.log")"

scrape() {  # FILE
  curl -sf "http://127.0.0.1:$port/metrics" >"$1" || fail "the scrape failed"
}
# The collector's own verdict on the directory: no file refused, nothing half read.
expect_clean_scrape() {  # FILE
  grep -qx 'node_textfile_scrape_error 0' "$1" ||
    fail "node_exporter refused the textfile: $(grep -E 'textfile|error' "$1" | head -5) $(tail -3 "$WORK/exporter.log")"
}

# The collector is scraped the whole time the run writes its file: whatever moment it looks at,
# it never sees a file it refuses (a temporary one, one cut short, one it may not read).
(
  umask 077 # the run's umask must not make the file unreadable for the collector's user
  "$MODEMCHECK" --batch --simulate --metrics="$WORK/textfile/modem.prom" \
    >"$WORK/run.out" 2>"$WORK/run.err" </dev/null
  echo $? >"$WORK/run.status"
) &
run_pid=$!
scrapes=0
while [[ ! -e $WORK/run.status ]]; do
  scrape "$WORK/during.txt"
  expect_clean_scrape "$WORK/during.txt"
  scrapes=$((scrapes + 1))
  sleep 0.2
done
wait "$run_pid"
expect_equal "$(<"$WORK/run.status")" 0 "the run's exit status"
((scrapes > 10)) || fail "only $scrapes scrapes during the run"
expect_equal "$(ls -A "$WORK/textfile")" modem.prom "files in the textfile directory"

scrape "$WORK/after.txt"
expect_clean_scrape "$WORK/after.txt"
# node_exporter serves the labels sorted by name.
labels='device="(simulated)",port="COM2"'
for sample in "modemcheck_modem_found{$labels} 1" "modemcheck_speed_baud{$labels} 9600" \
  "modemcheck_carrier_test_passed{$labels} 1" "modemcheck_dtr_test_passed{$labels} 1" \
  "modemcheck_run_complete{$labels} 1" "modemcheck_timed_out{$labels} 0" \
  "modemcheck_exit_status{$labels} 0"; do
  grep -qxF "$sample" "$WORK/after.txt" || fail "node_exporter does not serve '$sample'"
done
for name in probe_duration_seconds run_duration_seconds run_timestamp_seconds; do
  value=$(grep -F "modemcheck_$name{$labels} " "$WORK/after.txt" | cut -d' ' -f2)
  [[ $value =~ ^[0-9.e+]+$ ]] || fail "node_exporter does not serve modemcheck_$name"
done
grep -q "^node_textfile_mtime_seconds{file=\"$WORK/textfile/modem.prom\"}" "$WORK/after.txt" ||
  grep -q '^node_textfile_mtime_seconds{file="modem.prom"}' "$WORK/after.txt" ||
  fail "the collector does not list the file"
