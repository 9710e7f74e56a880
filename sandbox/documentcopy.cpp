// SPDX-License-Identifier: Apache-2.0
// Copying a document its renderer could not open.
#include "sandbox/documentcopy.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/wholeio.h"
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

// Copies what is left from `from` on through a buffer: for files that the
// kernel cannot copy between directly (another kind of file system).
bool CopyThroughBuffer(int fd, loff_t from, int copy) {
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), from);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteWhole(copy, block.data(), static_cast<std::size_t>(got))) return false;
    from += got;
  }
}

}  // namespace

Result<UniqueFd> ReadableCopy(int fd) {
  Result<UniqueFd> copy = UnnamedFile();
  if (!copy) return copy.failure();
  loff_t from = 0;
  bool copied = true;
  for (;;) {
    const ssize_t part = ::copy_file_range(fd, &from, copy->get(), nullptr, 1 << 30, 0);
    if (part == 0) break;
    if (part > 0 || errno == EINTR) continue;
    copied = (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
             CopyThroughBuffer(fd, from, copy->get());
    break;
  }
  if (!copied) {
    return Failure{std::string("cannot copy the document for the renderer: ") + std::strerror(errno), errno};
  }
  // Read from its start, as the original would be through its name.
  if (::lseek(copy->get(), 0, SEEK_SET) != 0) return Failure{std::strerror(errno), errno};
  return copy;
}

}  // namespace qx::sandbox
