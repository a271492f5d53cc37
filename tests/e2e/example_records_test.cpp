// The example records program on a terminal: what it shows of a crafted
// "TALVO.CFG" never acts on the terminal, and reads back as the bytes.

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

constexpr const char* kExampleRecords = EXAMPLE_RECORDS_BINARY;

// A 10-byte path field: the text, then blanks.
std::string field(std::string_view text) {
  std::string out(text);
  out.resize(10, ' ');
  return out;
}

TEST(ExampleRecords, PathsShowBytesATerminalWouldActOnAsEscapes) {
  struct Case {
    const char* name;
    std::string camp;  // as stored, before the blanks that fill it
    std::string work;
    std::string campShown;
    std::string workShown;
  };
  const Case cases[] = {
      {"plain drive paths", "b:CAMP", "C:WORK", "b:CAMP", "C:WORK"},
      {"window title and clear screen", "\x1b]0;X\x07", "\x1b[2J\x1b[H", "\\x1b]0;X\\x07",
       "\\x1b[2J\\x1b[H"},
      {"C1 control, DEL, code page 437", "\x9b\x32J\x7f", "\x82:WORK", "\\x9b2J\\x7f",
       "\\x82:WORK"},
      {"NUL, tab and line ends", std::string("\0\t\n\r", 4), "\x08:WORK", "\\x00\\x09\\x0a\\x0d",
       "\\x08:WORK"},
      {"a backslash stays apart from an escape", "\\x1b", "\\:WORK", "\\\\x1b", "\\\\:WORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("TALVO.CFG", bytes({0x9F, 0x01}) + field(c.camp) + field(c.work));
    SessionOptions options;
    options.workDir = dir.path();
    PtySession session(kExampleRecords, options);
    ASSERT_TRUE(session.waitForText(6, "Press a key to end."));
    const VtermScreen& screen = session.screen();
    EXPECT_EQ(trimmedRow(screen, 3), "  troop number 415");
    EXPECT_EQ(trimmedRow(screen, 4), "  CAMP data in " + c.campShown);
    EXPECT_EQ(trimmedRow(screen, 5), "  WORK data in " + c.workShown);
    // Up to here nothing but text and line ends went to the terminal.
    for (const char byte : session.output()) {
      const auto code = static_cast<unsigned char>(byte);
      ASSERT_TRUE(byte == '\r' || byte == '\n' || (code >= 0x20 && code < 0x7F))
          << "byte " << static_cast<int>(code) << " in " << hex(session.output());
    }
    session.send("x");
    auto result = session.waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
  }
}

}  // namespace
}  // namespace e2e
