// Owning handle for a C stream, so that every return path closes its file.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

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

}  // namespace qx::base
