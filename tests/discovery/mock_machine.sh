#!/usr/bin/env bash
# Runs a command on a mocked machine: umockdev's sysfs and /dev from the descriptions, in a private
# mount namespace (we are root) where nothing can reach this machine's own serial ports.
#
#   mock_machine.sh [OPTION]... -- COMMAND [ARGUMENT]...
#     --device=FILE     load the umockdev device description FILE (any number; none: a machine
#                       without serial devices)
#     --consoles=TEXT   the kernel's console list (/proc/consoles) as the command sees it;
#                       empty by default, so the host's console list plays no part
#     --bind=NODE=PTY   serve the mocked /dev/NODE with the pseudo-terminal PTY (a modem the
#                       test runs) instead of umockdev's own
#     --lock=NAME=PID   a UUCP lock file LCK..NAME naming PID, in a lock directory of its own
#
# Inside umockdev a mocked tty is a symlink to a pseudo-terminal outside the testbed; umockdev's
# realpath() corrupts the heap on such a link and its isatty() fails for it. So every mocked
# node becomes an empty file with its pseudo-terminal bind-mounted over it: stat() still gives
# the mocked device number, and the node is a real terminal. A spare pseudo-terminal is bound
# over the real /dev/ttyS0 (the console here) and a fresh tmpfs over the lock directory, so
# nothing that slips past umockdev's preload reaches the console or leaves a file behind.
# The command's exit status is passed on.
set -euo pipefail

if [[ ${MOCK_MACHINE_STAGE:-} == inner ]]; then
  # Under umockdev-run: its testbed is in $UMOCKDEV_DIR.
  bound=()
  release() {
    local node
    for node in "${bound[@]}"; do umount --lazy "$node" 2>/dev/null || true; done
  }
  trap release EXIT
  declare -A served=()
  for binding in ${MOCK_BINDS:-}; do served[${binding%%=*}]=${binding#*=}; done
  for node in "$UMOCKDEV_DIR"/dev/*; do
    [[ -L $node ]] || continue
    name=${node##*/}
    pty=${served[$name]:-$(readlink "$node")}
    [[ $pty == /dev/pts/* ]] || continue
    rm "$node"
    : >"$node"
    mount --bind "$pty" "$node"
    bound+=("$node")
  done
  mkdir -p "$UMOCKDEV_DIR/proc"
  printf '%s' "${MOCK_CONSOLES:-}" >"$UMOCKDEV_DIR/proc/consoles"
  status=0
  "$@" || status=$?
  exit "$status"
fi

if [[ ${MOCK_MACHINE_STAGE:-} == namespace ]]; then
  # In the private mount namespace, before umockdev's preload is in place.
  mount --make-rprivate /
  exec {spare}<>/dev/ptmx
  index=$(sed -n 's/^tty-index:[[:space:]]*//p' "/proc/$$/fdinfo/$spare")
  [[ -e /dev/ttyS0 ]] && mount --bind "/dev/pts/$index" /dev/ttyS0
  mount -t tmpfs -o mode=1777 tmpfs /run/lock
  for lock in ${MOCK_LOCKS:-}; do
    printf '%10d\n' "${lock#*=}" >"/run/lock/LCK..${lock%%=*}"
  done
  devices=()
  for description in ${MOCK_DEVICES:-}; do devices+=(-d "$description"); done
  MOCK_MACHINE_STAGE=inner exec umockdev-run "${devices[@]}" -- bash "$0" "$@"
fi

export MOCK_CONSOLES="" MOCK_BINDS="" MOCK_LOCKS="" MOCK_DEVICES=""
while (($#)); do
  case $1 in
    --device=*) MOCK_DEVICES+=" $(realpath "${1#*=}")" ;;
    --consoles=*) MOCK_CONSOLES=${1#*=} ;;
    --bind=*) MOCK_BINDS+=" ${1#*=}" ;;
    --lock=*) MOCK_LOCKS+=" ${1#*=}" ;;
    --) shift; break ;;
    *) echo "mock_machine.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { echo "mock_machine.sh: no command" >&2; exit 2; }
MOCK_MACHINE_STAGE=namespace exec unshare -m bash "$0" "$@"
