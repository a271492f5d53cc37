#pragma once
// The compiled terminal descriptions (terminfo), as far as the renderer
// needs them: where the description of a terminal name may lie, and whether
// it says the terminal erases in the current background colour (bce). Pure:
// the caller reads the files.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The environment that moves the search; an unset variable is empty.
struct TerminfoPlaces {
  std::string_view terminfo{};      // TERMINFO: a folder searched first
  std::string_view home{};          // HOME: its .terminfo comes next
  std::string_view terminfoDirs{};  // TERMINFO_DIRS: folders separated by ':'
};

// The files that may hold the description of terminal `name`, in the order
// they are searched: $TERMINFO, ~/.terminfo, each folder of
// $TERMINFO_DIRS (an empty one stands for the system's) up to
// kMostTerminfoDirs, then the system's /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. In each folder the entry lies under the name's first
// letter, or that letter in hex (where the file system ignores case). None
// for a name that cannot be a file's there.
std::vector<std::string> terminfoCandidates(std::string_view name, const TerminfoPlaces& places);

// The entries of TERMINFO_DIRS that are searched: more than a system has,
// few enough that a setting of thousands does not slow the start down
// (each entry costs two opens).
inline constexpr std::size_t kMostTerminfoDirs = 32;

// Whether the compiled description (legacy or 32-bit format) sets the
// boolean bce; nullopt when the bytes are not a description or are cut
// short before it. `entry` may be just the start of the file: the names and
// the booleans come first.
std::optional<bool> backgroundColorEraseOf(std::span<const std::byte> entry);

// The bytes of a description that answer backgroundColorEraseOf: the header
// and the names at their longest, and the booleans.
inline constexpr std::size_t kTerminfoPrefixBytes = 4096;

}  // namespace protocol
