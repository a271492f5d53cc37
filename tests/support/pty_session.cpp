#include "tests/support/pty_session.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern "C" char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Output that arrives after the child has gone: the pty hands bytes on
// through a work queue, so the last write may land a little after the exit.
constexpr std::chrono::milliseconds kDrainQuiet{50};
constexpr std::chrono::milliseconds kPumpSlice{20};
constexpr std::chrono::seconds kSendDeadline{5};

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The parent's environment with the defaults a terminal session has and the
// given entries on top; a later entry replaces an earlier one of that name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  auto put = [&result](std::string entry) {
    const std::string_view name = nameOf(entry);
    for (auto& existing : result) {
      if (nameOf(existing) == name) {
        existing = std::move(entry);
        return;
      }
    }
    result.push_back(std::move(entry));
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) put(*e);
  put("TERM=xterm-256color");
  put("LANG=C.UTF-8");
  put("LC_ALL=C.UTF-8");
  for (const auto& entry : extra) put(entry);
  return result;
}

// The loader splits LD_PRELOAD at blanks as well as at colons, so a library
// under a folder whose name holds a blank (a checkout there) is preloaded
// from a copy in `copies`, a folder of a temporary name made when needed.
void preloadWithoutBlanks(std::vector<std::string>& environment, std::optional<TempDir>& copies) {
  namespace fs = std::filesystem;
  constexpr std::string_view kPreload = "LD_PRELOAD=";
  for (std::string& entry : environment) {
    if (entry.rfind(kPreload, 0) != 0 || entry.find(' ') == std::string::npos) continue;
    std::string list(kPreload);
    std::string_view rest = std::string_view(entry).substr(kPreload.size());
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(':'), rest.size());
      std::string library(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (library.find(' ') != std::string::npos) {
        if (!copies) copies.emplace();
        const std::string copy = copies->file(fs::path(library).filename().string());
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
        library = copy;
      }
      if (list.size() > kPreload.size()) list += ':';
      list += library;
    }
    entry = std::move(list);
  }
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void closeDescriptorsFrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = first; fd < (limit > 0 ? limit : 1024); ++fd) ::close(fd);
}

// The steps of the child before the exec, by the number it reports.
constexpr std::array<const char*, 6> kChildSteps = {
    "setsid", "TIOCSCTTY", "dup2", "chdir", "fchown", "setgroups, setgid or setuid"};
constexpr int kExecStep = static_cast<int>(kChildSteps.size());

// What the child tells the parent through a close-on-exec pipe when it
// cannot get as far as the program: the step and its errno. A successful
// exec closes the pipe with nothing written.
struct ChildFailure {
  int step;
  int error;
};

[[noreturn]] void reportAndExit(int report, int step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const ssize_t ignored = ::write(report, &failure, sizeof failure);
  ::_exit(step == kExecStep ? 127 : 126);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void startChild(int slave, int report, const char* workDir, std::optional<uid_t> uid,
                             std::optional<gid_t> gid, const char* path, char* const* argv,
                             char* const* envp) {
  const auto fail = [&report](int step) { reportAndExit(report, step); };
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signo = 1; signo < NSIG; ++signo) ::signal(signo, SIG_DFL);
  // The C library will not set the actions of the real-time signals it
  // keeps for itself (32 and 33), and make starts its commands with them
  // ignored: the raw system call resets them. A record of zeros is the
  // default action, with no flags and no mask, on every architecture.
  for (int signo = 32; signo < SIGRTMIN; ++signo) {
    const std::array<unsigned long, 8> defaultAction{};
    ::syscall(SYS_rt_sigaction, signo, defaultAction.data(), nullptr, (NSIG - 1) / 8);
  }

  // The report pipe ends up as descriptor 3, the only one left above 2; out
  // of the way of the standard ones first.
  if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  // A session of its own with the pty as its controlling terminal (/dev/tty).
  if (::setsid() < 0) fail(0);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail(1);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(slave, fd) < 0) fail(2);
  }
  if (report != 3) {
    if (::dup2(report, 3) < 0) fail(2);
    report = 3;
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
  }
  closeDescriptorsFrom(4);
  if (::chdir(workDir) < 0) fail(3);
  if (uid) {
    // The terminal is the dropped user's, as a login would leave it.
    if (::fchown(0, *uid, static_cast<gid_t>(-1)) < 0) fail(4);
    if (::setgroups(0, nullptr) < 0 || ::setgid(*gid) < 0 || ::setuid(*uid) < 0) fail(5);
  }
  ::execve(path, argv, envp);
  reportAndExit(report, kExecStep);
}

