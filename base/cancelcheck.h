// SPDX-License-Identifier: Apache-2.0
// Whether the caller wants the work at hand stopped. Long waits and reads ask
// it at safe points; the caller decides what a cancel is (a signal's flag in
// the filter, the job's state in the printer application).
#pragma once

#include <functional>

namespace qx::base {

// An empty check is never cancelled.
using CancelCheck = std::function<bool()>;

inline bool Cancelled(const CancelCheck& check) { return check && check(); }

}  // namespace qx::base
