// SPDX-License-Identifier: Apache-2.0
// The outcome of an operation that can fail: its value, or why it failed.
//
// The libraries report every failure this one way, except the statuses that
// the settings and job formats define for their own functions (0 and the
// codes of settings/status.h), which the programs turn into exit statuses.
// The reason is a message for the person who reads it, with the number that
// goes with it where there is one (such a status, or an errno value).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace qx::base {

struct Failure {
  std::string message;
  int code = 0;  // a status or an errno value; 0 for none
};

template <typename Value>
class [[nodiscard]] Result {
 public:
  Result(Value value) : outcome_(std::move(value)) {}
  Result(Failure failure) : outcome_(std::move(failure)) {}

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }

  Value& value() {
    assert(ok());
    return std::get<0>(outcome_);
  }
  const Value& value() const {
    assert(ok());
    return std::get<0>(outcome_);
  }
  Value& operator*() { return value(); }
  const Value& operator*() const { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  const Failure& failure() const {
    assert(!ok());
    return std::get<1>(outcome_);
  }
  const std::string& message() const { return failure().message; }

 private:
  std::variant<Value, Failure> outcome_;
};

// The result of an operation that gives nothing back.
struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

}  // namespace qx::base
