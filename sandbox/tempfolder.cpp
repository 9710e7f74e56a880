// SPDX-License-Identifier: Apache-2.0
// Making and removing the renderer's own folder for temporary files.
#include "sandbox/tempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "printjob/tempfile.h"

namespace qx::sandbox {

using namespace qx::base;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return names;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listed));
  if (!dir) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Everything in the folder open as `folder`, relative to it: a link is
// removed, never followed.
void RemoveAllIn(int folder) {
  for (const std::string& name : NamesIn(folder)) {
    if (::unlinkat(folder, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    const UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.valid()) RemoveAllIn(inner.get());
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

RenderTempFolder& RenderTempFolder::operator=(RenderTempFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    other.path_.clear();
  }
  return *this;
}

Result<RenderTempFolder> RenderTempFolder::Make(const std::optional<RenderUser>& user) {
  std::string pattern = std::string(printjob::TempFolder()) + "/qxrender.XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    return Failure{std::string("cannot make a folder in ") + printjob::TempFolder() + ": " + std::strerror(errno),
                   errno};
  }
  RenderTempFolder made;
  made.path_ = pattern;
  made.folder_.reset(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // 0700 whatever the umask, then the renderer's.
  if (!made.folder_.valid() || ::fchmod(made.folder_.get(), 0700) != 0 ||
      (user && ::fchown(made.folder_.get(), user->uid, user->gid) != 0)) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    made.path_.clear();
    made.folder_.reset();
    return Failure{"cannot make " + pattern + " the renderer's: " + std::strerror(error), error};
  }
  return made;
}

void RenderTempFolder::Remove() {
  if (!folder_.valid()) return;
  RemoveAllIn(folder_.get());
  // A folder moved away and replaced by something else is left: rmdir
  // removes an empty folder only and follows no link.
  struct stat named {}, held {};
  if (::lstat(path_.c_str(), &named) == 0 && ::fstat(folder_.get(), &held) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    ::rmdir(path_.c_str());
  }
  folder_.reset();
  path_.clear();
}

}  // namespace qx::sandbox
