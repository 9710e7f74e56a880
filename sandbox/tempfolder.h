// SPDX-License-Identifier: Apache-2.0
// The renderer's own folder for temporary files: made fresh for each
// renderer in the folder for temporary files (printjob/tempfile.h), mode
// 0700, owned by the renderer's user, named in its environment (TMPDIR and
// TEMP, which Ghostscript reads) and the one place its file rules let it
// write. Ghostscript's -dSAFER lets a document read and write in its
// temporary folder; a shared one would be every user's files in /tmp.
// Removed with all in it when its object goes, which the renderer's own
// object lets happen only once the renderer has ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/uniquefd.h"
#include "sandbox/renderuser.h"

namespace qx::sandbox {

// What the renderer's TMPDIR names when no folder could be made for it: a
// folder no one but root could make, so that Ghostscript never falls back on
// the shared one.
inline constexpr char kNoTempFolder[] = "/nonexistent";

class RenderTempFolder {
 public:
  RenderTempFolder() = default;
  RenderTempFolder(RenderTempFolder&& other) noexcept { *this = std::move(other); }
  RenderTempFolder& operator=(RenderTempFolder&& other) noexcept;
  ~RenderTempFolder() { Remove(); }

  // Makes one, given to `user` (none: stays this process's); fails with
  // the reason.
  static base::Result<RenderTempFolder> Make(const std::optional<RenderUser>& user);

  const std::string& path() const { return path_; }
  // The folder, open, for the file rules.
  int fd() const { return folder_.get(); }
  bool made() const { return folder_.valid(); }
  // Removes it and everything in it, now.
  void Remove();

 private:
  std::string path_;
  base::UniqueFd folder_;  // O_DIRECTORY: emptied through it, never through a path a link could divert
};

}  // namespace qx::sandbox
