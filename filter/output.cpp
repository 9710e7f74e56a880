// Buffered standard output.
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kOutputBufferSize = 256 * 1024;

struct Output {
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  bool failed = false;
  int failure = 0;
};

Output& Stdout() {
  static Output output;
  return output;
}

bool WriteFd(const char* data, std::size_t size) {
  Output& out = Stdout();
  while (size > 0) {
    ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;  // a cancel is noticed after the write
      out.failed = true;
      if (out.failure == 0) out.failure = errno;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool FlushOutput() {
  Output& out = Stdout();
  std::size_t used = out.used;
  out.used = 0;
  if (out.failed) return false;
  return WriteFd(out.buffer.get(), used);
}

int pswrite(const char* data, unsigned long length) {
  std::size_t size = static_cast<std::uint32_t>(length);
  if (size == 0) return 1;
  Output& out = Stdout();
  if (out.failed) return 0;
  if (!out.buffer) out.buffer = std::make_unique_for_overwrite<char[]>(kOutputBufferSize);
  if (out.used + size > kOutputBufferSize && !FlushOutput()) return 0;
  if (size >= kOutputBufferSize) return WriteFd(data, size) ? 1 : 0;
  std::memcpy(out.buffer.get() + out.used, data, size);
  out.used += size;
  return 1;
}

bool OutputFailed() { return Stdout().failed; }

int OutputErrno() { return Stdout().failure; }

void RetryOutput() { Stdout().failed = false; }
