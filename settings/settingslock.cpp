// SPDX-License-Identifier: Apache-2.0
// The lock of a settings file's folder.
#include "settings/settingslock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "settings/linktarget.h"

namespace qx::settings {

base::Result<SettingsLock> SettingsLock::Take(const std::string& path) {
  // The link is resolved first, so that runs given the link and runs given its target meet at the
  // same folder lock.
  const std::string folderPath = DirectoryOf(LinkTarget(path));
  base::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int result = folder.valid() ? 0 : -1;
  // A signal can interrupt the wait, so EINTR alone repeats it; another error ends the loop with
  // result nonzero.
  while (folder.valid() && (result = ::flock(folder.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (result != 0) return base::Failure{"cannot lock " + folderPath + ": " + std::strerror(errno), errno};
  return SettingsLock(std::move(folder));
}

}  // namespace qx::settings
