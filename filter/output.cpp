// Buffered job output.
#include "output.h"

#include <cerrno>
#include <cstring>

#include "qxfile.h"

bool FdOutputDevice::WriteAll(const char* data, std::size_t size) {
  // An interrupted write goes on: a cancel is noticed after it.
  return WriteWhole(fd_, data, size);
}

bool Output::WriteThrough(const char* data, std::size_t size) {
  if (device_.WriteAll(data, size)) return true;
  failed_ = true;
  if (failure_ == 0) failure_ = errno;
  return false;
}

bool Output::Flush() {
  std::size_t used = used_;
  // Emptied before the write is tried, so bytes that could not be written are dropped and an
  // attempt after Retry() starts with an empty buffer.
  used_ = 0;
  if (failed_) return false;
  return WriteThrough(buffer_.get(), used);
}

bool Output::Write(const char* data, std::size_t size) {
  if (size == 0) return true;
  if (failed_) return false;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  if (used_ + size > kBufferSize && !Flush()) return false;
  // Order holds for a direct write: a run this large has either just flushed the buffer or found
  // it empty.
  if (size >= kBufferSize) return WriteThrough(data, size);
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}
