/*
 * Feeds strings to a CursorReportReader byte by byte and compares what it reports with a table.
 * `scan` turns a string into an Outcome: every result that ended something, in order, and the
 * position read when an answer was complete. The table covers answers on their own, among keys,
 * malformed and broken off.
 */
#include "protocol/cursor_report.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using protocol::CursorReportReader;
using protocol::ReportScan;

// What the reader makes of `bytes`: the scan results that ended something
// (kMore left out), and the last position found.
struct Outcome {
  std::vector<ReportScan> ends;
  std::optional<console::CursorPosition> position;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Each string gets a fresh reader, so no state passes between cases. Input that ends in
// mid-sequence adds nothing to `ends`.
Outcome scan(const std::string& bytes) {
  CursorReportReader reader;
  Outcome outcome;
  for (const char c : bytes) {
    const ReportScan result = reader.feed(static_cast<std::uint8_t>(c));
    if (result == ReportScan::kMore) continue;
    outcome.ends.push_back(result);
    // The position is fetched as soon as it is reported, before another byte is fed.
    if (result == ReportScan::kPosition) outcome.position = reader.position();
  }
  return outcome;
}

TEST(CursorReportReader, FindsTheAnswerAmongOtherBytes) {
  using enum ReportScan;
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  // Results count sequences, not bytes: "ab" and an arrow before the answer give three kOther, and
  // a sequence broken by a carriage return gives one. A doubled Esc adds no result of its own. A
  // number too big for an int is held at INT_MAX, as 9999999999 is, but a run of 40 digits makes
  // the report malformed.
  const Case cases[] = {
      {"the answer", "\x1b[12;40R", {{kPosition}, console::CursorPosition{12, 40}}},
      {"a large row", "\x1b[36;1R", {{kPosition}, console::CursorPosition{36, 1}}},
      {"keys typed before it",
       "ab\x1b[A\x1b[3;7R",
       {{kOther, kOther, kOther, kPosition}, console::CursorPosition{3, 7}}},
      {"Esc twice before it", "\x1b\x1b[2;2R", {{kPosition}, console::CursorPosition{2, 2}}},
      {"no column", "\x1b[12;R", {{kMalformed}, std::nullopt}},
      {"no row", "\x1b[;5R", {{kMalformed}, std::nullopt}},
      {"one number", "\x1b[12R", {{kMalformed}, std::nullopt}},
      {"three numbers", "\x1b[1;2;3R", {{kMalformed}, std::nullopt}},
      {"the private form", "\x1b[?12;1R", {{kMalformed}, std::nullopt}},
      {"row 0", "\x1b[0;1R", {{kMalformed}, std::nullopt}},
      {"the largest row", "\x1b[2147483647;1R", {{kPosition}, console::CursorPosition{INT_MAX, 1}}},
      {"past an int: the largest",
       "\x1b[9999999999;99999R",
       {{kPosition}, console::CursorPosition{INT_MAX, 99999}}},
      {"a signed row", "\x1b[+3;1R", {{kMalformed}, std::nullopt}},
      {"a negative row past an int", "\x1b[-9999999999;1R", {{kMalformed}, std::nullopt}},
      {"overlong", "\x1b[1;" + std::string(40, '1') + "R", {{kMalformed}, std::nullopt}},
      {"broken off by a control byte", "\x1b[12\r", {{kOther}, std::nullopt}},
      {"a key sequence, then the answer",
       "\x1b[1;5D\x1b[9;9R",
       {{kOther, kPosition}, console::CursorPosition{9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.bytes), c.expected);
  }
}

}  // namespace
