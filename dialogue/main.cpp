// talvocfg: asks for the settings of the troop records program, stores them
// in "TALVO.CFG" and starts "talvo.exe" in its place.

#include "control/program_end.hpp"
#include "control/startup.hpp"
#include "dialogue/configuration_run.hpp"
#include "errors/error_number.hpp"
#include "platform/signals.hpp"

int main(int argc, char** argv) {
  auto session = control::startProgram(argc, argv);
  try {
    dialogue::runConfiguration(*session);
    control::endProgram(*session, control::kExitSuccess);
  } catch (const errors::RaisedError& error) {
    control::failAndEnd(*session, error);
  } catch (const platform::TerminationRequest& request) {
    control::endOnSignal(*session, request.signal);
  }
}
