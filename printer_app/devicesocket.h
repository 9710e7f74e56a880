// SPDX-License-Identifier: Apache-2.0
// The connection PAPPL holds to a network printer's raw port, found among
// this process's descriptors. PAPPL 1.3 writes to a socket:// device with a
// blocking write() that it repeats on EINTR, gives no deadline and does not
// tell the descriptor: a printer that stops reading would hold the job's
// thread for ever. Shutting the socket down (shutdown(2)) makes that write
// fail at once, which is the only way to end it.
//
// The socket is the one connected TCP socket whose peer is the device's
// address (its host resolved, and its port). When there are several (two
// printers on one host and port, printing at the same time) none is taken:
// cutting another printer's job would be worse than waiting.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "printermib.h"

class DeviceSocket {
 public:
  DeviceSocket() = default;

  // The one socket of this process connected to `address`; an invalid one,
  // with the reason in `why`, when there is none or more than one.
  static DeviceSocket Find(const DeviceAddress& address, std::string* why);

  bool valid() const { return fd_ >= 0; }

  // The bytes the printer has acknowledged on this connection (the kernel's
  // count); nothing when the kernel does not say.
  std::optional<std::uint64_t> BytesTaken() const;

  // Closes the connection in both directions: a write blocked on it fails
  // (EPIPE), and so does every later one. False when the descriptor is no
  // longer that socket.
  bool Shutdown() const;

 private:
  DeviceSocket(int fd, ino_t inode) : fd_(fd), inode_(inode) {}
  bool StillOurs() const;

  // Not owned: PAPPL closes it with the device.
  int fd_ = -1;
  ino_t inode_ = 0;
};
