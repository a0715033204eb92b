#!/usr/bin/env bash
# Standard input from a file, standard output to a file, no terminal at all (setsid: no
# controlling terminal to draw on): the keys come from the file one byte each, and the output is
# the plain transcript with CR LF line ends.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

printf 'x2' >"$WORK/keys"
status=0
setsid --wait "$MODEMCHECK" --simulate <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status"
[[ -s "$WORK/err" ]] && fail "standard error not empty: $(<"$WORK/err")"

line_feeds=$(tr -cd '\n' <"$WORK/out" | wc -c)
returns=$(tr -cd '\r' <"$WORK/out" | wc -c)
crlf_lines=$(grep -c $'\r$' "$WORK/out" || true)
((line_feeds > 100)) || fail "only $line_feeds lines of output"
expect_equal "$crlf_lines" "$line_feeds" "lines ended by CR LF"
expect_equal "$returns" "$line_feeds" "carriage returns (none outside a CR LF)"
grep -q $'\e' "$WORK/out" && fail "escape sequences in the plain output"

# One failed pass exactly: its message, one empty line, the attempt line whose carriage return
# and line end leave one empty line, then two empty lines.
first_pass=$'Initialize MODEM on COM 1: at  300 Baud\r\n\r\nAttempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!\r\n\r\n\r\n\r\nInitialize MODEM on COM 1: at  1200 Baud\r\n'
printf '%s' "$first_pass" >"$WORK/first_pass"
head -c "${#first_pass}" "$WORK/out" | cmp -s - "$WORK/first_pass" ||
  fail "the first probe pass is not as expected: $(head -c "${#first_pass}" "$WORK/out" | od -c)"

tr -d '\r' <"$WORK/out" >"$WORK/lines"
# What the response lines hold after their label depends on how the modem's bytes happened to
# arrive (one at a time, or several at once with the echo), so they are matched as patterns.
{
  for port in 1 2 3 4; do
    for baud in 300 1200 2400 9600; do
      echo "Initialize MODEM on COM $port: at  $baud Baud"
      if ((port == 2 && baud != 300)); then
        echo "Modem Response:  *OK*"
        echo "Attempt to Initialize MODEM on COM $port: at  $baud Baud SUCCEEDED !!"
      else
        echo "Attempt to Initialize MODEM on COM $port: at  $baud Baud FAILED !!"
      fi
    done
  done
  # Positioning acts on the display only, so the marks and the prompt run on in one line.
  cat <<'TEXT'
An Ok marks a useable PORT/MODEM at a given BAUD
300 BAUD
1200 BAUD
2400 BAUD
9600 BAUD
COM1:
COM2:
COM3:
COM4:
OkOkOkPress Any Key to Continue
There is a MODEM on COM 2: responding properly at  9600 Baud
Choose the port number you wish to test from above list!
Testing Carrier Detect
Modem Response:  *NO CARRIER*
Carrier Detect Test Successful !
CARRIERLOST Routine shows NO CARRIER
Testing Data Terminal Ready
Modem follows TRUE STATE of DTR
TEXT
} >"$WORK/expected"
expect_lines_in_order "$WORK/lines" "$WORK/expected"
