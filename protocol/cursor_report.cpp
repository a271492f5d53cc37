#include "protocol/cursor_report.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "console/control_codes.hpp"

namespace protocol {
namespace {

constexpr std::uint8_t kEscape = console::code::kEscape;
// Longer parameters than any real answer are no answer: stop collecting.
constexpr std::size_t kLongestParameters = 16;

// A row or a column: decimal digits only. One too large for an int is past
// any window as much as the largest int is, and counts as that: where the
// answer is used it is kept inside the window.
bool parsePositive(std::string_view digits, int& value) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<int>::max();
  return value > 0;
}

}  // namespace

ReportScan CursorReportReader::feed(std::uint8_t byte) {
  switch (state_) {
    case State::kIdle:
      if (byte != kEscape) return ReportScan::kOther;
      state_ = State::kEscape;
      return ReportScan::kMore;
    case State::kEscape:
      return afterEscape(byte);
    case State::kParameters:
      return inParameters(byte);
  }
  return ReportScan::kOther;
}

ReportScan CursorReportReader::afterEscape(std::uint8_t byte) {
  if (byte == '[') {
    state_ = State::kParameters;
    parameters_.clear();
    overlong_ = false;
    return ReportScan::kMore;
  }
  if (byte == kEscape) return ReportScan::kMore;
  state_ = State::kIdle;
  return ReportScan::kOther;
}

ReportScan CursorReportReader::inParameters(std::uint8_t byte) {
  // Parameter and intermediate bytes (0x20 to 0x3F) go on; a final byte
  // (0x40 to 0x7E) ends the sequence; anything else breaks it off.
  if (byte >= 0x20 && byte <= 0x3F) {
    if (parameters_.size() < kLongestParameters) {
      parameters_ += static_cast<char>(byte);
    } else {
      overlong_ = true;
    }
    return ReportScan::kMore;
  }
  if (byte == 'R') return finish();
  state_ = byte == kEscape ? State::kEscape : State::kIdle;
  return byte == kEscape ? ReportScan::kMore : ReportScan::kOther;
}

ReportScan CursorReportReader::finish() {
  state_ = State::kIdle;
  const std::string_view body = parameters_;
  const auto semicolon = body.find(';');
  int row = 0;
  int column = 0;
  if (overlong_ || semicolon == std::string_view::npos ||
      !parsePositive(body.substr(0, semicolon), row) ||
      !parsePositive(body.substr(semicolon + 1), column)) {
    return ReportScan::kMalformed;
  }
  position_ = {row, column};
  return ReportScan::kPosition;
}

}  // namespace protocol
