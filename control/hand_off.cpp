#include "control/hand_off.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "config/os_error.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

ErrorNumber execFailureNumber(int errnoValue, const char* path) {
  switch (errnoValue) {
    case ENOEXEC:
      return ErrorNumber::kNotAProgram;
    case E2BIG:
    case ENOMEM:
      return ErrorNumber::kProgramTooBig;
    case ENOENT:
      return ErrorNumber::kFileNotFound;
    case EACCES:
    case ETXTBSY:
      return ErrorNumber::kAccessDenied;
    default:
      return config::platformErrorNumber(platform::classifyErrno(errnoValue, path));
  }
}

}  // namespace

void runProgram(Session& session, std::string_view name) {
  // The name is used as it stands: no search along PATH, no change of case;
  // without a slash it is the file in the current folder.
  std::string path(name.substr(0, kMaxProgramName));

  auto opened = platform::openReadOnly(path.c_str());
  if (!opened.ok) config::raisePlatformFailure(opened.failure);
  platform::FileDescriptor program = std::move(opened.value);

  const platform::ProgramCheck check = platform::inspectProgram(program.get());
  if (!check.ok) config::raisePlatformFailure(check.failure);
  switch (check.kind) {
    case platform::ProgramKind::kRunnable:
      break;
    case platform::ProgramKind::kNotAProgram:
      raiseError(ErrorNumber::kNotAProgram);
    case platform::ProgramKind::kOtherEdition:
      raiseError(ErrorNumber::kOtherEdition);
    case platform::ProgramKind::kTruncated:
      raiseError(ErrorNumber::kInvalidValue);
  }

  // Files still open go first (the run has closed the record file already).
  if (session.configFile) {
    session.configFile->closeConfigFile();
    session.configFile.reset();
  }
  auto closed = platform::closeDescriptor(program);
  if (!closed.ok) config::raisePlatformFailure(closed.failure);

  // A terminate signal that came in meanwhile still ends this program; one
  // that comes from here on ends the process once the terminal is given back
  // and the old dispositions are in place (restoreSignalHandlers raises it).
  platform::handleSignalRequests(session.display);

  std::vector<char*> argv;
  argv.reserve(session.arguments.size() + 1);
  argv.push_back(path.data());
  for (std::size_t i = 1; i < session.arguments.size(); ++i) argv.push_back(session.arguments[i]);
  argv.push_back(nullptr);

  session.display.releaseForHandOff();
  platform::restoreSignalHandlers();
  const int failure = platform::replaceProcess(path.c_str(), argv.data());

  // Still here: the start failed. Take the terminal back and report.
  // They were in place a moment ago; should they fail now, the report is
  // still given, only without them.
  static_cast<void>(platform::installSignalHandlers());
  session.display.retake();
  raiseError(execFailureNumber(failure, path.c_str()), failure);
}

}  // namespace control
