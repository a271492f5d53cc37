// The failure report's exact layout.

#include "control/program_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/model_text.hpp"

namespace control {
namespace {

using errors::ErrorNumber;

using testing_support::rowText;

// Each number text has a blank on both sides, so "Error 53  at pgm-ctr: 577 " is 26 characters
// long and leaves the cursor in column 27. For 258 the step 13 is passed but not printed.
TEST(FailureReportTest, LayoutWithAndWithoutPosition) {
  struct Case {
    const char* name;
    ErrorNumber number;
    StepNumber step;
    std::string text;
    int cursorColumn;
  };
  const Case cases[] = {
      {"53 at 577", ErrorNumber::kFileNotFound, 577, "Error 53  at pgm-ctr: 577 ", 27},
      {"6 at 5", ErrorNumber::kOverflow, 5, "Error 6  at pgm-ctr: 5 ", 24},
      {"258 has no position", ErrorNumber::kProgramTooBig, 13, "Error 258 ", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::Screen screen({3, 10});
    // Green is set so that attribute 0x07 in the report proves that reportFailure resets the
    // colours itself.
    screen.setColors(2, 0, 0);
    reportFailure(screen, c.number, c.step);
    // A new row, even though the cursor was mid-row; light grey on black.
    EXPECT_EQ(rowText(screen, 4, 1, static_cast<int>(c.text.size())), c.text);
    EXPECT_EQ(screen.cell(4, 1).attribute, 0x07);
    EXPECT_EQ(screen.cursor().row, 4);
    EXPECT_EQ(screen.cursor().column, c.cursorColumn);
  }
}

// The report's own new line scrolls rows 1-24 once from either start, so "second" moves from row 2
// to row 1 and the report stands in row 24, even when the cursor was in row 25.
TEST(FailureReportTest, FromTheBottomRowsTheAreaScrollsAndRow25Stays) {
  for (int startRow : {24, 25}) {
    SCOPED_TRACE(startRow);
    console::Screen screen({1, 1});
    screen.clearScreen();
    screen.placeCursor(25, 1);
    screen.writeChars("bottom");
    screen.placeCursor(2, 1);
    screen.writeChars("second");
    screen.placeCursor(static_cast<std::int16_t>(startRow), 3);
    reportFailure(screen, ErrorNumber::kAccessDenied, 1);
    // The 22 columns end with the blank before the step number.
    EXPECT_EQ(rowText(screen, 24, 1, 22), "Error 75  at pgm-ctr: ");
    EXPECT_EQ(rowText(screen, 1, 1, 6), "second");
    EXPECT_EQ(rowText(screen, 25, 1, 6), "bottom");
  }
}

}  // namespace
}  // namespace control
