#pragma once

#include <termios.h>

#include <cstddef>

namespace modemcheck {

// What a signal handler needs to give the terminal back when the normal unwinding cannot run (a
// crash). Everything here is async-signal-safe: fixed storage, write() and tcsetattr().

// Remembers the terminal settings to put back on `fd`.
void registerTermiosRestore(int fd, const termios& original);
void forgetTermiosRestore();

// Remembers the bytes that give the terminal its normal state (scrolling region, autowrap,
// cursor) and the descriptor to write them to. At most 255 bytes are kept.
void registerResetBytes(int fd, const char* bytes, std::size_t length);
void forgetResetBytes();

// Remembers the open serial device and the settings it had before the run, to give them back
// and drop DTR on it.
void registerDeviceRestore(int fd, const termios& original);
void forgetDeviceRestore();

// Remembers a file to remove when the process dies without unwinding (our lock files). Keeps a
// few paths of up to PATH_MAX bytes; returns the slot to forget it by, or -1 when none is free.
int registerFileRemoval(const char* path);
void forgetFileRemoval(int slot);

// Writes the reset bytes, restores the settings (the terminal's and the device's, DTR dropped)
// and removes the remembered files. Safe to call
// from a signal handler.
void emergencyRestore() noexcept;

}  // namespace modemcheck
