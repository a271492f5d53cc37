#include "control/program_end.hpp"

#include <array>
#include <climits>
#include <cstdlib>

#include "console/number_text.hpp"
#include "control/diagnostic.hpp"
#include "platform/diagnostics.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

using errors::ErrorNumber;
using errors::toInt;

// The line on standard error, composed in static storage, once, at the end:
// the way out needs no heap memory and little of the stack, either of which
// may be what ran short.
DiagnosticLine& diagnosticLine() {
  static DiagnosticLine line;
  return line;
}

void releaseTerminal(Session& session) {
  session.screen.releaseScreen();
  session.display.leave(platform::Display::Leaving::kEnd);
}

}  // namespace

ReportText failureReportText(ErrorNumber number, StepNumber step) {
  ReportText text("Error");
  text.append(console::formatNumber(toInt(number)).view());
  if (errors::carriesStep(number)) {
    text.append(" at pgm-ctr:").append(console::formatNumber(step).view());
  }
  return text;
}

void reportFailure(console::Screen& screen, ErrorNumber number, StepNumber step) {
  screen.resetColors();
  screen.endLine();
  screen.writeChars(failureReportText(number, step).view());
}

void endProgram(Session& session, int exitStatus, std::string_view diagnostic) {
  releaseTerminal(session);
  platform::restoreSignalHandlers();
  // After the release: on the same terminal the line stands below the
  // report, where the shell's prompt would otherwise start.
  if (!diagnostic.empty()) platform::writeStandardErrorLine(diagnostic);
  std::exit(exitStatus);
}

void failAndEnd(Session& session, const errors::RaisedError& error) {
  // Before the first clear the report goes right below what the window
  // showed when the program started, wherever the terminal's cursor
  // stands, whatever the window's height.
  if (session.screen.cleared()) {
    reportFailure(session.screen, error.number, error.step);
  } else {
    session.display.writeBelowCursor(failureReportText(error.number, error.step).view());
  }
  static std::array<char, PATH_MAX> folderRoom;
  DiagnosticLine& line = diagnosticLine();
  composeFailureDiagnostic(error, platform::currentFolder(folderRoom).value, line);
  endProgram(session, kExitFailure, line.view());
}

void endOnSignal(Session& session, int signo) {
  // Losing the terminal ends the run as SIGHUP does. With SIGHUP ignored by
  // the caller (nohup) the run still ends, having no terminal, but with the
  // failure's status, not by a signal the caller chose to ignore.
  if (platform::signalIgnored(signo)) {
    DiagnosticLine& line = diagnosticLine();
    startDiagnostic(line);
    line.append("the terminal hung up");
    endProgram(session, kExitFailure, line.view());
  }
  releaseTerminal(session);
  platform::dieOfSignal(signo);
}

}  // namespace control
