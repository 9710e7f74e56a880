// SPDX-License-Identifier: Apache-2.0
// Owning handle for a C stream, so that every return path closes its file;
// and opening the files that must be regular ones.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/uniquefd.h"

namespace qx::base {

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr OpenFile(const char* path, const char* mode) {
  return FilePtr(std::fopen(path, mode));
}

// Opens a text file to read it whole. A folder opens for reading but its
// first read fails; it is refused here instead, with errno EISDIR, so that
// the caller reports it as a file it cannot open, for the right reason.
inline FilePtr OpenForReading(const char* path) {
  FilePtr file = OpenFile(path, "r");
  struct stat info {};
  if (file && ::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
    file.reset();
    errno = EISDIR;
  }
  return file;
}

// The errno of a file refused for not being a regular file (a FIFO, a device,
// a socket): ENXIO, which open itself gives for a socket and for a device
// without its hardware.
inline constexpr int kNotRegularFile = ENXIO;

// Why a file could not be opened, as the messages say it.
inline const char* OpenFailureReason(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

namespace detail {

// The errno that refuses a file of type `mode`, or 0 for a regular file.
inline int RefusalOfType(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

}  // namespace detail

// Opens, with `flags`, a file that is read whole and must be a regular one:
// the model's settings, function list and paper files. A FIFO would keep the
// reader waiting for a writer for ever and a device may wait or act on being
// opened, so another kind of file is refused at once, before it is opened
// where it can be told, and else right after an open that does not wait
// (O_NONBLOCK) in case it was replaced meanwhile: a folder with errno EISDIR,
// anything else with kNotRegularFile. A regular file is then read as any
// other (O_NONBLOCK cleared). An invalid descriptor, with errno, on failure.
inline UniqueFd OpenRegularFile(const char* path, int flags) {
  struct stat info {};
  if (::stat(path, &info) == 0 && detail::RefusalOfType(info.st_mode) != 0) {
    errno = detail::RefusalOfType(info.st_mode);
    return UniqueFd();
  }
  UniqueFd fd(::open(path, flags | O_NONBLOCK));
  if (!fd.valid()) return fd;
  int refusal = ::fstat(fd.get(), &info) == 0 ? detail::RefusalOfType(info.st_mode) : errno;
  if (refusal == 0) {
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) refusal = errno;
  }
  if (refusal == 0) return fd;
  fd.reset();
  errno = refusal;
  return fd;
}

// OpenRegularFile as a C stream to read.
inline FilePtr OpenRegularForReading(const char* path) {
  UniqueFd fd = OpenRegularFile(path, O_RDONLY | O_CLOEXEC);
  if (!fd.valid()) return nullptr;
  FilePtr file(::fdopen(fd.get(), "r"));
  if (file) fd.release();
  return file;
}

}  // namespace qx::base
