#pragma once
// Floating-point failures are noted when they happen and raised at the end of
// the step in which they happened. Only the first one of a step counts.

#include <optional>

#include "control/error_number.hpp"

namespace control {

class PendingError {
 public:
  // Notes a failure unless one is already pending.
  void note(ErrorNumber number) {
    if (!pending_) pending_ = number;
  }
  bool isPending() const { return pending_.has_value(); }
  // Clears and returns the pending number, if any.
  std::optional<ErrorNumber> take() {
    auto number = pending_;
    pending_.reset();
    return number;
  }
  // checkPendingError: raises the pending number, if there is one.
  void check() {
    if (auto number = take()) raiseError(*number);
  }

 private:
  std::optional<ErrorNumber> pending_;
};

}  // namespace control
