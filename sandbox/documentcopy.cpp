// Copying a document its renderer could not open.
#include "sandbox/documentcopy.h"

#include <sys/mman.h>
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

namespace {

// An unnamed file on disk, or in memory when the folder for temporary files
// cannot take one.
Result<UniqueFd> UnnamedFile() {
  Result<UniqueFd> file = printjob::UnnamedTempFile();
  if (file && ::fchmod(file->get(), 0644) == 0) return file;
  UniqueFd memory(::memfd_create("qxrender-document", MFD_CLOEXEC));
  if (!memory.valid()) return Failure{std::string("cannot copy the document for the renderer: ") + std::strerror(errno), errno};
  return memory;
}

}  // namespace

Result<UniqueFd> ReadableCopy(int fd) {
  Result<UniqueFd> copy = UnnamedFile();
  if (!copy) return copy.failure();
  loff_t from = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(fd, &from, copy->get(), nullptr, 1 << 30, 0);
    if (copied == 0) break;
    if (copied < 0) {
      if (errno == EINTR) continue;
      return Failure{std::string("cannot copy the document for the renderer: ") + std::strerror(errno), errno};
    }
  }
  // Read from its start, as the original would be through its name.
  if (::lseek(copy->get(), 0, SEEK_SET) != 0) return Failure{std::strerror(errno), errno};
  return copy;
}

}  // namespace qx::sandbox
