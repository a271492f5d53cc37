#pragma once
// One key as the line editor sees it. The terminal protocol decodes bytes
// into these; the editor never sees bytes.

#include <cstdint>

namespace console {

enum class KeyKind : std::uint8_t {
  kCharacter,  // any key with a code (0 for keys that have none)
  kEnter,
  kBackspace,
  kLeftArrow,
  kEscape,
};

struct Key {
  KeyKind kind = KeyKind::kCharacter;
  std::uint8_t code = 0;  // for kCharacter only
  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key characterKey(std::uint8_t code) { return {KeyKind::kCharacter, code}; }

inline constexpr Key kEnterKey{KeyKind::kEnter};
inline constexpr Key kBackspaceKey{KeyKind::kBackspace};
inline constexpr Key kLeftArrowKey{KeyKind::kLeftArrow};
inline constexpr Key kEscapeKey{KeyKind::kEscape};
inline constexpr Key kNoCodeKey = characterKey(0);  // a key without a character code

}  // namespace console
