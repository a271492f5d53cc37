/*
 * Checks how a terminal's compiled description is found and how its background-colour-erase flag
 * is read out of it. The search half compares the candidate paths, in order, with lists built from
 * folder names. The reading half first feeds byte strings assembled by hand, whole and damaged,
 * and then descriptions installed on the machine, located through the same candidate list. The
 * reader has three outcomes: set, not set, or no value when the bytes can't be read as a
 * description. The last test therefore needs the system's descriptions to be installed, while the
 * others touch no files.
 */
#include "protocol/terminfo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using protocol::backgroundColorEraseOf;
using protocol::terminfoCandidates;
using protocol::TerminfoPlaces;

// The entry "screen" in each folder: under "s", then under "s" in hex (the
// layout of file systems that ignore case).
std::vector<std::string> screenIn(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    paths.push_back(folder + "/s/screen");
    // 0x73 is the code of 's', so the folder "/a" gives "/a/s/screen" and then "/a/73/screen". The
    // order matters, because the tests compare whole lists.
    paths.push_back(folder + "/73/screen");
  }
  return paths;
}

TEST(TerminfoCandidates, TheSearchOrder) {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  // Takes its first list by value, so `system` stays intact for the cases that follow.
  const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    TerminfoPlaces places;
    std::vector<std::string> folders;
  } cases[] = {
      {"nothing set", {}, system},
      {"HOME", {.home = "/home/troop"}, plus({"/home/troop/.terminfo"}, system)},
      {"TERMINFO first",
       {.terminfo = "/opt/ti", .home = "/root"},
       plus({"/opt/ti", "/root/.terminfo"}, system)},
      {"TERMINFO_DIRS after HOME",
       {.home = "/h", .terminfoDirs = "/a:/b"},
       plus({"/h/.terminfo", "/a", "/b"}, system)},
      {"an empty folder in TERMINFO_DIRS is the system's, searched once",
       {.terminfoDirs = "/a::/b"},
       plus(plus({"/a"}, system), {"/b"})},
      {"a trailing colon", {.terminfoDirs = "/a:"}, plus({"/a"}, system)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminfoCandidates("screen", c.places), screenIn(c.folders));
  }
}

// A TERMINFO_DIRS of 65,000 entries (each costs two opens) is searched as
// far as its first kMostTerminfoDirs; the system's folders come after, as
// always, or where an empty entry within those stands for them.
TEST(TerminfoCandidates, OnlyTheFirstEntriesOfTerminfoDirsAreSearched) {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  const std::size_t most = protocol::kMostTerminfoDirs;
  std::string dirs;
  std::vector<std::string> searched;
  for (std::size_t i = 1; i <= 65000; ++i) {
    const std::string folder = "/d" + std::to_string(i);
    // The colon goes before each entry but the first. A colon at either end would make an empty
    // entry, which brings in the system's folders.
    dirs += (i == 1 ? "" : ":") + folder;
    if (i <= most) searched.push_back(folder);
  }
  std::vector<std::string> folders = searched;
  folders.insert(folders.end(), system.begin(), system.end());
  EXPECT_EQ(terminfoCandidates("screen", {.terminfoDirs = dirs}), screenIn(folders));

  // The last entry searched empty: the system's folders there, and the
  // entry after it not searched.
  std::string emptyLast;
  // The loop leaves a colon after entry most - 1, and the next line begins with another, so entry
  // number `most` is empty. With a limit of 3 the string would be "/d1:/d2::/d4".
  for (std::size_t i = 1; i < most; ++i) emptyLast += "/d" + std::to_string(i) + ":";
  emptyLast += ":/d" + std::to_string(most + 1);
  folders = searched;
  // The system's folders take the place of the last searched entry and are not repeated at the
  // end. With a limit of 3 the list is /d1, /d2 and then the three system folders.
  folders.back() = system[0];
  folders.insert(folders.end(), system.begin() + 1, system.end());
  EXPECT_EQ(terminfoCandidates("screen", {.terminfoDirs = emptyLast}), screenIn(folders));
}

