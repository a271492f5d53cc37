#pragma once
// The control codes the program gives a meaning: as screen output, as
// editing keys, and as the bytes a terminal sends.

#include <cstdint>

namespace console::code {

inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kBackspace = 8;  // also Ctrl-H
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kHome = 11;
inline constexpr std::uint8_t kFormFeed = 12;        // clears the screen
inline constexpr std::uint8_t kCarriageReturn = 13;  // Enter
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kCursorRight = 28;
inline constexpr std::uint8_t kCursorLeft = 29;
inline constexpr std::uint8_t kCursorUp = 30;
inline constexpr std::uint8_t kCursorDown = 31;
inline constexpr std::uint8_t kDelete = 127;  // most terminals' Backspace

}  // namespace console::code
