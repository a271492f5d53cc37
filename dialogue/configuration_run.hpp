#pragma once
// The configuration run: thirteen numbered steps from reading the stored
// record to the hand-off to the records program.

#include "control/session.hpp"

namespace dialogue {

// Runs the steps in order. Returns never in a complete run (the hand-off
// replaces the process); every failure leaves as errors::RaisedError.
void runConfiguration(control::Session& session);

}  // namespace dialogue
