// Keeps two runs of the tool on one settings file from losing a change: a
// run that changes settings holds an exclusive lock from before it reads the
// file until the new file is in place. The lock is taken on the folder that
// holds the real settings file (the target of a link), so that no file is
// added beside it. Readers such as the filter take none: the rename gives
// them the whole old or the whole new file either way.
#pragma once

#include <string>

#include "base/uniquefd.h"

namespace qx::settings {

class SettingsLock {
 public:
  // Waits until no other run holds the lock for the file `path` stands for.
  // On failure held() is false and errno tells why.
  explicit SettingsLock(const std::string& path);
  bool held() const { return held_; }

 private:
  base::UniqueFd folder_;  // the lock lasts as long as this descriptor is open
  bool held_ = false;
};

}  // namespace qx::settings
