#pragma once
// What the program does when a signal asks for attention between keys: a
// stop gives the terminal back and takes it again on continue, a resize or
// a continue after an outside stop repaints, and a request to end leaves
// the run.

#include "platform/display.hpp"

namespace control {

// Acts on every pending request; throws platform::TerminationRequest for a
// request to end.
void actOnSignalRequests(platform::Display& display);

}  // namespace control
