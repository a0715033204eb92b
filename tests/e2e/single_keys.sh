#!/usr/bin/env bash
# A key that the terminal sends as several bytes (a cursor key, Home, Escape) or that would
# interrupt a program (Ctrl+C) is one key: at the table it only continues the run, and at the port
# choice it names no port, so the run ends there with status 0 and no port is opened again: not
# one more byte reaches the modem after the probe.
# The same holds for Alt with a key (Escape and the key's byte) and for a UTF-8 character.
# Arguments: TABLE_KEY CHOICE_KEY, as tmux send-keys names them (C-c, Escape, Up, Home, F5,
# M-Enter), or as hex:BYTES for the bytes themselves (hex:c3a9 is e with an acute accent).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
table_key=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM TABLE_KEY CHOICE_KEY}
choice_key=${TEST_ARGS[1]:?usage: $0 MODEMCHECK PTY_MODEM TABLE_KEY CHOICE_KEY}

send_key() {
  if [[ $1 == hex:* ]]; then
    # shellcheck disable=SC2046
    tm send-keys -H $(sed 's/../& /g' <<<"${1#hex:}")
  else
    tm send-keys "$1"
  fi
}

start_pty_modem --answers=1200 --log="$WORK/modem.log"
mapfile -t ports < <(com_ports 4="$PTY_PATH")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
expect_probe_table 4:2
sent_in_probe=$(bytes_to_modem "$WORK/modem.log")
((sent_in_probe > 0)) || fail "the probe sent nothing to the modem"

send_key "$table_key"
wait_for_screen "Choose the port number you wish to test from above list!" 10
expect_text_at 5 1 "There is a MODEM on COM 4: responding properly at  1200 Baud"
expect_still_waiting "Testing Carrier Detect" 1

send_key "$choice_key"
wait_for_program_end 10
screen_has "Testing" && fail "a test ran after $choice_key"
expect_clean_end 0
expect_equal "$(bytes_to_modem "$WORK/modem.log")" "$sent_in_probe" \
  "writes that reached the modem (all of them during the probe)"
