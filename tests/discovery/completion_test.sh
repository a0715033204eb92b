#!/usr/bin/env bash
# The bash completion of a COM port's device on mocked machines: it offers the stable names and
# paths of the devices worth probing, and never a system console or a port without a UART, not
# even when it falls back to completing any path or cannot run the program. Needs root (a mount
# namespace) and bash-completion.
#   completion_test.sh MODEMCHECK COMPLETION
set -uo pipefail
program=${1:?usage: $0 MODEMCHECK COMPLETION} completion=${2:?usage: $0 MODEMCHECK COMPLETION}
here=$(cd "$(dirname "$0")" && pwd)
((EUID == 0)) || { echo "skipped: needs root for its mount namespace"; exit 77; }
command -v umockdev-run >/dev/null || { echo "skipped: umockdev-run missing"; exit 77; }
bash_completion=/usr/share/bash-completion/bash_completion
[[ -r $bash_completion ]] || { echo "skipped: bash-completion is not installed"; exit 77; }
failures=0
machines=$here/machines
everything=(--device="$machines/usb_modems.umockdev" --device="$machines/usb_adapter.umockdev"
  --device="$machines/console_and_placeholders.umockdev" --device="$machines/uart_ports.umockdev")
pc_only=(--device="$machines/console_and_placeholders.umockdev")
zeta=/dev/serial/by-id/usb-Zeta_Data_V.92_USB_Modem_ZD0001-if00
pocket=/dev/serial/by-id/usb-f00e_0005-if00
ftdi=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0

# What the completion offers for --com1=TYPED, one a line in its order, as bash runs it when the
# user presses Tab after "COMMAND --com1=TYPED".
offers() {
  local command=$1 typed=$2
  bash -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }
    COMP_WORDS=("$3" --com1 = "$4") COMP_CWORD=3 COMP_LINE="$3 --com1=$4" COMP_POINT=${#COMP_LINE}
    _modemcheck "$3" "$4" =
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completion" "$command" "$typed"
}

# name | machine | command (program or a missing one) | typed | expected offers, space-separated
cases=(
  "every device worth probing, by its stable names and paths|everything|program||$zeta $pocket /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0 $ftdi /dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0 /dev/ttyACM0 /dev/ttyACM1 /dev/ttyS10 /dev/ttyS4 /dev/ttyUSB0"
  "UARTs: never the console nor a placeholder|everything|program|/dev/ttyS|/dev/ttyS10 /dev/ttyS4"
  "the console's own name completes to another port only|everything|program|/dev/ttyS1|/dev/ttyS10"
  "stable names|everything|program|/dev/serial/by-id/|$ftdi $zeta $pocket"
  "the fallback to any path leaves the console and placeholders out|pc_only|program|/dev/ttyS|"
  "without the program: the kernel's consoles and sysfs tell|pc_only|missing|/dev/ttyS|"
  "without the program: any other path still completes|everything|missing|/dev/ttyS|/dev/ttyS10 /dev/ttyS4"
)
console=$'ttyS1                -W- (EC  p a)    4:65\n'
for row in "${cases[@]}"; do
  IFS='|' read -r name machine command typed expected <<<"$row"
  declare -n devices=$machine
  [[ $command == program ]] && command=$program || command=/nonexistent/modemcheck
  got=$("$here/mock_machine.sh" "${devices[@]}" --consoles="$console" -- \
    bash -c "$(declare -f offers); bash_completion=$bash_completion completion=$completion offers \"\$@\"" \
    _ "$command" "$typed" 2>&1 | sort | xargs)
  want=$(printf '%s\n' $expected | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "FAIL [$name]: offered '$got', expected '$want'"
    failures=$((failures + 1))
  fi
  case " $got " in *" /dev/ttyS1 "* | *" /dev/ttyS2 "* | *" /dev/ttyS3 "* | *" /dev/tty0 "* | *" /dev/console "*)
    echo "FAIL [$name]: a console or a placeholder is offered: $got"
    failures=$((failures + 1)) ;;
  esac
done
((failures == 0)) && echo "all completion cases pass"
exit $((failures > 0))
