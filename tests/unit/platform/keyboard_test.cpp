// Keys read from a pty pair: what has arrived is taken, but never a byte
// more than the keys need; the screen presented before a wait; a hang-up
// ends the run; and the escape delay's setting.

#include "platform/keyboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/signals.hpp"

namespace {

using console::Key;
using platform::FileDescriptor;
using platform::KeyReader;
using platform::Terminal;
using namespace std::chrono_literals;

TEST(EscapeDelaySetting, OnlyDigitsWithinTheRangeCount) {
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> delay;
  };
  const Case cases[] = {
      {"0", 0ms},
      {"25", 25ms},
      {"0200", 200ms},
      {"1000", 1000ms},
      {"1001", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5ms", std::nullopt},
      {"1e2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::parseEscapeDelay(c.text), c.delay);
  }
  EXPECT_EQ(platform::parseEscapeDelay(nullptr), std::nullopt);
}

class KeysOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    slave_ = slave;
    terminal_ = Terminal(FileDescriptor(slave));
    const auto start = terminal_.modes();
    ASSERT_TRUE(start.ok);
    ASSERT_TRUE(terminal_.setModes(platform::rawModes(start.value)).ok);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The pty hands bytes on through a work queue: wait until all are there.
    for (int i = 0; i < 1000 && waiting() < bytes.size(); ++i) ::usleep(1000);
  }
  std::size_t waiting() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return static_cast<std::size_t>(count);
  }

  // Whether a ppoll with a timeout waits for it on this machine: qemu-user
  // (the i386 cross stage) returns from one at once.
  bool timedWaitsWait() const {
    pollfd input{slave_, POLLIN, 0};
    const timespec timeout{0, 50'000'000};
    const auto start = std::chrono::steady_clock::now();
    ::ppoll(&input, 1, &timeout, nullptr);
    return std::chrono::steady_clock::now() - start >= 40ms;
  }

  int master_ = -1;
  int slave_ = -1;
  Terminal terminal_;
  console::Screen screen_;
  platform::Display display_{terminal_, screen_};
};

TEST_F(KeysOnAPty, ArrivedKeysAreTakenAndNoByteBeyondThem) {
  KeyReader reader(terminal_, /*utf8=*/true);
  type(
      "a\x1b[D\xc3\xa9\r"
      "after");

  std::vector<Key> keys;
  do {
    keys.push_back(reader.read(display_));
  } while (keys.back() != console::kEnterKey && keys.size() < 10);
  const std::vector<Key> expected = {console::characterKey('a'), console::kLeftArrowKey,
                                     console::characterKey(130), console::kEnterKey};
  EXPECT_EQ(keys, expected);
  // What follows the Enter is still in the terminal.
  EXPECT_EQ(waiting(), 5u);
}

TEST_F(KeysOnAPty, AKeyWhoseBytesHaveNotAllArrivedIsWaitedFor) {
  // A generous delay, so that a slow machine (an emulator) still sends the
  // rest within it.
  KeyReader reader(terminal_, /*utf8=*/true, platform::kLongestEscapeDelay);
  if (!timedWaitsWait()) GTEST_SKIP() << "a ppoll with a timeout returns at once here (emulator)";
  type("x\x1b[1;5");
  EXPECT_EQ(reader.read(display_), console::characterKey('x'));
  // The rest of the sequence comes once the reader has taken the bytes so
  // far and waits: they are held, and the rest is waited for.
  std::thread rest([this] {
    for (int i = 0; i < 1000 && waiting() > 0; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    type("D7");
  });
  EXPECT_EQ(reader.read(display_), console::kNoCodeKey);  // Ctrl-Left: one key
  EXPECT_EQ(reader.read(display_), console::characterKey('7'));
  rest.join();
}

TEST_F(KeysOnAPty, ALoneEscapeIsEscWhateverTheDelay) {
  for (const auto delay : {0ms, 12ms, 150ms}) {
    SCOPED_TRACE(delay.count());
    KeyReader reader(terminal_, /*utf8=*/true, delay);
    type("\x1b");
    EXPECT_EQ(reader.read(display_), console::kEscapeKey);
    // Two quick Escs, as tmux passes them on: each is Esc.
    type("\x1b\x1b");
    EXPECT_EQ(reader.read(display_), console::kEscapeKey);
    EXPECT_EQ(reader.read(display_), console::kEscapeKey);
  }
}

// The screen is brought up to date before the reader waits: what the model
// changed is on the terminal while no key has come yet.
TEST_F(KeysOnAPty, TheScreenIsPresentedBeforeTheWaitForAKey) {
  ASSERT_TRUE(display_.takeOver({}).ok);
  screen_.clearScreen();
  screen_.printText("PROMPT");
  KeyReader reader(terminal_, /*utf8=*/true);
  std::string shown;
  std::thread user([&] {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (shown.find("PROMPT") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd output{master_, POLLIN, 0};
      if (::poll(&output, 1, 10) <= 0) continue;
      char bytes[512];
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n > 0) shown.append(bytes, static_cast<std::size_t>(n));
    }
    type("k");
  });
  EXPECT_EQ(reader.read(display_), console::characterKey('k'));
  user.join();
  EXPECT_NE(shown.find("PROMPT"), std::string::npos);
  display_.leave(platform::Display::Leaving::kEnd);
}

TEST_F(KeysOnAPty, ATerminalThatHangsUpEndsTheRunAsOnSighup) {
  KeyReader reader(terminal_, /*utf8=*/true);
  ::close(master_);
  master_ = -1;
  try {
    reader.read(display_);
    ADD_FAILURE() << "a key from a terminal that is gone";
  } catch (const platform::TerminationRequest& request) {
    EXPECT_EQ(request.signal, SIGHUP);
  }
}

}  // namespace
