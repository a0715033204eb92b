#!/usr/bin/env bash
# A fleet in small, as a console server offers it: eight pty modems behind one ser2net, each on
# its own RFC 2217 port, and one Nagios service per modem, all eight checked at once. Every
# service must come back inside the check's own bound with the verdict of its own modem (a
# pseudo-terminal has no DTR line, so each says DTR fails), and no check may disturb another:
# each modem hears exactly one check's dialogue. Skips (77) when nagios4-core is missing.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=remote_lib.sh
source "$(dirname "$0")/remote_lib.sh"
# shellcheck source-path=SCRIPTDIR source=nagios_lib.sh
source "$(dirname "$0")/nagios_lib.sh"
e2e_setup "$@"
need_nagios
command -v ser2net >/dev/null || { echo "SKIP: ser2net is not installed" >&2 && exit 77; }

fleet=8
: >"$WORK/ser2net.yaml"
services=()
for ((line = 1; line <= fleet; line++)); do
  start_pty_modem --answers=1200,2400,9600 --log="$WORK/modem$line.log"
  rm "$WORK/pty.path"
  port[line]=$(free_tcp_port)
  cat >>"$WORK/ser2net.yaml" <<YAML
connection: &line$line
  accepter: telnet(rfc2217),tcp,127.0.0.1,${port[line]}
  connector: serialdev,$PTY_PATH,9600n81,local
  options:
    kickolduser: false
YAML
  mapfile -t ports < <(com_ports 1="rfc2217://127.0.0.1:${port[line]}")
  services+=("line$line=${ports[*]}")
done
ser2net -n -u -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" </dev/null >"$WORK/ser2net.log" 2>&1 &
HELPER_PIDS+=($!)
for ((line = 1; line <= fleet; line++)); do
  wait_for_listener "${port[line]}" 10 || fail "ser2net did not listen: $(<"$WORK/ser2net.log")"
done

write_nagios_config "${services[@]}"
start_nagios
names=()
for ((line = 1; line <= fleet; line++)); do names+=("line$line"); done
wait_for_checks 75 "${names[@]}"

for ((line = 1; line <= fleet; line++)); do
  url="rfc2217://127.0.0.1:${port[line]}"
  expect_equal "$(service_field "line$line" current_state)" 1 "line $line's state"
  expect_equal "$(service_field "line$line" plugin_output)" \
    "MODEM WARNING - COM1 $url answers at 9600 baud, carrier detect passes, DTR fails" \
    "line $line's output"
  data=$(service_field "line$line" performance_data)
  [[ $data =~ carrier=1\;\;\;0\;1\ dtr=0\;\;\;0\;1\ run_seconds=([0-9]+)\.[0-9]+s ]] ||
    fail "line $line's performance data: '$data'"
  ((BASH_REMATCH[1] < 50)) || fail "line $line's check took ${BASH_REMATCH[1]} s"
  # One check's dialogue and no other: the two tests each answered once, the result settings
  # set once.
  expect_equal "$(grep -F ' to-modem ' "$WORK/modem$line.log" | grep -cF '"ATQ0E0V1X1\r"')" 1 \
    "result settings heard by modem $line"
  expect_equal "$(grep -F ' to-modem ' "$WORK/modem$line.log" | grep -cF '"ATA\r"')" 2 \
    "answer commands heard by modem $line"
done
grep -q "timed out" "$WORK/nagios/nagios.log" && fail "Nagios timed a check out"
true
