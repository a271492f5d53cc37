#include "control/hand_off.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "control/program_kind.hpp"
#include "errors/error_mapping.hpp"
#include "platform/call_value.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

constexpr errors::CallPurpose kProgramFile = errors::CallPurpose::kProgramFile;

using errors::ErrorNumber;
using errors::Reason;

// The kind of the open program file: its first bytes, and for an ELF file
// its program header table.
ProgramKind inspect(int fd, std::string_view name) {
  // Only a file can hold a program; a folder is left to the read below,
  // which refuses it as access denied.
  const auto info = platform::fileInfo(fd);
  if (info.ok && info.value.type == platform::FileType::kOther) return ProgramKind::kNotAProgram;
  std::array<std::byte, kProgramHeadBytes> headBuffer{};
  const std::size_t headCount =
      platform::valueOf(platform::readAt(fd, headBuffer, 0), kProgramFile, name);
  ElfLayout layout;
  const ProgramKind kind =
      classifyHeader(std::span(headBuffer).first(headCount), runningMachine(), &layout);
  if (kind != ProgramKind::kRunnable || !layout.elf) return kind;  // a script: done
  const std::uint64_t size = platform::valueOf(info, kProgramFile, name).size;
  const std::optional<ByteRange> table = programHeaderTable(layout, size);
  if (!table) return ProgramKind::kTruncated;
  std::vector<std::byte> headers(static_cast<std::size_t>(table->count));
  headers.resize(
      platform::valueOf(platform::readAt(fd, headers, table->offset), kProgramFile, name));
  return loadableSegmentsFit(headers, layout, size) ? kind : ProgramKind::kTruncated;
}

[[noreturn]] void refuse(ErrorNumber number, Reason reason, std::string_view name) {
  errors::raiseError({number, reason, 0, name});
}

}  // namespace

void runProgram(std::string_view name, platform::Display& display,
                std::span<char* const> arguments) {
  // The name is used as it stands: no search along PATH, no change of case;
  // without a slash it is the file in the current folder.
  name = name.substr(0, kMaxProgramName);
  std::string path(name);

  platform::FileDescriptor program =
      platform::valueOf(platform::openReadOnly(path.c_str()), kProgramFile, name);
  switch (inspect(program.get(), name)) {
    case ProgramKind::kRunnable:
      break;
    case ProgramKind::kNotAProgram:
      refuse(ErrorNumber::kNotAProgram, Reason::kNotAProgram, name);
    case ProgramKind::kOtherEdition:
      refuse(ErrorNumber::kOtherEdition, Reason::kOtherMachine, name);
    case ProgramKind::kTruncated:
      refuse(ErrorNumber::kInvalidValue, Reason::kCutShort, name);
  }

  // No other file is open: the run closed the record file at step 12.
  static_cast<void>(platform::valueOf(platform::closeDescriptor(program), kProgramFile, name));

  // A terminate signal that came in meanwhile still ends this program; one
  // that comes from here on ends the process once the terminal is given back
  // (restoreSignalHandlersForHandOff raises it).
  display.actOnSignalRequests();

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(path.data());
  for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i]);
  argv.push_back(nullptr);

  // Until the records program runs, a signal that ends the process still
  // shows the cursor again.
  display.leave(platform::Display::Leaving::kHandOff);
  platform::restoreSignalHandlersForHandOff();
  const errors::CallFailure failure = platform::replaceProcess(path.c_str(), argv.data()).failure;

  // Still here: the start failed. Take the terminal back and report.
  // They were in place a moment ago; should they fail now, the report is
  // still given, only without them.
  platform::restoreSignalHandlers();
  static_cast<void>(platform::installSignalHandlers());
  display.retake();
  // ENOENT: gone since the open, or a script whose interpreter is missing.
  errors::raiseCallFailure(failure, errors::CallPurpose::kStart, name);
}

}  // namespace control
