#pragma once
// The program start: the start-up checks, the signal handlers and the
// take-over of the terminal.

#include "control/session.hpp"

namespace control {

// Readies `session` (a fresh one, which takes no heap memory of its own):
// returns once both checks have passed and the terminal is taken over. A
// failed check writes its message to standard output and ends the
// process; with no terminal to work on, one line goes to standard error
// and the process ends. Either way no file is touched.
void startProgram(Session& session, int argc, char** argv);

}  // namespace control
