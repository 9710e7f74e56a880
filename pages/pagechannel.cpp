// SPDX-License-Identifier: Apache-2.0
// Page records out, acknowledgements in.
#include "pages/pagechannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qx::pages {

bool SendRecord(int channel, std::string_view bytes, std::span<const int> fds) {
  // Keeps the copy into the fixed control buffer below within its bounds.
  if (fds.size() > kPageRecordFdsMax) return false;
  char empty = 0;
  iovec data{bytes.empty() ? &empty : const_cast<char*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPageRecordFdsMax)] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (!fds.empty()) {
    message.msg_control = control;
    // Set before CMSG_FIRSTHDR, which gives null when the length has no room for a header.
    // CMSG_SPACE counts the trailing padding, CMSG_LEN does not: 24 and 20 bytes for one
    // descriptor on 64-bit Linux.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(part), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t sent;
  // With MSG_NOSIGNAL a reader that is gone makes this fail with EPIPE instead of raising SIGPIPE.
  while ((sent = ::sendmsg(channel, &message, MSG_NOSIGNAL)) < 0) {
    if (errno != EINTR) return false;
  }
  return static_cast<std::size_t>(sent) == bytes.size();
}

bool SendPage(int channel, int memoryFd, std::uint32_t width, std::uint32_t height) {
  char header[64];
  // At most 29 characters, with two ten-digit sides, so the header is never truncated.
  const int length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
  const int fds[] = {memoryFd};
  return SendRecord(channel, {header, static_cast<std::size_t>(length)}, fds);
}

bool AwaitPageDone(int channel) {
  char done;
  ssize_t got;
  while ((got = ::recv(channel, &done, 1, 0)) < 0) {
    if (errno != EINTR) return false;
  }
  // Zero means the reader closed its end; the byte's value is not looked at.
  return got == 1;
}

bool HandOverPage(int channel, int memoryFd, std::uint32_t width, std::uint32_t height) {
  // A failed send skips the wait, since no byte would answer it.
  return SendPage(channel, memoryFd, width, height) && AwaitPageDone(channel);
}

}  // namespace qx::pages
