// SPDX-License-Identifier: Apache-2.0
// The renderer's system calls: an allow-list of what Ghostscript, the C and
// C++ libraries and the dynamic loader use. Everything else fails with EPERM:
// sockets (the page channel is inherited, not opened), starting programs,
// ptrace, mounts, modules, keys, another process's limits, making, changing
// or removing files, opening one for writing, signalling other processes.
// Its own limits it may lower; the kernel keeps it from raising them.
// Where the file rules (filerules.h) are in force, making, writing and
// removing files is left to them, which allow it in the renderer's own
// folder for temporary files only.
//
// The filter is made in the parent (libseccomp allocates), and installed in
// the child between fork and exec, where only plain system calls are safe.
// The one exec it allows is the launcher's own: execveat on the renderer's
// descriptor with the very argument addresses the child was given.
#pragma once

#include <linux/filter.h>

#include <vector>

#include "base/result.h"

namespace qx::sandbox {

// The launcher's execveat(fd, "", argv, envp, AT_EMPTY_PATH), addresses as
// the child sees them (a copy of the parent's memory).
struct LaunchCall {
  int programFd = -1;
  const char* emptyPath = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// Who refuses a change to a file by name: the filter itself, or the file
// rules, which the renderer is under whenever the kernel offers them.
enum class FileChanges { kRefused, kLeftToFileRules };

// kLeftToFileRules where the kernel offers the file rules, else kRefused.
FileChanges FileChangesForThisKernel();

class SyscallFilter {
 public:
  // The filter for a renderer started with `launch`; the failure says why.
  static base::Result<SyscallFilter> ForRenderer(const LaunchCall& launch, FileChanges changes);
  // The same without any exec at all, for a renderer that is already running.
  static base::Result<SyscallFilter> AfterStart(FileChanges changes);

  // Puts the filter on this thread (and what it starts). Needs
  // PR_SET_NO_NEW_PRIVS. Only system calls: safe between fork and exec.
  // False with errno set when the kernel refused it.
  bool Install() const;

 private:
  std::vector<sock_filter> program_;
};

}  // namespace qx::sandbox
