#include "control/hand_off.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "control/signal_requests.hpp"
#include "errors/error_mapping.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace control {

using errors::ErrorNumber;
using errors::raiseError;

void runProgram(std::string_view name, platform::Display& display,
                std::span<char* const> arguments) {
  // The name is used as it stands: no search along PATH, no change of case;
  // without a slash it is the file in the current folder.
  std::string path(name.substr(0, kMaxProgramName));

  auto opened = platform::openReadOnly(path.c_str());
  if (!opened.ok) errors::raisePlatformFailure(opened.failure);
  platform::FileDescriptor program = std::move(opened.value);

  const auto kind = platform::inspectProgram(program.get());
  if (!kind.ok) errors::raisePlatformFailure(kind.failure);
  switch (kind.value) {
    case platform::ProgramKind::kRunnable:
      break;
    case platform::ProgramKind::kNotAProgram:
      raiseError(ErrorNumber::kNotAProgram);
    case platform::ProgramKind::kOtherEdition:
      raiseError(ErrorNumber::kOtherEdition);
    case platform::ProgramKind::kTruncated:
      raiseError(ErrorNumber::kInvalidValue);
  }

  // No other file is open: the run closed the record file at step 12.
  auto closed = platform::closeDescriptor(program);
  if (!closed.ok) errors::raisePlatformFailure(closed.failure);

  // A terminate signal that came in meanwhile still ends this program; one
  // that comes from here on ends the process once the terminal is given back
  // (restoreSignalHandlersForHandOff raises it).
  actOnSignalRequests(display);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(path.data());
  for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i]);
  argv.push_back(nullptr);

  // Until the records program runs, a signal that ends the process still
  // shows the cursor again.
  display.releaseForHandOff();
  platform::restoreSignalHandlersForHandOff();
  const int failure = platform::replaceProcess(path.c_str(), argv.data());

  // Still here: the start failed. Take the terminal back and report.
  // They were in place a moment ago; should they fail now, the report is
  // still given, only without them.
  platform::restoreSignalHandlers();
  static_cast<void>(platform::installSignalHandlers());
  display.retake();
  raiseError(errors::startFailureNumber(platform::classifyErrno(failure, path.c_str())), failure);
}

}  // namespace control
