// Copying a document its renderer could not open.
#include "sandbox/documentcopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "printjob/tempfile.h"

namespace qx::sandbox {

using namespace qx::base;

bool ReadableBy(int fd, uid_t uid, gid_t gid) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return true;
  if (info.st_uid == uid) return (info.st_mode & S_IRUSR) != 0;
  if (info.st_gid == gid) return (info.st_mode & S_IRGRP) != 0;
  return (info.st_mode & S_IROTH) != 0;
}

Result<UniqueFd> ReadableCopy(int fd) {
  Result<UniqueFd> copy = printjob::UnnamedTempFile();
  if (!copy) return copy.failure();
  if (::fchmod(copy->get(), 0644) != 0) return Failure{std::strerror(errno), errno};
  loff_t from = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(fd, &from, copy->get(), nullptr, 1 << 30, 0);
    if (copied == 0) break;
    if (copied < 0) {
      if (errno == EINTR) continue;
      return Failure{std::string("cannot copy the document for the renderer: ") + std::strerror(errno), errno};
    }
  }
  return copy;
}

}  // namespace qx::sandbox
