// SPDX-License-Identifier: Apache-2.0
// The renderer's limits by name, and the reasons that name them.
#include "sandbox/renderlimits.h"

#include "base/wholenumber.h"

namespace qx::sandbox {

using namespace qx::base;

namespace {

// Finds limits by name in kRenderLimitNames, sets them within the range given there, and words the
// reasons for passing them. Find serves both the name check and the setter, so the two accept the
// same names. The reasons quote the configured bound, not the amount used.
const RenderLimitName* Find(std::string_view name) {
  for (const RenderLimitName& limit : kRenderLimitNames) {
    if (limit.name == name) return &limit;
  }
  return nullptr;
}

}  // namespace

bool IsRenderLimit(std::string_view name) { return Find(name) != nullptr; }

Status SetRenderLimit(RenderLimits* limits, std::string_view name, std::string_view value) {
  const RenderLimitName* limit = Find(name);
  if (!limit) return Failure{"unknown limit " + std::string(name)};
  // A value that is refused returns here, before the limits are touched.
  Result<long> number = WholeNumberIn(name, value, limit->smallest, limit->largest);
  if (!number) return number.failure();
  // The entry's member pointer picks the field: "render-memory-mb" with "512" lies within 64 to
  // 1048576 and sets memoryMb to 512.
  limits->*(limit->field) = *number;
  return Ok();
}

std::string CpuLimitReason(const RenderLimits& limits) {
  return "the document used more than " + std::to_string(limits.cpuSeconds) + " s of processor time";
}

std::string MemoryLimitReason(const RenderLimits& limits) {
  return "the document needed more than " + std::to_string(limits.memoryMb) + " MB of memory";
}

std::string FileSizeLimitReason(const RenderLimits& limits) {
  return "the document made a file larger than " + std::to_string(limits.fileSizeMb) + " MB";
}

std::string PageTimeLimitReason(const RenderLimits& limits) {
  return "the document took more than " + std::to_string(limits.pageSeconds) + " s to render one page";
}

std::string DocumentSizeReason(long megabytes) {
  return "the document is larger than this server takes (" + std::to_string(megabytes) + " MB)";
}

}  // namespace qx::sandbox
