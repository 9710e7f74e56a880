// SPDX-License-Identifier: Apache-2.0
// Buffered job output.
#include "printjob/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace qx::printjob {

namespace {

// Milliseconds left until `deadline`, rounded up, for poll.
int MillisecondsUntil(FdOutputDevice::Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - FdOutputDevice::Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// ------------------------------------------------------------ FdOutputDevice

FdOutputDevice::~FdOutputDevice() {
  if (savedFlags_ >= 0) ::fcntl(fd_, F_SETFL, savedFlags_);
}

void FdOutputDevice::FinishInTime() {
  if (bounded_) return;
  bounded_ = true;
  deadline_ = Clock::now() + patience_;
  // A blocking write could outlast the deadline; poll bounds a non-blocking one.
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) {
    savedFlags_ = flags;
  }
}

void FdOutputDevice::NoteCancel() {
  if (!bounded_ && cancelled_()) FinishInTime();
}

// Waits until the descriptor takes bytes again. False, with errno set, when
// the deadline comes first.
bool FdOutputDevice::WaitUntilWritable() {
  while (true) {
    int timeout = bounded_ ? MillisecondsUntil(deadline_) : -1;
    if (bounded_ && timeout == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd fd{fd_, POLLOUT, 0};
    int ready = ::poll(&fd, 1, timeout);
    if (ready > 0) return true;  // writable, or an error the next write reports
    if (ready < 0 && errno != EINTR) return false;
    NoteCancel();
  }
}

bool FdOutputDevice::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      // A blocking write comes back short when a signal interrupted it.
      if (size > 0) NoteCancel();
      continue;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    NoteCancel();
    if (!WaitUntilWritable()) return false;
  }
  return true;
}

// ------------------------------------------------------------ Output

void Output::Fail(int reason) {
  failed_ = true;
  if (failure_ == 0) failure_ = reason;
}

bool Output::WriteThrough(const char* data, std::size_t size) {
  if (device_.WriteAll(data, size)) return true;
  Fail(errno);
  return false;
}

bool Output::Flush() {
  std::size_t used = used_;
  used_ = 0;
  if (failed_) return false;
  return WriteThrough(buffer_.get(), used);
}

bool Output::Write(const char* data, std::size_t size) {
  if (size == 0) return true;
  if (failed_) return false;
  if (!buffer_) buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer_) {
    Fail(ENOMEM);
    return false;
  }
  if (tap_) tap_->Copy(data, size);
  if (used_ + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) return WriteThrough(data, size);
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

}  // namespace qx::printjob
