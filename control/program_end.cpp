#include "control/program_end.hpp"

#include <cstdlib>

#include "console/number_text.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

void closeFilesWithoutWriting(Session& session) {
  if (session.configFile) {
    session.configFile->closeWithoutWriting();
    session.configFile.reset();
  }
}

void releaseTerminal(Session& session) {
  session.screen.releaseScreen();
  session.display.releaseForEnd();
}

}  // namespace

void reportFailure(console::Screen& screen, ErrorNumber number, ProgramPosition position) {
  screen.resetColors();
  screen.endLine();
  screen.writeChars("Error");
  screen.writeChars(console::formatNumber(toInt(number)));
  if (toInt(number) < 256) {
    screen.writeChars(" at pgm-ctr:");
    screen.writeChars(console::formatNumber(position));
  }
}

void endProgram(Session& session, int exitStatus) {
  closeFilesWithoutWriting(session);
  releaseTerminal(session);
  platform::restoreSignalHandlers();
  std::exit(exitStatus);
}

void failAndEnd(Session& session, RaisedError error) {
  ErrorNumber number = error.number;
  if (auto pending = session.pendingError.take()) number = *pending;
  reportFailure(session.screen, number, session.position);
  endProgram(session, kExitFailure);
}

void endOnSignal(Session& session, int signo) {
  closeFilesWithoutWriting(session);
  releaseTerminal(session);
  platform::dieOfSignal(signo);
}

}  // namespace control
