// SPDX-License-Identifier: Apache-2.0
// Whole reads and writes on a descriptor, through short transfers and
// interruptions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qx::base {

// Writes all of `data`. False on an error, with errno telling which.
inline bool WriteWhole(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes. False at an error or at the end of the file
// before `size` bytes.
inline bool ReadWhole(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qx::base
