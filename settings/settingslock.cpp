// The lock of a settings file's folder.
#include "settings/settingslock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "settings/linktarget.h"

namespace qx::settings {

SettingsLock::SettingsLock(const std::string& path)
    : folder_(::open(DirectoryOf(LinkTarget(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!folder_.valid()) return;
  int result;
  while ((result = ::flock(folder_.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  held_ = result == 0;
}

}  // namespace qx::settings
