// SPDX-License-Identifier: Apache-2.0
// The steps that confine a renderer, taken in the child between fork and
// exec, before the renderer reads a byte of the document:
//   1. started by root: every capability out of the bounding set, no
//      supplementary group, the renderer's user and group (renderuser.h);
//   1a. SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG);
//   2. where the kernel lets this user, a user and an empty network
//      namespace of its own (no interface but a loopback that is down);
//   3. the bounding set emptied again (a new user namespace fills it), and
//      no capability left, in any set;
//   4. the resource limits (renderlimits.h), and no core dump;
//   5. PR_SET_NO_NEW_PRIVS;
//   6. the file rules (filerules.h), where the kernel offers them;
//   7. the system call filter (syscallfilter.h).
// Only system calls: nothing here allocates or takes a lock.
#pragma once

#include <sys/types.h>

#include <optional>

#include "sandbox/filerules.h"
#include "sandbox/renderlimits.h"
#include "sandbox/renderuser.h"
#include "sandbox/syscallfilter.h"

namespace qx::sandbox {

struct Confinement {
  std::optional<RenderUser> user;  // to switch to; none: stays this process's user
  RenderLimits limits;
  FileRuleFds files;
  const SyscallFilter* filter = nullptr;
  pid_t parent = 0;  // the process that starts it (getpid before fork)
};

// Takes every step. nullptr when done, else the name of the step that failed
// (errno says why); the child must not run the renderer then.
const char* Confine(const Confinement& confinement);

}  // namespace qx::sandbox
