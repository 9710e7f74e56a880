// SPDX-License-Identifier: Apache-2.0
// Atomic rewrite of the settings file.
#include "settings/settingswriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/uniquefd.h"
#include "base/wholeio.h"
#include "settings/linktarget.h"
#include "settings/status.h"

namespace qx::settings {

using namespace qx::base;

namespace {

// A new file: owner writes, everyone reads (the filter runs as another user).
constexpr mode_t kNewFileMode = 0644;
// What the new file keeps of the old file's mode: its permissions, never a
// write permission for others, and no set-id or sticky bit.
constexpr mode_t kKeptModeBits = 0775;

// What the new file takes over from the file it replaces, so that the
// administrator's choice of owner, group and mode survives a rewrite.
struct Inheritance {
  mode_t mode = kNewFileMode;
  bool exists = false;  // the owner and group below are the old file's
  uid_t owner = 0;
  gid_t group = 0;
};

// False when the target's state cannot be told (errno says why); a target
// that does not exist yet is a new file.
bool InheritanceOf(const std::string& target, Inheritance& inheritance) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
  inheritance = {static_cast<mode_t>(info.st_mode & kKeptModeBits), true, info.st_uid, info.st_gid};
  return true;
}

// Makes the rename itself durable; a failure here loses nothing already
// visible, so it is not an error.
void SyncDirectory(const std::string& path) {
  UniqueFd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// The new file's text goes first into an unnamed file in the target's folder,
// so that a run killed before the rename leaves nothing behind; it gets a
// name beside the target only to be renamed over it. Where unnamed files are
// not available, a named one is made at once. A named file is removed again
// unless it was renamed into place.
//
// That name is always "<target>.qxnew": runs that rewrite a file take turns
// (the folder's lock), so a file of that name is one that a run killed
// between naming and renaming left behind, and the next run replaces it
// rather than leaving it there for good.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target) : name_(target + kPendingSuffix) {
    if (::access(kOwnDescriptors, X_OK) == 0) {
      fd_.reset(::open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
    }
    unnamed_ = fd_.valid();
    if (!unnamed_) {
      ::unlink(name_.c_str());
      fd_.reset(::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      named_ = fd_.valid();
    }
  }
  ~PendingFile() {
    fd_.reset();
    if (named_ && !committed_) ::unlink(name_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Write(std::string_view data, const Inheritance& inheritance) {
    return fd_.valid() && WriteWhole(fd_.get(), data.data(), data.size()) && Inherit(inheritance) &&
           ::fsync(fd_.get()) == 0;
  }
  bool RenameTo(const std::string& target) {
    if (unnamed_ && !GiveName()) return false;
    if (!fd_.close()) return false;
    committed_ = ::rename(name_.c_str(), target.c_str()) == 0;
    return committed_;
  }

 private:
  static constexpr char kOwnDescriptors[] = "/proc/self/fd";
  static constexpr char kPendingSuffix[] = ".qxnew";

  // Gives the new file the old one's owner, group and mode. Where the owner
  // or group cannot be given (a run without the right to), the old file is
  // kept rather than replaced by one that belongs to someone else.
  bool Inherit(const Inheritance& inheritance) {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return false;
    if (inheritance.exists && (info.st_uid != inheritance.owner || info.st_gid != inheritance.group) &&
        ::fchown(fd_.get(), inheritance.owner, inheritance.group) != 0) {
      return false;
    }
    return ::fchmod(fd_.get(), inheritance.mode) == 0;
  }

  // Links the unnamed file as the pending name, in place of a file that a
  // killed run left there.
  bool GiveName() {
    const std::string self = std::string(kOwnDescriptors) + "/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = true;
        return true;
      }
      if (errno != EEXIST || ::unlink(name_.c_str()) != 0) return false;
    }
    return false;
  }

  std::string name_;
  UniqueFd fd_;
  bool unnamed_ = false;  // made with O_TMPFILE, not linked yet
  bool named_ = false;    // has a name of its own that must not stay behind
  bool committed_ = false;
};

}  // namespace

std::string FormatRcFile(const RcInfo& rcInfo) {
  std::string text = "[";
  text += rcInfo.szModel;
  text += "]\n";
  for (int row = 0; row < kParamCount; ++row) {
    const ParamItem& param = rcInfo.pParams[row];
    text += param.pszName;
    text += '=';
    if (IsNumberRow(row)) {
      text += std::to_string(param.nValue);
    } else {
      assert(param.nIndex >= 0);
      text += param.ppValue[param.nIndex];
    }
    text += '\n';
  }
  return text;
}

int SaveRcFile(const char* path, const RcInfo& rcInfo) {
  const std::string target = LinkTarget(path);
  Inheritance inheritance;
  if (!InheritanceOf(target, inheritance)) return QxError(kStatusCannotOpen, path);
  PendingFile pending(target);
  if (!pending.Write(FormatRcFile(rcInfo), inheritance) || !pending.RenameTo(target)) {
    return QxError(kStatusCannotOpen, path);
  }
  SyncDirectory(target);
  return 0;
}

}  // namespace qx::settings
