// SPDX-License-Identifier: Apache-2.0
// The server's limits by name.
#include "serverlimits.h"

#include <string>
#include <thread>

#include "base/wholenumber.h"

using namespace qx::base;

// Matches an option's name against the table in serverlimits.h and stores its range-checked value
// through a member pointer, leaving the limits untouched on failure; the other functions derive
// working values from them.
Status SetServerLimit(ServerLimits* limits, std::string_view name, std::string_view value) {
  for (const ServerLimitName& limit : kServerLimitNames) {
    if (limit.name != name) continue;
    Result<long> number = WholeNumberIn(name, value, limit.smallest, limit.largest);
    if (!number) return number.failure();
    limits->*(limit.field) = *number;
    return Ok();
  }
  return Failure{"unknown limit " + std::string(name)};
}

std::uint64_t DocumentBytes(const ServerLimits& limits) {
  // Each limit is widened before it is multiplied; the defaults give 104857600 + 1048576 =
  // 105906176 bytes.
  return static_cast<std::uint64_t>(limits.documentMb) * 1024 * 1024 + static_cast<std::uint64_t>(limits.requestKb) * 1024;
}

long RenderersAtOnce(const ServerLimits& limits) {
  if (limits.renderers > 0) return limits.renderers;
  // More renderers than processors only share them: each document is slower.
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency() returns 0 when the number is unknown.
  return processors > 0 ? processors : 1;
}
