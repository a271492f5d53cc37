#pragma once
// What the system's terminal description (terminfo) says about the
// terminal the program runs on, read from the compiled files without a
// library: only whether it erases in the current background colour.

namespace platform {

// Whether the terminal named `term` (TERM's value, nullptr when unset)
// erases in the current background colour, by the first description of it
// found along TERMINFO, ~/.terminfo, TERMINFO_DIRS and the system's
// folders. True where no description says otherwise (no TERM, none found,
// none readable), as for most terminals.
bool terminalErasesInBackgroundColor(const char* term);

}  // namespace platform
