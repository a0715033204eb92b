#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/port_outcome.h"

namespace modemcheck {

// What the kernel tells, without opening anything, about the processes that use a device.

// The process is alive (a pid we may not signal is alive too; a zombie is not).
bool processAlive(pid_t pid);
// The process is no longer running: kill(pid, 0) says there is no such process, or /proc says it
// has exited and waits to be reaped (a zombie). Any other answer (a process of another user
// among them) counts as running.
bool processEnded(pid_t pid);

// Names `pid` as the holder in `outcome`, with its command name where the system tells.
void nameHolder(PortOutcome& outcome, pid_t pid);

// The command name of a process (/proc/PID/comm); empty where the system does not say.
std::string processCommand(pid_t pid);

// The process holding a file lock (flock or POSIX) on the file with this inode, from /proc/locks.
std::optional<pid_t> fileLockHolder(dev_t fileSystem, ino_t inode);

// The processes other than this one with the character device `device` open, lowest pid first,
// from the descriptor links in /proc (as root every process's, otherwise only our user's).
std::vector<pid_t> otherProcessesWithDeviceOpen(dev_t device);

// The device is the slave of a pseudo-terminal.
bool isPseudoTerminal(dev_t device);

// Of those, the ones that are the other side of the pseudo-terminal `device`: they hold its
// master (a software modem, a virtual port), as the kernel's fdinfo of /dev/ptmx descriptors
// tells. Empty for a device that is not a pseudo-terminal.
std::vector<pid_t> otherSideOfPseudoTerminal(dev_t device);

}  // namespace modemcheck
