// Temporary page files.
#include "tempfile.h"

#include <fcntl.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Creates a temporary file named after the current time, taking a fresh time whenever the name is
// already in use. The caller owns the descriptor and has to close it and unlink the name.
constexpr int kAttempts = 1000;

}  // namespace

int myTempFd(char* name, std::size_t size) {
  // With size 0, size - 1 below would wrap to a huge bound.
  if (size < 2) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const char* dir = std::getenv("TMPDIR");
  if (!dir) dir = "/tmp";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    timeval now{};
    gettimeofday(&now, nullptr);
    int length = std::snprintf(name, size - 1, "%s/%08lx%05lx", dir,
                               static_cast<unsigned long>(now.tv_sec),
                               static_cast<unsigned long>(now.tv_usec));
    // A cut path could name a file somewhere else entirely.
    if (length < 0 || static_cast<std::size_t>(length) >= size - 1) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a taken name is worth another try; other errors end the search with errno as open left
    // it.
    if (errno != EEXIST) return -1;
  }
  return -1;
}
