#include "tests/support/process_probe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace testing_support {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'D', 'Z', ...), or 0
// when the process is gone.
char processState(pid_t pid) {
  std::ifstream statFile(procPath(pid, "stat"));
  const std::string stat((std::istreambuf_iterator<char>(statFile)),
                         std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold blanks and ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool inputQueued(pid_t pid) {
  std::array<char, 256> terminal{};
  const ssize_t length =
      ::readlink(procPath(pid, "fd/0").c_str(), terminal.data(), terminal.size() - 1);
  if (length <= 0) return true;  // cannot tell: not idle
  const int fd = ::open(terminal.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  int pending = 0;
  const bool queued = ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
  ::close(fd);
  return queued;
}

// The calls a terminal program sleeps in while it waits for a key: ours
// polls; curses and slang programs select or read.
bool waitingForInput(long number) {
  switch (number) {
    case SYS_read:
    case SYS_pselect6:
    case SYS_ppoll:
#ifdef SYS_select  // the older calls, where the machine has them (not arm64)
    case SYS_select:
    case SYS_poll:
#endif
      return true;
    default:
      return false;
  }
}

#if defined(__x86_64__)
// A 32-bit x86 program (i386) on this 64-bit kernel makes its calls by the
// numbers of that machine, which /proc shows as they are.
bool runsAs32BitX86(pid_t pid) {
  std::ifstream exe(procPath(pid, "exe"), std::ios::binary);
  std::array<char, 5> ident{};
  return exe.read(ident.data(), ident.size()) &&
         std::string_view(ident.data(), 4) ==
             "\x7f"
             "ELF" &&
         ident[4] == 1;  // ELFCLASS32
}

bool waitingForInputAs32BitX86(long number) {
  switch (number) {
    case 3:    // read
    case 142:  // _newselect
    case 168:  // poll
    case 308:  // pselect6
    case 309:  // ppoll
    case 413:  // pselect6_time64
    case 414:  // ppoll_time64
      return true;
    default:
      return false;
  }
}
#endif

}  // namespace

bool processIdle(pid_t pid) {
  const char state = processState(pid);
  if (state == 0 || state == 'Z' || state == 'X') return true;
  if (state != 'S') return false;
  if (inputQueued(pid)) return false;
  std::ifstream syscallFile(procPath(pid, "syscall"));
  long number = -1;
  syscallFile >> number;  // "running" when it is on a processor: not a number
#if defined(__x86_64__)
  if (runsAs32BitX86(pid)) return waitingForInputAs32BitX86(number);
#endif
  return waitingForInput(number);
}

bool processEnded(pid_t pid) {
  const char state = processState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

std::optional<long long> bytesRead(pid_t pid) {
  std::ifstream io(procPath(pid, "io"));
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return std::nullopt;
}

std::optional<long> peakResidentKiB(pid_t pid) {
  std::ifstream status(procPath(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

std::optional<double> cpuMilliseconds(pid_t pid) {
  std::ifstream schedstat(procPath(pid, "schedstat"));
  long long nanoseconds = 0;
  if (!(schedstat >> nanoseconds) || nanoseconds <= 0) return std::nullopt;
  return static_cast<double>(nanoseconds) / 1e6;
}

}  // namespace testing_support
