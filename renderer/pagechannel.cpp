// Page records out, acknowledgements in.
#include "pagechannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Sends a page as one message, a PPM header as its data and the memory file's descriptor beside it
// as SCM_RIGHTS, then blocks until the reader answers with a byte. The pixels themselves never
// pass through the socket.
bool HandOverPage(int channel, int memoryFd, std::uint32_t width, std::uint32_t height) {
  char header[64];
  const int length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
  iovec data{header, static_cast<std::size_t>(length)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* part = CMSG_FIRSTHDR(&message);
  part->cmsg_level = SOL_SOCKET;
  part->cmsg_type = SCM_RIGHTS;
  part->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(part), &memoryFd, sizeof memoryFd);
  // With MSG_NOSIGNAL a reader that has gone gives an error here, not a SIGPIPE that ends the
  // process.
  while (::sendmsg(channel, &message, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return false;
  }
  char done;
  ssize_t got;
  while ((got = ::recv(channel, &done, 1, 0)) < 0) {
    if (errno != EINTR) return false;
  }
  // 0 means the reader closed the channel without answering.
  return got == 1;
}
