#pragma once
// The error number an action raises, if any: for tests that check that a
// failure is raised (or that none is) without a try/catch block each.

#include <optional>

#include "errors/error_number.hpp"

namespace testing_support {

struct Raised {
  errors::ErrorNumber number;
  int errnoValue = 0;
  friend bool operator==(const Raised&, const Raised&) = default;
};

template <typename Action>
std::optional<Raised> raisedBy(Action&& action) {
  try {
    action();
  } catch (const errors::RaisedError& error) {
    return Raised{error.number, error.errnoValue};
  }
  return std::nullopt;
}

// Just the number, for tests that do not look at the errno.
template <typename Action>
std::optional<errors::ErrorNumber> numberRaisedBy(Action&& action) {
  const auto raised = raisedBy(action);
  if (!raised) return std::nullopt;
  return raised->number;
}

}  // namespace testing_support
