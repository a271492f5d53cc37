#pragma once
// What the screen model holds in a row, from column `first` to `last`
// (both included), as its 8-bit codes.

#include <string>

#include "console/screen.hpp"

namespace testing_support {

inline std::string rowText(const console::Screen& screen, int row, int first = 1,
                           int last = console::kColumns) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(screen.cell(row, column).character);
  }
  return text;
}

}  // namespace testing_support
