#pragma once
// The failure report and the program end.

#include <cstddef>
#include <string_view>

#include "console/number_text.hpp"
#include "control/session.hpp"
#include "errors/error_number.hpp"
#include "errors/fixed_text.hpp"

namespace control {

// Exit statuses: a failure ends with 1, so that a calling script does not
// take a failure for success.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The report's text: "Error", the number, and below 256 " at pgm-ctr:" and
// the step. Composed in place, as everything from the raise of a
// failure to the exit: memory may be what ran short.
inline constexpr std::size_t kMaxReportText = 5 + 12 + 2 * console::kMaxNumberText;
using ReportText = errors::FixedText<kMaxReportText>;
ReportText failureReportText(errors::ErrorNumber number, StepNumber step);

// The report line: on a new row, light grey on black, "Error", the number,
// and below 256 " at pgm-ctr:" and the step.
void reportFailure(console::Screen& screen, errors::ErrorNumber number, StepNumber step);

// The program end: the screen released, the terminal given back, the
// signal handlers removed, `diagnostic` (when there is one) on standard
// error, the process ended.
[[noreturn]] void endProgram(Session& session, int exitStatus, std::string_view diagnostic = {});

// raiseError's tail: the report, then the program end with the report's
// line on standard error.
[[noreturn]] void failAndEnd(Session& session, const errors::RaisedError& error);

// A terminate signal: the program end without a report, then the process
// dies of the same signal. A signal the caller ignored (SIGHUP under nohup,
// for a terminal that hung up) ends it with exit status 1 and a line on
// standard error instead.
[[noreturn]] void endOnSignal(Session& session, int signo);

}  // namespace control
