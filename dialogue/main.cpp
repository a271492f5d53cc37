// talvocfg: asks for the settings of the troop records program, stores them
// in "TALVO.CFG" and starts "talvo.exe" in its place.

#include <cstdlib>

#include "control/program_end.hpp"
#include "control/startup.hpp"
#include "dialogue/configuration_run.hpp"
#include "errors/error_number.hpp"
#include "platform/emergency_restore.hpp"
#include "platform/signals.hpp"

// What std::terminate runs unless told otherwise: an exception nothing
// catches, or one thrown while another unwinds. The terminal is given back
// before the abort. The C++ runtime's own handler of this name prints the
// exception's type, for which it links the runtime's demangler in, a sixth
// of the program's code; defined here, in the executable's own object
// (linked before the runtime), it takes that one's place.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  platform::emergencyRestore();
  std::abort();
}
}  // namespace __gnu_cxx

// The first of the program's own code, before the C library's
// constructors: a quit key typed as the program starts must not meet
// SIGQUIT's default action, which dumps core.
[[gnu::used,
  gnu::section(".preinit_array")]] void (*const holdQuitAtStart)() = platform::holdQuitSignal;

int main(int argc, char** argv) {
  // On main's stack for the whole run: the program's state takes no heap
  // memory beyond the memory check's.
  control::Session session;
  control::startProgram(session, argc, argv);
  try {
    dialogue::runConfiguration(session);
    control::endProgram(session, control::kExitSuccess);
  } catch (const errors::RaisedError& error) {
    control::failAndEnd(session, error);
  } catch (const platform::TerminationRequest& request) {
    control::endOnSignal(session, request.signal);
  }
}
