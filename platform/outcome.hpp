#pragma once
// What a platform call gives back: its value, or why there is none. A call
// that failed says so with its errno (and, for a missing file, whether its
// folder is missing too); a call that waits may instead give up because a
// request to end came (see signals.hpp), which the caller acts on.
//
// Every platform call that can fail returns an Outcome; what cannot fail
// (a query of state already held) returns its value. The one other form is
// the waits and reads under the key loop (waitFor, the terminal's reads):
// they keep poll's and read's own answer (a count, or -1 with errno; a read
// status), since each of their callers tells more cases apart than ok or
// not.

#include "errors/error_mapping.hpp"

namespace platform {

using errors::CallFailure;

template <typename T>
struct Outcome {
  T value{};
  bool ok = true;
  CallFailure failure{};      // when not ok, unless endRequested
  bool endRequested = false;  // not ok: a request to end came while it waited
};
struct Done {};

template <typename T>
Outcome<T> failed(CallFailure failure) {
  Outcome<T> outcome;
  outcome.ok = false;
  outcome.failure = failure;
  return outcome;
}

template <typename T>
Outcome<T> endRequested() {
  Outcome<T> outcome;
  outcome.ok = false;
  outcome.endRequested = true;
  return outcome;
}

// The failure of a call that set `errnoValue`. `path` is the file the call
// was about, when there was one: a missing file whose folder is missing too
// is told apart.
CallFailure failedCall(int errnoValue, const char* path = nullptr);

}  // namespace platform
