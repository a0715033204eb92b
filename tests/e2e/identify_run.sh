#!/usr/bin/env bash
# --identify against the simulated modem behind a pseudo-terminal, keys from a file and plain
# output: after the DTR verdict the modem is asked who it is, every question reaches it in
# order, and its answers are shown a line each, the commands it lacks left out. (A pty has no
# DTR line, so the DTR verdict is the doubtful one.)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_pty_modem --log="$WORK/modem.log"
mapfile -t ports < <(com_ports 1="$PTY_PATH")
printf 'x1' >"$WORK/keys"
status=0
setsid --wait "$MODEMCHECK" "${ports[@]}" --identify <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" ||
  status=$?
expect_equal "$status" 0 "exit status"
tr -d '\r' <"$WORK/out" >"$WORK/lines"
cat >"$WORK/expected" <<'TEXT'
Modem may not follow TRUE STATE of DTR
Modem Identification
ATI0         14400 DATA/FAX MODEM
ATI1         255
ATI3         modemcheck simulated modem V1.0
ATI4         Hayes-compatible data/fax modem / V.32bis V.42bis, fax class 1 ...
AT+GMI       modemcheck
AT+GMM       simulated 14400 data/fax modem
AT+GMR       1.0
AT+FCLASS=?  0,1,2
TEXT
expect_lines_in_order "$WORK/lines" "$WORK/expected"
grep -qE '^ATI[2567] ' "$WORK/lines" && fail "a command the modem lacks was shown"

# Every question reached the modem, in order, after the DTR test's last command.
grep -F " to-modem " "$WORK/modem.log" >"$WORK/to-modem"
grep -oE '"(ATI[0-7]|AT\+GM[IMR]|AT\+FCLASS=\?)\\r"' "$WORK/to-modem" | tr -d '"' |
  sed 's/\\r$//' >"$WORK/asked"
printf '%s\n' ATI0 ATI1 ATI2 ATI3 ATI4 ATI5 ATI6 ATI7 AT+GMI AT+GMM AT+GMR 'AT+FCLASS=?' \
  >"$WORK/expected-asked"
diff "$WORK/expected-asked" "$WORK/asked" >&2 || fail "the questions the modem heard"
last_hangup=$(grep -nF '"ATH0\r"' "$WORK/to-modem" | tail -n 1 | cut -d: -f1)
first_question=$(grep -nF '"ATI0\r"' "$WORK/to-modem" | head -n 1 | cut -d: -f1)
((last_hangup < first_question)) || fail "the questions came before the DTR test ended"
echo "the identification run passes"
