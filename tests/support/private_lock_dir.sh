#!/usr/bin/env bash
# Runs a test with a lock directory of its own: private_lock_dir.sh COMMAND [ARGUMENT]...
# The command runs in a mount namespace of its own with a fresh tmpfs over /run/lock (/var/lock
# points there), so a stale LCK..pts_N that a killed program left on the machine, or the lock of
# another program's pty with the same number, cannot fail the test, and nothing the test does
# is left in the machine's lock directory. As root the namespace is a plain one; as a user it is
# made inside a user namespace, the command running as that user again (its files keep their
# owner). Where neither may be made the command runs as it is, and says so.
set -euo pipefail
(($# > 0)) || { echo "usage: $0 COMMAND [ARGUMENT]..." >&2; exit 2; }
if [[ ${MODEMCHECK_PRIVATE_LOCK_DIR-} == 1 ]]; then exec "$@"; fi
export MODEMCHECK_PRIVATE_LOCK_DIR=1
mount_and_run='mount -t tmpfs -o mode=1777,size=1m modemcheck-test-locks /run/lock && exec "$@"'
if ((EUID == 0)); then
  unshare -m true 2>/dev/null &&
    exec unshare -m --propagation private bash -c "$mount_and_run" _ "$@"
else
  # mount(8) refuses a user who is not root even inside a user namespace: mount as the
  # namespace's root, then map back to the user in a second one for the command.
  # shellcheck disable=SC2016
  as_user='exec unshare --user --map-user="$1" --map-group="$2" "${@:3}"'
  unshare --user --map-root-user --mount true 2>/dev/null &&
    exec unshare --user --map-root-user --mount --propagation private \
      bash -c "$mount_and_run" _ bash -c "$as_user" _ "$(id -u)" "$(id -g)" "$@"
fi
echo "$0: no private mount namespace here: the test shares the machine's /run/lock" >&2
exec "$@"
