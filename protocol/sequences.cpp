/*
 * Builds terminal control sequences by appending bytes to the caller's string, so several calls
 * join into one write. Nothing here keeps state or clears the string. Setting and undoing modes go
 * through one switch each, which pick a constant or a scroll region builder.
 */
#include "protocol/sequences.hpp"

#include <charconv>

namespace protocol::sequence {
namespace {

constexpr std::string_view kControlSequenceIntroducer = "\x1b[";

void appendNumber(int value, std::string& out) {
  // Eleven characters hold the longest 32-bit int, -2147483648, so the conversion cannot run out
  // of room and its error code goes unchecked.
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void appendCursorMove(int row, int column, std::string& out) {
  out += kControlSequenceIntroducer;
  // A missing parameter counts as 1: (1,1) gives CSI H, (5,1) CSI 5H, (1,7) CSI 1;7H.
  if (row != 1 || column != 1) {
    appendNumber(row, out);
    if (column != 1) {
      out += ';';
      appendNumber(column, out);
    }
  }
  out += 'H';
}

void appendScrollRegion(int bottom, std::string& out) {
  if (bottom < 2) return;
  out += kSaveCursor;
  out += kControlSequenceIntroducer;
  out += "1;";
  appendNumber(bottom, out);
  out += 'r';
  out += kRestoreCursor;
}

void appendScrollRegionReset(std::string& out) {
  out += kSaveCursor;
  out += kResetScrollRegion;
  out += kRestoreCursor;
}

// An empty span yields CSI m, which terminals read as SGR 0.
void appendGraphicRendition(std::span<const int> parameters, std::string& out) {
  out += kControlSequenceIntroducer;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out += ';';
    appendNumber(parameters[i], out);
  }
  out += 'm';
}

void appendSet(OwnedMode mode, int scrollBottom, std::string& out) {
  switch (mode) {
    case OwnedMode::kHiddenCursor:
      out += kHideCursor;
      return;
    case OwnedMode::kNoAutowrap:
      out += kAutowrapOff;
      return;
    case OwnedMode::kScrollRegion:
      appendScrollRegion(scrollBottom, out);
      return;
  }
}

void appendUndo(OwnedMode mode, std::string& out) {
  switch (mode) {
    case OwnedMode::kHiddenCursor:
      out += kShowCursor;
      return;
    case OwnedMode::kNoAutowrap:
      out += kAutowrapOn;
      return;
    case OwnedMode::kScrollRegion:
      // Sent even if appendSet skipped a region under two rows.
      appendScrollRegionReset(out);
      return;
  }
}

void appendSetAll(int scrollBottom, std::string& out) {
  for (const OwnedMode mode : kOwnedModes) appendSet(mode, scrollBottom, out);
}

}  // namespace protocol::sequence
