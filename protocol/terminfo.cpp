#include "protocol/terminfo.hpp"

#include <array>
#include <cstdint>

namespace protocol {
namespace {

// Where the system keeps its descriptions, in the order searched.
constexpr std::array<std::string_view, 3> kSystemFolders{"/etc/terminfo", "/lib/terminfo",
                                                         "/usr/share/terminfo"};

// The two headers of a compiled description: numbers in 16 or in 32 bits.
constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
constexpr std::size_t kHeaderBytes = 12;  // six 16-bit little-endian counts
// bce's place among the booleans, in the order every compiled description
// keeps them (bw, am, xsb, xhp, xenl, eo, gn, hc, km, hs, in, db, da, mir,
// msgr, os, eslok, xt, hz, ul, xon, nxon, mc5i, chts, nrrmc, npc, ndscr,
// ccc, bce).
constexpr std::size_t kBackColorEraseIndex = 28;

void addFolder(std::string_view folder, std::string_view name, std::vector<std::string>& paths) {
  if (folder.empty()) return;
  static constexpr std::string_view kHex = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(name.front());
  const std::string byLetter(1, name.front());
  const std::string byHex{kHex[first >> 4], kHex[first & 0xF]};
  for (const std::string& leaf : {byLetter, byHex}) {
    paths.push_back(std::string(folder) + '/' + leaf + '/' + std::string(name));
  }
}

void addSystemFolders(std::string_view name, std::vector<std::string>& paths) {
  for (const std::string_view folder : kSystemFolders) addFolder(folder, name, paths);
}

// A signed 16-bit count of the header; negative counts are no count.
int countAt(std::span<const std::byte> entry, std::size_t offset) {
  return static_cast<std::int16_t>(std::to_integer<unsigned>(entry[offset]) |
                                   (std::to_integer<unsigned>(entry[offset + 1]) << 8));
}

}  // namespace

std::vector<std::string> terminfoCandidates(std::string_view name, const TerminfoPlaces& places) {
  std::vector<std::string> paths;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return paths;
  }
  addFolder(places.terminfo, name, paths);
  if (!places.home.empty()) addFolder(std::string(places.home) + "/.terminfo", name, paths);
  bool systemSearched = false;
  if (!places.terminfoDirs.empty()) {
    std::string_view dirs = places.terminfoDirs;
    for (std::size_t entries = 1; entries <= kMostTerminfoDirs; ++entries) {
      const auto colon = dirs.find(':');
      const std::string_view folder = dirs.substr(0, colon);
      if (!folder.empty()) {
        addFolder(folder, name, paths);
      } else if (!systemSearched) {
        addSystemFolders(name, paths);
        systemSearched = true;
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  if (!systemSearched) addSystemFolders(name, paths);
  return paths;
}

std::optional<bool> backgroundColorEraseOf(std::span<const std::byte> entry) {
  if (entry.size() < kHeaderBytes) return std::nullopt;
  const int magic = countAt(entry, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return std::nullopt;
  const int nameBytes = countAt(entry, 2);
  const int booleans = countAt(entry, 4);
  if (nameBytes < 0 || booleans < 0) return std::nullopt;
  if (static_cast<std::size_t>(booleans) <= kBackColorEraseIndex) return false;
  const std::size_t at = kHeaderBytes + static_cast<std::size_t>(nameBytes) + kBackColorEraseIndex;
  if (at >= entry.size()) return std::nullopt;
  return std::to_integer<int>(entry[at]) == 1;
}

}  // namespace protocol