// What the child reported before its exec, if anything; blocks until the
// exec succeeds or the child gives up.
std::optional<ChildFailure> childFailure(int report) {
  ChildFailure failure{};
  for (;;) {
    const ssize_t n = ::read(report, &failure, sizeof failure);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof failure)) return failure;
    return std::nullopt;
  }
}

void setFlag(int fd, int getCommand, int setCommand, int flag) {
  const int flags = ::fcntl(fd, getCommand);
  if (flags < 0 || ::fcntl(fd, setCommand, flags | flag) < 0) throwErrno("fcntl");
}

ExitResult resultOf(int status) {
  ExitResult result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
    result.coreDumped = WCOREDUMP(status);
  } else if (WIFSTOPPED(status)) {
    result.stopped = true;
    result.termSignal = WSTOPSIG(status);
  }
  return result;
}

std::chrono::microseconds remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
  return left.count() > 0 ? left : std::chrono::microseconds{0};
}

}  // namespace

PtySession::PtySession(const std::string& binary, SessionOptions options)
    : screen_(options.rows, options.columns), options_(std::move(options)) {
  screen_.setQuirks(options_.quirks);
  // What the screen showed before the program: the emulator alone sees it.
  screen_.feed(options_.preamble);
  (void)screen_.takeReplies();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) throwErrno("openpty");
  setFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
  setFlag(slave_, F_GETFD, F_SETFD, FD_CLOEXEC);
  setFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
  // A terminal emulator in a UTF-8 locale sets IUTF8 (erase works on whole
  // characters); the kernel's defaults do not.
  termios modes{};
  if (options_.modes) {
    modes = *options_.modes;
  } else if (::tcgetattr(slave_, &modes) == 0) {
    modes.c_iflag |= IUTF8;
  }
  if (::tcsetattr(slave_, TCSANOW, &modes) < 0 || ::tcgetattr(slave_, &startModes_) < 0) {
    throwErrno("the pty's modes");
  }
  if (!options_.typedAhead.empty() &&
      ::write(master_, options_.typedAhead.data(), options_.typedAhead.size()) !=
          static_cast<ssize_t>(options_.typedAhead.size())) {
    throwErrno("type ahead into the pty");
  }

  // Another user may not reach the build tree (a checkout under a folder of
  // mode 0700, such as root's home): it runs a copy in a folder of its own.
  std::string path = binary;
  if (options_.runAsUser) {
    namespace fs = std::filesystem;
    programCopy_.emplace();
    path = programCopy_->file(fs::path(binary).filename().string());
    fs::copy_file(binary, path);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> argvStrings;
  argvStrings.push_back(path);
  argvStrings.insert(argvStrings.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<std::string> envStrings = childEnvironment(options_.environment);
  preloadWithoutBlanks(envStrings, programCopy_);
  std::vector<char*> envp = pointersTo(envStrings);
  std::optional<gid_t> gid = options_.runAsGroup;
  if (options_.runAsUser && !gid) {
    const passwd* entry = ::getpwuid(*options_.runAsUser);
    gid = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(*options_.runAsUser);
  }
  const std::string workDir = options_.workDir.empty() ? "." : options_.workDir;

  std::array<int, 2> report{};
  if (::pipe2(report.data(), O_CLOEXEC) < 0) throwErrno("pipe2");
  startedAt_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) {
    const int cause = errno;
    for (const int fd : report) ::close(fd);
    errno = cause;
    throwErrno("fork");
  }
  if (pid_ == 0) {
    startChild(slave_, report[1], workDir.c_str(), options_.runAsUser, gid, path.c_str(),
               argv.data(), envp.data());
  }
  ::close(report[1]);
  const std::optional<ChildFailure> failure = childFailure(report[0]);
  ::close(report[0]);
  if (failure) {
    // The child is gone already; the session never started.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master_);
    ::close(slave_);
    std::string what = "the child could not start " + path;
    if (options_.runAsUser) what += " as uid " + std::to_string(*options_.runAsUser);
    what += std::string(": ") + (failure->step == kExecStep
                                     ? "execve"
                                     : kChildSteps[static_cast<std::size_t>(failure->step)]);
    throw std::system_error(failure->error, std::generic_category(), what);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exit_) {
    // Still ours and unreaped, so its process group is ours too.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtySession::sendDueReplies() {
  const auto now = Clock::now();
  while (!pendingReplies_.empty() && pendingReplies_.front().due <= now) {
    const std::string bytes = std::move(pendingReplies_.front().bytes);
    pendingReplies_.erase(pendingReplies_.begin());
    send(bytes);
  }
}

void PtySession::pumpOnce(std::chrono::microseconds timeout) {
  sendDueReplies();
  if (!pendingReplies_.empty()) timeout = std::min(timeout, remaining(pendingReplies_.front().due));
  pollfd pfd{master_, POLLIN, 0};
  // ppoll: a slice below a millisecond must not round to a busy loop or up
  // to a whole millisecond.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>((timeout - seconds).count() * 1000)};
  if (!reading_) {
    // Only the time passes.
    ::ppoll(nullptr, 0, &wait, nullptr);
    return;
  }
  const int ready = ::ppoll(&pfd, 1, &wait, nullptr);
  sendDueReplies();
  if (ready <= 0 || (pfd.revents & POLLIN) == 0) return;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: all read for now; EIO: no slave left
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    lastOutputAt_ = Clock::now();
    if (!firstOutputAt_) firstOutputAt_ = lastOutputAt_;
    bytesReceived_ += bytes.size();
    output_.append(bytes);
    screen_.feed(bytes);
    // Answers go back at once, or after the terminal's delay.
    std::string replies = screen_.takeReplies();
    if (options_.cursorReply && !replies.empty()) replies = *options_.cursorReply;
    if (options_.answerCursorReport && !replies.empty()) {
      if (options_.replyDelay.count() == 0) {
        send(replies);
      } else {
        pendingReplies_.push_back({Clock::now() + options_.replyDelay, std::move(replies)});
      }
    }
  }
}

