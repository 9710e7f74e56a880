// Atomic rewrite of the settings file.
#include "rcwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "qxerror.h"
#include "qxfile.h"

namespace {

// Owner writes, everyone reads: the filter runs as another user.
constexpr mode_t kRcFileMode = 0644;

// A write may take only part of the data, so the loop drops what was written and goes on with the
// rest; an interrupted write is tried again.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// "rc" gives ".", "/rc" gives "/" and "/etc/rc" gives "/etc".
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a failure here loses nothing already
// visible, so it is not an error.
void SyncDirectory(const std::string& path) {
  UniqueFd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// A new file that is removed again unless it was renamed into place.
class PendingFile {
 public:
  // mkstemp replaces the six X in name_ itself, so name_ is the real file name afterwards. Being
  // beside the target keeps the rename within one directory.
  explicit PendingFile(const std::string& target) : name_(target + ".XXXXXX") {
    fd_.reset(::mkstemp(name_.data()));
    created_ = fd_.valid();
  }
  ~PendingFile() {
    fd_.reset();
    if (created_ && !committed_) ::unlink(name_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Write(std::string_view data) {
    // The order matters: the data is synced before the caller renames, so that a crash should not
    // leave the target name on unwritten content. mkstemp creates the file for its owner only,
    // hence the fchmod. The close is checked because a late write error may show there.
    return fd_.valid() && WriteAll(fd_.get(), data) && ::fsync(fd_.get()) == 0 &&
           ::fchmod(fd_.get(), kRcFileMode) == 0 && fd_.close();
  }
  bool RenameTo(const std::string& target) {
    committed_ = ::rename(name_.c_str(), target.c_str()) == 0;
    return committed_;
  }

 private:
  std::string name_;
  UniqueFd fd_;
  bool created_ = false;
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
      // A selection row must have a choice by now; its index is used unchecked where asserts are
      // off.
      assert(param.nIndex >= 0);
      text += param.ppValue[param.nIndex];
    }
    text += '\n';
  }
  return text;
}

int SaveRcFile(const char* path) {
  std::string target(path);
  PendingFile pending(target);
  // A failure in either step leaves the old file in place, and the destructor removes the new one.
  if (!pending.Write(FormatRcFile(g_rcInfo)) || !pending.RenameTo(target)) {
    return QxError(1, path);
  }
  SyncDirectory(target);
  return 0;
}