TEST(TerminfoCandidates, NamesThatCannotBeAnEntrysAreNotLookedFor) {
  for (const char* name : {"", ".", "..", "../../etc/passwd", "a/b", "/abs"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(terminfoCandidates(name, {.home = "/h"}).empty());
  }
  // The first letter keeps its case in both layouts: 'E' is 0x45, where 'e' would give 65.
  EXPECT_EQ(terminfoCandidates("Eterm", {}).front(), "/etc/terminfo/E/Eterm");
  EXPECT_EQ(terminfoCandidates("Eterm", {})[1], "/etc/terminfo/45/Eterm");
}

// A compiled description's start: the header, the names, the booleans.
std::vector<std::byte> entry(int magic, const std::string& names, std::vector<int> booleans) {
  std::vector<std::byte> bytes;
  // Low byte first: 0432 is 0x011A and goes in as 1A 01. Six of these calls make the 12-byte
  // header.
  const auto put16 = [&](int value) {
    bytes.push_back(static_cast<std::byte>(value & 0xFF));
    bytes.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
  };
  put16(magic);
  // The size counts the zero byte that ends the names, so "t" is stored as 2.
  put16(static_cast<int>(names.size() + 1));
  put16(static_cast<int>(booleans.size()));
  put16(0);  // numbers
  put16(0);  // strings
  put16(0);  // string table
  for (char c : names) bytes.push_back(static_cast<std::byte>(c));
  bytes.push_back(std::byte{0});
  for (int b : booleans) bytes.push_back(static_cast<std::byte>(b));
  return bytes;
}

std::vector<int> booleansWithBce(int value, std::size_t count = 38) {
  std::vector<int> booleans(count, 0);
  // Set in the cases without bce too, so a reader that took the wrong flag, or any flag, for bce
  // would fail them.
  booleans[1] = 1;  // am
  // With a count of 28 the last index is 27, so `value` is dropped and the entry ends just before
  // the flag.
  if (count > 28) booleans[28] = value;
  return booleans;
}

TEST(TerminfoBackgroundColorErase, ReadsTheFlagFromBothFormats) {
  const struct {
    const char* name;
    std::vector<std::byte> bytes;
    // False means the description was readable and lacks the flag; nullopt means it was refused.
    std::optional<bool> expected;
  } cases[] = {
      {"legacy, bce set", entry(0432, "t|test", booleansWithBce(1)), true},
      {"legacy, bce not set", entry(0432, "t|test", booleansWithBce(0)), false},
      {"32-bit numbers, bce set", entry(01036, "t", booleansWithBce(1)), true},
      {"a cancelled bce (-2) is not set", entry(01036, "t", booleansWithBce(0xFE)), false},
      {"too few booleans to reach it", entry(0432, "t", booleansWithBce(1, 28)), false},
      {"no booleans at all", entry(0432, "t", {}), false},
      {"cut short before it",
       [] {
         auto bytes = entry(0432, "t", booleansWithBce(1));
         // Header, "t" with its zero byte, and 28 booleans: 42 bytes, which ends right before the
         // flag at offset 42. The header still announces 38 booleans, so this is a refusal and not
         // the plain false of a short table.
         bytes.resize(12 + 2 + 28);
         return bytes;
       }(),
       std::nullopt},
      {"another magic number", entry(0433, "t", booleansWithBce(1)), std::nullopt},
      {"a negative name length",
       [] {
         auto bytes = entry(0432, "t", booleansWithBce(1));
         // Byte 3 is the high byte of the names' size: 0x0002 becomes 0xFF02, which is -254 as a
         // signed 16-bit number.
         bytes[3] = std::byte{0xFF};
         return bytes;
       }(),
       std::nullopt},
      {"shorter than a header", std::vector<std::byte>(11, std::byte{1}), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backgroundColorEraseOf(c.bytes), c.expected);
  }
}

// The system's own descriptions, as tic compiled them (ncurses-base).
TEST(TerminfoBackgroundColorErase, TheSystemsDescriptions) {
  const struct {
    const char* term;
    bool bce;
  } cases[] = {
      {"xterm-256color", true},   {"linux", true},  {"screen-bce", true},     {"screen", false},
      {"screen-256color", false}, {"vt100", false}, {"tmux-256color", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    std::vector<std::byte> bytes;
    for (const std::string& path : terminfoCandidates(c.term, {})) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>();
           ++it) {
        bytes.push_back(static_cast<std::byte>(*it));
      }
      // The first candidate that opens is the one read; later folders must not add their bytes to
      // it.
      break;
    }
    // Stops the test here, so a missing package is reported as such and not as a wrong flag.
    ASSERT_FALSE(bytes.empty()) << "no description of " << c.term << " (ncurses-base)";
    EXPECT_EQ(backgroundColorEraseOf(bytes), c.bce);
    // The prefix the program reads is enough, and every shorter one is
    // either enough or refused, never read past its end.
    EXPECT_EQ(backgroundColorEraseOf(
                  std::span(bytes).first(std::min(bytes.size(), protocol::kTerminfoPrefixBytes))),
              c.bce);
    // The second bound keeps first(length) within the span, as a description may be shorter than
    // 200 bytes.
    for (std::size_t length = 0; length < 200 && length < bytes.size(); ++length) {
      const auto answer = backgroundColorEraseOf(std::span(bytes).first(length));
      if (answer) {
        EXPECT_EQ(*answer, c.bce) << length << " bytes";
      }
    }
  }
}

}  // namespace
