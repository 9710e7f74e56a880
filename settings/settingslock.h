// SPDX-License-Identifier: Apache-2.0
// Keeps two runs of the tool on one settings file from losing a change: a
// run that changes settings holds an exclusive lock from before it reads the
// file until the new file is in place. The lock is taken on the folder that
// holds the real settings file (the target of a link), so that no file is
// added beside it. Readers such as the filter take none: the rename gives
// them the whole old or the whole new file either way.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"
#include "base/uniquefd.h"

namespace qx::settings {

class SettingsLock {
 public:
  // Waits until no other run holds the lock for the file `path` stands for.
  // Fails with the system's reason (an errno value) as its number.
  static base::Result<SettingsLock> Take(const std::string& path);

 private:
  explicit SettingsLock(base::UniqueFd folder) : folder_(std::move(folder)) {}

  base::UniqueFd folder_;  // the lock lasts as long as this descriptor is open
};

}  // namespace qx::settings
