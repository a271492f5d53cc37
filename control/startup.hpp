#pragma once
// The program start: the memory check, the signal handlers and the
// take-over of the terminal.

#include "control/session.hpp"

namespace control {

// Readies `session` (a fresh one, which takes no heap memory of its own)
// once the working memory is had, the signal handlers are in place and the
// terminal is taken over. Short of memory, "Program too big to fit in
// memory" goes to standard output; TERM=dumb, no terminal, signals that
// cannot be handled or a terminal that refuses its modes give one line on
// standard error. Either way the process ends with status 1 and no file is
// touched.
void startProgram(Session& session, int argc, char** argv);

}  // namespace control
