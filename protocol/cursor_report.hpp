#pragma once
// The terminal's answer to CSI 6n, ESC [ row ; column R, picked out of the
// bytes that come in while the answer is awaited. Pure: no I/O.

#include <cstdint>
#include <string>

#include "console/screen.hpp"

namespace protocol {

enum class ReportScan : std::uint8_t {
  kMore,       // inside a sequence that may be the answer
  kPosition,   // the answer: see position()
  kMalformed,  // an answer, but not a usable one (ESC [ 12 ; R, ESC [ ? 12 ; 1 R)
  kOther,      // not the answer (a key typed meanwhile); the bytes are done with
};

class CursorReportReader {
 public:
  ReportScan feed(std::uint8_t byte);
  // The position of the last kPosition, 1-based, as the terminal gave it
  // (a number beyond an int as the largest int). Nothing bounds it by the
  // window: that is the caller's to do.
  console::CursorPosition position() const { return position_; }

 private:
  enum class State : std::uint8_t { kIdle, kEscape, kParameters };
  ReportScan afterEscape(std::uint8_t byte);
  ReportScan inParameters(std::uint8_t byte);
  ReportScan finish();

  State state_ = State::kIdle;
  std::string parameters_;  // the bytes between ESC [ and the final byte
  bool overlong_ = false;   // more of them than any answer has
  console::CursorPosition position_;
};

}  // namespace protocol
