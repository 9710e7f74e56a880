// SPDX-License-Identifier: Apache-2.0
// A setting given as a whole number within a range, as administrators type
// it (a server option, a filter argument).
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qx::base {

// `value` as a number from `smallest` to `largest`; the failure names the
// setting `name` and the range.
inline Result<long> WholeNumberIn(std::string_view name, std::string_view value, long smallest, long largest) {
  long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < smallest || number > largest) {
    return Failure{std::string(name) + " must be a whole number from " + std::to_string(smallest) + " to " +
                   std::to_string(largest) + ", not \"" + std::string(value) + "\""};
  }
  return number;
}

}  // namespace qx::base
