// SPDX-License-Identifier: Apache-2.0
// How a renderer ended, told from its wait status: the whole document
// rendered, a limit passed, a failure of the document or of the machine.
#pragma once

#include <string>

#include "sandbox/renderlimits.h"

namespace qx::sandbox {

// The renderer's exit status when Ghostscript ran out of the memory its limit
// allows (a PostScript VMerror, or a failed allocation).
inline constexpr int kExitOutOfMemory = 3;

enum class RenderEnd {
  kWhole,          // exit status 0
  kFailed,         // Ghostscript could not render the document
  kCpuLimit,       // ended by SIGXCPU
  kMemoryLimit,    // exit status kExitOutOfMemory
  kFileSizeLimit,  // ended by SIGXFSZ
  kNotRun,         // it, a library or its confinement could not be set up (kExitCannotRun)
  kKilled,         // another signal
};

RenderEnd RenderEndOf(int waitStatus);

// Whether the end is one of the limits.
bool IsLimit(RenderEnd end);

// The reason for a limit passed, naming it; empty for any other end.
std::string LimitReason(RenderEnd end, const RenderLimits& limits);

}  // namespace qx::sandbox