void PtySession::send(std::string_view bytes) {
  const auto end = Clock::now() + kSendDeadline;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) throwErrno("write to pty");
    // The child's input queue is full: keep its output flowing meanwhile.
    if (Clock::now() >= end) throw std::runtime_error("the child does not read its input");
    pollfd pfd{master_, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(kPumpSlice.count()));
    pumpOnce(std::chrono::microseconds{0});
  }
}

std::size_t PtySession::offer(std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    throwErrno("write to pty");
  }
}

bool PtySession::waitUntil(const std::function<bool(const VtermScreen&)>& pred,
                           std::chrono::milliseconds deadline,
                           std::optional<std::chrono::microseconds> slice) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (pred(screen_)) return true;
    if (exit_) {
      // Nothing more can come once the child is gone and its output drained.
      pumpFor(kDrainQuiet);
      return pred(screen_);
    }
    const auto left = remaining(end);
    if (left.count() == 0) return false;
    pumpOnce(std::min(left, slice.value_or(options_.pumpSlice)));
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = resultOf(status);
  }
}

bool PtySession::waitForText(int row, std::string_view text, std::chrono::milliseconds deadline) {
  const std::string wanted(text);
  return waitUntil(
      [row, &wanted](const VtermScreen& s) {
        return s.rowText(row).find(wanted) != std::string::npos;
      },
      deadline);
}

std::optional<ExitResult> PtySession::waitExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!exit_) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (got == pid_) {
      const ExitResult result = resultOf(status);
      if (result.stopped) {
        pumpFor(kDrainQuiet);
        return result;
      }
      exit_ = result;
      break;
    }
    if (got < 0 && errno != EINTR) throwErrno("waitpid");
    const auto left = remaining(end);
    if (left.count() == 0) return std::nullopt;
    pumpOnce(std::min(left, std::chrono::microseconds(kPumpSlice)));
  }
  // Drain until the pty has been quiet for a moment.
  std::size_t before = 0;
  do {
    before = bytesReceived_;
    pumpOnce(kDrainQuiet);
  } while (bytesReceived_ != before);
  return exit_;
}

void PtySession::pumpFor(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  for (auto left = remaining(end); left.count() > 0; left = remaining(end)) pumpOnce(left);
}

bool PtySession::outputBlocked() const {
  // The slave side that the parent keeps open shares the child's queue.
  pollfd pfd{slave_, POLLOUT, 0};
  return ::poll(&pfd, 1, 0) == 0;
}

void PtySession::setOutputStopped(bool stopped) {
  // On the slave side: the master's own flow control is that of the keys.
  if (::tcflow(slave_, stopped ? TCOOFF : TCOON) < 0) throwErrno("tcflow");
}

void PtySession::hangUp() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

termios PtySession::modes() const {
  termios result{};
  if (::tcgetattr(slave_, &result) < 0) throwErrno("tcgetattr");
  return result;
}

void PtySession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  if (::ioctl(master_, TIOCSWINSZ, &size) < 0) throwErrno("TIOCSWINSZ");
  screen_.resize(rows, columns);
}

void PtySession::signal(int signo) {
  if (::kill(pid_, signo) < 0) throwErrno("kill");
}

}  // namespace testing_support
