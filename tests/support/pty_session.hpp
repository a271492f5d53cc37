#pragma once
// The real binary on a pseudo-terminal, its output drained into an emulator
// (libvterm), whose replies (the cursor-position report) go back to it.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/vterm_screen.hpp"

namespace testing_support {

struct SessionOptions {
  std::string workDir;                   // the child's current folder
  std::vector<std::string> arguments;    // argv[1...]
  std::vector<std::string> environment;  // extra NAME=value entries (added, or replacing)
  int rows = 25;
  int columns = 80;
  std::string
      preamble;  // bytes fed to the emulator before the child starts (what the screen showed)
  // Drop to this uid (and gid) in the child before exec. The binary is run
  // from a copy in a folder that user can reach, wherever the build is.
  std::optional<uid_t> runAsUser;
  std::optional<gid_t> runAsGroup;
  // The terminal's modes when the child starts, in place of a fresh pty's
  // (a quit character moved with stty, for example).
  std::optional<termios> modes;
  bool answerCursorReport = true;  // false: a terminal that never answers CSI 6n
  // The terminal's answer to a cursor-position query, in place of the
  // emulator's own (a terminal that answers badly).
  std::optional<std::string> cursorReply;
  // How long the terminal takes to answer (a slow link); 0: at once.
  std::chrono::milliseconds replyDelay{0};
  // Bytes typed into the terminal before the program starts: they wait in
  // its input queue (and are echoed, as the line discipline does).
  std::string typedAhead;
  // The longest one wait for output lasts before a waitUntil predicate is
  // looked at again: a predicate that no output makes true (the child going
  // idle) is seen at most this late. Timing measurements want it small.
  std::chrono::microseconds pumpSlice = std::chrono::milliseconds(20);
  // How the terminal parts from the emulator (see vterm_screen.hpp).
  TerminalQuirks quirks;
};

struct ExitResult {
  bool exited = false;  // true: exitCode is valid; false: killed by termSignal
  int exitCode = 0;
  int termSignal = 0;
  bool stopped = false;
  bool coreDumped = false;  // killed by termSignal, and the kernel wrote a core file
};

class PtySession {
 public:
  // Throws std::system_error when the child cannot be started: the pty, the
  // fork, or a step of the child before the exec (the exec itself included)
  // failed, as the message says.
  PtySession(const std::string& binary, SessionOptions options);
  ~PtySession();  // kills the child if still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view bytes);
  // Writes what the terminal's input takes now, without waiting (a writer
  // that keeps it full): how many bytes it took.
  std::size_t offer(std::string_view bytes);
  // Pumps output into the emulator until pred holds or the deadline passes;
  // pred is looked at after each output and at least every `slice` (the
  // session's pumpSlice unless given).
  bool waitUntil(const std::function<bool(const VtermScreen&)>& pred,
                 std::chrono::milliseconds deadline = std::chrono::seconds(5),
                 std::optional<std::chrono::microseconds> slice = std::nullopt);
  // Pumps until the row contains `text`.
  bool waitForText(int row, std::string_view text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Pumps until the child exits (or stops), then drains what is left.
  std::optional<ExitResult> waitExit(std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Pumps for a while regardless (to let output settle).
  void pumpFor(std::chrono::milliseconds duration);
  // A terminal that stops taking output: while off, pumping reads nothing
  // from the child (it still notices the child's end), so the child's
  // writes fill the pty and then block.
  void setReading(bool reading) { reading_ = reading; }
  // True while the child cannot write to the terminal without blocking.
  bool outputBlocked() const;
  // Output stopped from the terminal's side, as tcflow(TCOOFF) or an XOFF
  // does: the child's writes block until it is resumed (by either side).
  void setOutputStopped(bool stopped);
  // The terminal hangs up (its window closed, the link gone): the master
  // side is closed, the child gets SIGHUP and reads fail. Nothing more is
  // read and the pty's modes cannot be asked for afterwards.
  void hangUp();
  bool hungUp() const { return master_ < 0; }

  const VtermScreen& screen() const { return screen_; }
  // Bytes the child wrote to the terminal so far.
  std::size_t bytesReceived() const { return bytesReceived_; }
  const std::string& output() const { return output_; }
  // The pty's current modes, as the child left them.
  termios modes() const;
  // The modes the child started with: what a run must leave behind.
  const termios& startModes() const { return startModes_; }
  void resize(int rows, int columns);
  void signal(int signo);
  pid_t pid() const { return pid_; }
  // Just before the fork, and when the first and the latest output was pumped.
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  std::optional<std::chrono::steady_clock::time_point> firstOutputAt() const {
    return firstOutputAt_;
  }
  std::optional<std::chrono::steady_clock::time_point> lastOutputAt() const {
    return lastOutputAt_;
  }
  // Standard output and error of the child are the pty as well; this is
  // what the child wrote before any escape sequence, for convenience.

 private:
  void pumpOnce(std::chrono::microseconds timeout);
  void sendDueReplies();
  struct PendingReply {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::vector<PendingReply> pendingReplies_;
  VtermScreen screen_;
  SessionOptions options_;
  std::optional<TempDir> programCopy_;  // the binary where runAsUser can reach it, and
                                        // preloaded libraries under a path without blanks
  termios startModes_{};
  int master_ = -1;
  int slave_ = -1;  // kept open in the parent to read modes
  pid_t pid_ = -1;
  std::optional<ExitResult> exit_;
  bool reading_ = true;
  std::size_t bytesReceived_ = 0;
  std::string output_;
  std::chrono::steady_clock::time_point startedAt_;
  std::optional<std::chrono::steady_clock::time_point> firstOutputAt_;
  std::optional<std::chrono::steady_clock::time_point> lastOutputAt_;
};

}  // namespace testing_support
