// SPDX-License-Identifier: Apache-2.0
// Temporary page files.
#include "printjob/tempfile.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx::printjob {

namespace {

// Makes private files in the temporary folder. UnnamedTempFile first asks the kernel for a file
// without a name and falls back on myTempFd, removing that name at once. myTempFd takes names from
// the clock and leaves it to O_EXCL to refuse one already taken, trying again with a later time.
constexpr int kAttempts = 1000;
constexpr std::size_t kPathSize = 1024;

}  // namespace

const char* TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

int myTempFd(char* name, std::size_t size) {
  // Size 0 would make size - 1 below wrap round to a huge bound.
  if (size < 2) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const char* dir = TempFolder();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // snprintf returns the length it wanted, not what fitted: with a 1024-byte buffer, paths of up
    // to 1022 characters pass.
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
    if (errno != EEXIST) return -1;
  }
  return -1;
}

base::Result<base::UniqueFd> UnnamedTempFile() {
  int fd = ::open(TempFolder(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only a file system without unnamed files gets a named one.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    char name[kPathSize];
    fd = myTempFd(name, sizeof name);
    // The open descriptor keeps the file's contents until it is closed.
    if (fd >= 0) ::unlink(name);
  }
  // errno is still that of the failed open, since unlink runs only after a success.
  if (fd < 0) return base::Failure{std::strerror(errno), errno};
  return base::UniqueFd(fd);
}

}  // namespace qx::printjob
