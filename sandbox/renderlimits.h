// SPDX-License-Identifier: Apache-2.0
// The bounds of one document's renderer, which a document from a stranger
// must not pass: processor time, memory, the size of a file, processes, and
// the wall-clock time it may take for one page. The defaults are far beyond
// what a real document needs; a server option (the printer application) or
// a queue's filter argument (the LPRng wrapper) changes them, by the names of
// kRenderLimitNames.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qx::sandbox {

struct RenderLimits {
  long cpuSeconds = 600;     // processor time for the whole document
  long memoryMb = 2048;      // address space
  long fileSizeMb = 1024;    // the largest file it may make (its page memory too)
  long processes = 64;       // processes and threads of its user
  long pageSeconds = 120;    // wall-clock time from one page to the next
};

// One limit as the administrator names it.
struct RenderLimitName {
  std::string_view name;
  long RenderLimits::*field;
  long smallest;
  long largest;
};

inline constexpr std::array<RenderLimitName, 5> kRenderLimitNames{{
    {"render-cpu-seconds", &RenderLimits::cpuSeconds, 1, 86400},
    {"render-memory-mb", &RenderLimits::memoryMb, 64, 1048576},
    {"render-file-size-mb", &RenderLimits::fileSizeMb, 1, 1048576},
    {"render-processes", &RenderLimits::processes, 1, 65536},
    {"render-page-seconds", &RenderLimits::pageSeconds, 1, 86400},
}};

// The name of the limit `field`, as the administrator sets it.
constexpr std::string_view LimitName(long RenderLimits::*field) {
  for (const RenderLimitName& limit : kRenderLimitNames) {
    if (limit.field == field) return limit.name;
  }
  return {};
}

// Whether `name` is one of kRenderLimitNames.
bool IsRenderLimit(std::string_view name);

// Sets the limit `name` to `value`, a whole number in its range; the failure
// says what is wrong.
base::Status SetRenderLimit(RenderLimits* limits, std::string_view name, std::string_view value);

// The reasons a job ends with when its document passed a limit.
std::string CpuLimitReason(const RenderLimits& limits);
std::string MemoryLimitReason(const RenderLimits& limits);
std::string FileSizeLimitReason(const RenderLimits& limits);
std::string PageTimeLimitReason(const RenderLimits& limits);

// The reason a document larger than `megabytes` is refused with, as it came
// or unpacked from gzip: the printer application's answer to a client past
// its max-document-mb, and the LPRng wrapper's line for a compressed job
// that unpacks to more than its render-file-size-mb, say the same.
std::string DocumentSizeReason(long megabytes);

}  // namespace qx::sandbox
