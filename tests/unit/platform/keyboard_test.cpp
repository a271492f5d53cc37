// Keys read from a pty pair: what has arrived is taken without a wait, but
// never a byte more than the keys need; and the escape delay's setting.

#include "platform/keyboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace {

using console::Key;
using platform::FileDescriptor;
using platform::keyRead;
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
    ASSERT_TRUE(terminal_.enterRawMode("").ok);
  }
  void TearDown() override {
    terminal_.restoreModes();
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

  int master_ = -1;
  int slave_ = -1;
  Terminal terminal_;
};

TEST_F(KeysOnAPty, ArrivedKeysAreTakenWithoutAWaitAndNoByteBeyondThem) {
  KeyReader reader(terminal_, /*utf8=*/true);
  EXPECT_EQ(reader.takeArrived(), std::nullopt);  // nothing typed: no read at all
  type(
      "a\x1b[D\xc3\xa9\r"
      "after");

  std::vector<Key> keys;
  const platform::KeyRead first = reader.next();
  ASSERT_EQ(first.status, platform::KeyStatus::kKey);
  keys.push_back(first.key);
  while (keys.back() != console::kEnterKey) {
    const std::optional<Key> key = reader.takeArrived();
    ASSERT_TRUE(key) << "after " << keys.size() << " keys";
    keys.push_back(*key);
  }
  const std::vector<Key> expected = {console::characterKey('a'), console::kLeftArrowKey,
                                     console::characterKey(130), console::kEnterKey};
  EXPECT_EQ(keys, expected);
  // What follows the Enter is still in the terminal.
  EXPECT_EQ(waiting(), 5u);
}

TEST_F(KeysOnAPty, AKeyWhoseBytesHaveNotAllArrivedIsWaitedFor) {
  KeyReader reader(terminal_, /*utf8=*/true);
  type("x\x1b[1;5");
  EXPECT_EQ(reader.next(), keyRead(console::characterKey('x')));
  // The sequence's bytes so far are taken; the rest needs a wait.
  EXPECT_EQ(reader.takeArrived(), std::nullopt);
  EXPECT_EQ(waiting(), 0u);
  type("D7");
  EXPECT_EQ(reader.next(), keyRead(console::kNoCodeKey));  // Ctrl-Left: one key
  EXPECT_EQ(reader.takeArrived(), console::characterKey('7'));
}

TEST_F(KeysOnAPty, ALoneEscapeIsEscWhateverTheDelay) {
  for (const auto delay : {0ms, 12ms, 150ms}) {
    SCOPED_TRACE(delay.count());
    KeyReader reader(terminal_, /*utf8=*/true, delay);
    type("\x1b");
    EXPECT_EQ(reader.next(), keyRead(console::kEscapeKey));
    // Two quick Escs, as tmux passes them on: each is Esc.
    type("\x1b\x1b");
    EXPECT_EQ(reader.next(), keyRead(console::kEscapeKey));
    EXPECT_EQ(reader.next(), keyRead(console::kEscapeKey));
  }
}

TEST_F(KeysOnAPty, ATerminalThatHangsUpEndsTheWait) {
  KeyReader reader(terminal_, /*utf8=*/true);
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(reader.next(), (platform::KeyRead{platform::KeyStatus::kHungUp}));
}

}  // namespace
