// The terminal's start-up and every way out, over a pty pair: the bytes
// the display sends and the modes it leaves.

#include "platform/display.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/emergency_restore.hpp"
#include "protocol/sequences.hpp"

namespace {

using platform::Display;
using platform::FileDescriptor;
using platform::Terminal;

class PtyPair {
 public:
  explicit PtyPair(int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 80;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pty";
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::tcgetattr(slave, &start_);
    slave_ = slave;
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The terminal on the slave side; it owns the descriptor from here on.
  Terminal terminal() { return Terminal(FileDescriptor(slave_)); }
  // Everything written to the terminal since the last call.
  std::string written() {
    std::string bytes;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  termios modes() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  const termios& startModes() const { return start_; }
  // The modes the terminal has before the take-over.
  void setStartModes(const termios& modes) {
    ::tcsetattr(slave_, TCSANOW, &modes);
    ::tcgetattr(slave_, &start_);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios start_{};
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// What the take-over sends on a window of 25 rows or more: the cursor
// hidden, autowrap off, and rows 1 to 24 made the scrolling region around
// a saved cursor.
const std::string kTakeOver =
    "\x1b[?25l\x1b[?7l\x1b"
    "7\x1b[1;24r\x1b"
    "8";

// Raw: no echo, no line editing, and of the signal keys only the quit
// character, where the terminal had one working before.
void expectRawModes(const termios& raw, const termios& start) {
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VQUIT], start.c_cc[VQUIT]);
  const bool quitKey = (start.c_lflag & ISIG) != 0 && start.c_cc[VQUIT] != _POSIX_VDISABLE;
  EXPECT_EQ((raw.c_lflag & ISIG) != 0, quitKey);
}

TEST(DisplayOnAPty, TakeOverSetsTheOwnedModesAndEveryWayOutUndoesThemInReverse) {
  struct Case {
    const char* name;
    int rows;
    std::string takeOver;  // what the take-over sends, with the next output
  };
  const Case cases[] = {
      {"a 25-row window", 25, kTakeOver},
      {"a taller window", 40, kTakeOver},
      {"a short window", 10,
       "\x1b[?25l\x1b[?7l\x1b"
       "7\x1b[1;10r\x1b"
       "8"},
      {"a window of one row: no region", 1, "\x1b[?25l\x1b[?7l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty(c.rows);
    Terminal terminal = pty.terminal();
    console::Screen screen;
    Display display(terminal, screen);
    ASSERT_TRUE(display.takeOver({}).ok);
    // The modes wait for the next output, to go out in its write.
    EXPECT_EQ(pty.written(), "");
    expectRawModes(pty.modes(), pty.startModes());

    screen.releaseScreen();
    display.leave(Display::Leaving::kEnd);
    // Nothing was cleared, so no position is known: the region is reset
    // around a saved cursor and the cursor is not moved. (The line end's
    // LF comes out as CR LF: the modes are the shell's again.)
    EXPECT_EQ(pty.written(), c.takeOver +
                                 "\x1b"
                                 "7\x1b[r\x1b"
                                 "8\x1b[?7h\x1b[0m\x1b[?25h\r\r\n");
    EXPECT_TRUE(sameModes(pty.modes(), pty.startModes()));
  }
}

// The emergency restore (a crash, std::terminate, the exit) gives the
// terminal back exactly while the display has it changed: from the
// take-over on, after a hand-off (the cursor is still hidden), and no
// longer after the end, after a stop, or once the display is gone.
TEST(DisplayOnAPty, TheEmergencyRestoreActsWhileTheTerminalIsNotAsItWas) {
  struct Case {
    const char* name;
    std::optional<Display::Leaving> leaving;  // none: straight after the take-over
    bool acts;
  };
  const Case cases[] = {
      {"after the take-over", std::nullopt, true},
      {"after the hand-off", Display::Leaving::kHandOff, true},
      {"after the end", Display::Leaving::kEnd, false},
      {"after a stop", Display::Leaving::kStop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty(25);
    Terminal terminal = pty.terminal();
    console::Screen screen;
    Display display(terminal, screen);
    ASSERT_TRUE(display.takeOver({}).ok);
    screen.clearScreen();
    display.present();
    if (c.leaving) display.leave(*c.leaving);
    (void)pty.written();
    // Raw again behind the display's back: only the restore puts it right.
    ASSERT_TRUE(terminal.setModes(platform::rawModes(pty.startModes())).ok);

    platform::emergencyRestore();
    EXPECT_EQ(pty.written(),
              c.acts ? std::string(protocol::sequence::kEmergencyRestore.view()) : "");
    EXPECT_EQ(sameModes(pty.modes(), pty.startModes()), c.acts);
    // Once.
    platform::emergencyRestore();
    EXPECT_EQ(pty.written(), "");
  }

  PtyPair pty(25);
  Terminal terminal = pty.terminal();
  console::Screen screen;
  {
    Display display(terminal, screen);
    ASSERT_TRUE(display.takeOver({}).ok);
  }
  // The display let go of the modes and disarmed the restore as it went.
  EXPECT_TRUE(sameModes(pty.modes(), pty.startModes()));
  (void)pty.written();
  platform::emergencyRestore();
  EXPECT_EQ(pty.written(), "");
}

TEST(DisplayOnAPty, TheOwnedModesGoOutAheadOfTheFirstScreen) {
  PtyPair pty(25);
  Terminal terminal = pty.terminal();
  console::Screen screen;
  Display display(terminal, screen);
  ASSERT_TRUE(display.takeOver({}).ok);
  screen.clearScreen();
  screen.writeChars("hi");
  display.present();
  const std::string first = pty.written();
  EXPECT_EQ(first.rfind(kTakeOver, 0), 0u) << first;
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << first;
  EXPECT_NE(first.find("hi"), std::string::npos) << first;
  // Once sent, they are not sent again.
  screen.writeChars("!");
  display.present();
  EXPECT_EQ(pty.written().find("\x1b[?7l"), std::string::npos);
  display.leave(Display::Leaving::kEnd);
}

TEST(DisplayOnAPty, AfterAStopTheModesAreOwnedAgainAndTheScreenRepainted) {
  PtyPair pty(25);
  Terminal terminal = pty.terminal();
  console::Screen screen;
  Display display(terminal, screen);
  ASSERT_TRUE(display.takeOver({}).ok);
  screen.clearScreen();
  screen.writeChars("hi");
  display.present();
  (void)pty.written();

  display.leave(Display::Leaving::kStop);
  const std::string suspended = pty.written();
  EXPECT_NE(suspended.find("\x1b[?7h"), std::string::npos);
  EXPECT_TRUE(sameModes(pty.modes(), pty.startModes()));

  display.retake();
  const std::string retaken = pty.written();
  EXPECT_EQ(retaken.rfind(kTakeOver, 0), 0u) << retaken;
  EXPECT_NE(retaken.find("hi"), std::string::npos);
  expectRawModes(pty.modes(), pty.startModes());
  display.leave(Display::Leaving::kEnd);
}

// Ctrl-C and Ctrl-Z stay keys, the quit character stays whatever the user
// made it, and a terminal without one gets no signal keys at all.
TEST(DisplayOnAPty, RawModesKeepTheQuitCharacterAsTheOnlySignalKey) {
  struct Case {
    const char* name;
    cc_t quit;
    bool signalKeys;  // ISIG as the user had it
  };
  const Case cases[] = {
      {"Ctrl-\\, as a fresh terminal has it", 0x1c, true},
      {"moved to Ctrl-X (stty quit ^X)", 0x18, true},
      {"moved to Ctrl-C (stty quit ^C)", 0x03, true},
      {"none (stty quit undef)", _POSIX_VDISABLE, true},
      {"signal keys off (stty -isig)", 0x1c, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty(25);
    termios start = pty.startModes();
    start.c_cc[VQUIT] = c.quit;
    if (c.signalKeys) {
      start.c_lflag |= ISIG;
    } else {
      start.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    pty.setStartModes(start);
    Terminal terminal = pty.terminal();
    console::Screen screen;
    Display display(terminal, screen);
    ASSERT_TRUE(display.takeOver({}).ok);
    expectRawModes(pty.modes(), pty.startModes());
    display.leave(Display::Leaving::kEnd);
    EXPECT_TRUE(sameModes(pty.modes(), pty.startModes()));
  }
}

}  // namespace
