# shellcheck shell=bash
# Helpers of the end-to-end scripts that reach ports over the network: a free TCP port on the
# loopback address and ser2net started as users start it, in the foreground with a
# configuration of our own (never the system's, which names this machine's console). A script
# sources lib.sh, then this file.

# A TCP port on 127.0.0.1 that nothing listens on now.
free_tcp_port() {
  local port tries=50
  while ((tries-- > 0)); do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" | grep -q . || { echo "$port" && return 0; }
  done
  fail "no free TCP port found"
}

# Waits until something listens on 127.0.0.1:PORT.
wait_for_listener() {  # PORT SECONDS
  local tries=$(($2 * POLLS_PER_SECOND))
  while ((tries-- > 0)); do
    ss -Hltn "src 127.0.0.1:$1" | grep -q . && return 0
    sleep "$POLL_INTERVAL"
  done
  return 1
}

# ser2net offering DEVICE on 127.0.0.1:PORT; STACK is what runs over TCP: "telnet(rfc2217)"
# (the default) for COM-PORT-OPTION, "telnet" for plain Telnet, "" for raw TCP. Sets
# SER2NET_PORT.
start_ser2net() {  # DEVICE [STACK]
  local device=$1 stack=${2-telnet(rfc2217)}
  SER2NET_PORT=$(free_tcp_port)
  cat >"$WORK/ser2net.yaml" <<YAML
connection: &modem
  accepter: ${stack:+$stack,}tcp,127.0.0.1,$SER2NET_PORT
  connector: serialdev,$device,9600n81,local
  options:
    kickolduser: false
    chardelay: false
YAML
  ser2net -n -u -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" </dev/null \
    >"$WORK/ser2net.log" 2>&1 &
  HELPER_PIDS+=($!)
  wait_for_listener "$SER2NET_PORT" 10 ||
    fail "ser2net did not listen on $SER2NET_PORT: $(<"$WORK/ser2net.log")"
}
