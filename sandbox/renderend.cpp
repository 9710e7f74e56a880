// SPDX-License-Identifier: Apache-2.0
// Telling how the renderer ended.
#include "sandbox/renderend.h"

#include <sys/wait.h>

#include <csignal>

#include "pages/childprocess.h"

namespace qx::sandbox {

// Sorts a wait status into a RenderEnd, and words the reason when that end is a limit. Signals are
// tested first, since WEXITSTATUS has a meaning only for a process that exited. So an exit with
// status 3 gives kMemoryLimit, while death by SIGKILL gives kKilled.
RenderEnd RenderEndOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    switch (WTERMSIG(waitStatus)) {
      case SIGXCPU: return RenderEnd::kCpuLimit;
      case SIGXFSZ: return RenderEnd::kFileSizeLimit;
      default: return RenderEnd::kKilled;
    }
  }
  switch (WEXITSTATUS(waitStatus)) {
    case 0: return RenderEnd::kWhole;
    case kExitOutOfMemory: return RenderEnd::kMemoryLimit;
    case pages::kExitCannotRun: return RenderEnd::kNotRun;
    default: return RenderEnd::kFailed;
  }
}

bool IsLimit(RenderEnd end) {
  return end == RenderEnd::kCpuLimit || end == RenderEnd::kMemoryLimit || end == RenderEnd::kFileSizeLimit;
}

// Covers the same three ends as IsLimit; a new limit belongs in both.
std::string LimitReason(RenderEnd end, const RenderLimits& limits) {
  switch (end) {
    case RenderEnd::kCpuLimit: return CpuLimitReason(limits);
    case RenderEnd::kMemoryLimit: return MemoryLimitReason(limits);
    case RenderEnd::kFileSizeLimit: return FileSizeLimitReason(limits);
    default: return {};
  }
}

}  // namespace qx::sandbox
