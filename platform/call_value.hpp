#pragma once
// What the layers above do with an Outcome: take its value, or end the run
// as the failure says. The one road from a failed call to a raised error.

#include <string_view>
#include <utility>

#include "errors/error_mapping.hpp"
#include "platform/outcome.hpp"
#include "platform/signals.hpp"

namespace platform {

// The value of a call made for `purpose` about the file `file`. A failure
// raises the number and the reason the errno table gives; a request to end
// that came while the call waited ends the run.
template <typename T>
T valueOf(Outcome<T> outcome, errors::CallPurpose purpose, std::string_view file) {
  if (outcome.endRequested) endRun(terminateSignal());
  if (!outcome.ok) errors::raiseCallFailure(outcome.failure, purpose, file);
  return std::move(outcome.value);
}

}  // namespace platform
