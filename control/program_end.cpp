#include "control/program_end.hpp"

#include <cstdlib>
#include <string>

#include "console/number_text.hpp"
#include "control/diagnostic.hpp"
#include "platform/diagnostics.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

using errors::ErrorNumber;
using errors::toInt;

constexpr std::string_view kTerminalLostDiagnostic = "talvocfg: the terminal hung up";

void releaseTerminal(Session& session) {
  session.screen.releaseScreen();
  session.display.releaseForEnd();
}

}  // namespace

std::string failureReportText(ErrorNumber number, ProgramPosition position) {
  std::string text = "Error" + console::formatNumber(toInt(number));
  if (toInt(number) < 256) text += " at pgm-ctr:" + console::formatNumber(position);
  return text;
}

void reportFailure(console::Screen& screen, ErrorNumber number, ProgramPosition position) {
  screen.resetColors();
  screen.endLine();
  screen.writeChars(failureReportText(number, position));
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
  // Before the first clear the report goes below what the screen showed
  // when the program started, which only the terminal knows.
  if (session.screen.cleared() || session.display.locateStartCursor()) {
    reportFailure(session.screen, error.number, error.position);
  } else {
    session.display.writeBelowCursor(failureReportText(error.number, error.position));
  }
  const std::string folder = platform::currentFolder();
  endProgram(session, kExitFailure, failureDiagnostic(error, folder));
}

void endOnSignal(Session& session, int signo) {
  // Losing the terminal ends the run as SIGHUP does. With SIGHUP ignored by
  // the caller (nohup) the run still ends, having no terminal, but with the
  // failure's status, not by a signal the caller chose to ignore.
  if (platform::signalIgnored(signo)) endProgram(session, kExitFailure, kTerminalLostDiagnostic);
  releaseTerminal(session);
  platform::dieOfSignal(signo);
}

}  // namespace control
