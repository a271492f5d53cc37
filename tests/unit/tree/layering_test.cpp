// The folders' includes point one way: the error vocabulary and the
// console models at the bottom, the terminal protocol over the models,
// platform/ over the protocol, config/ over platform/, control/ and
// dialogue/ on top. Read from the sources themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFolders = {"errors", "console", "protocol", "platform",
                                           "config", "control", "dialogue"};

// What each folder may include besides itself.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"errors", {}},
    {"console", {"errors"}},
    {"protocol", {"console", "errors"}},
    {"platform", {"protocol", "console", "errors"}},
    {"config", {"platform", "errors"}},
    {"control", {"config", "platform", "protocol", "console", "errors"}},
    {"dialogue", {"control", "config", "platform", "protocol", "console", "errors"}},
};

struct Include {
  std::string file;    // as "console/screen.cpp"
  std::string folder;  // the included header's folder
};

// Calls `use(file, line)` for every line of the folder's sources, `file`
// as "console/screen.cpp".
template <typename Use>
void forEachSourceLine(const std::string& folder, Use use) {
  for (const auto& entry : fs::directory_iterator(fs::path(TALVO_SOURCE_DIR) / folder)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    const std::string file = folder + "/" + entry.path().filename().string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) use(file, line);
  }
}

// Every `#include "folder/..."` of the folder's sources.
std::vector<Include> includesOf(const std::string& folder) {
  std::vector<Include> found;
  forEachSourceLine(folder, [&](const std::string& file, const std::string& line) {
    const std::string prefix = "#include \"";
    if (line.rfind(prefix, 0) != 0) return;
    const auto slash = line.find('/', prefix.size());
    if (slash == std::string::npos) return;
    found.push_back({file, line.substr(prefix.size(), slash - prefix.size())});
  });
  return found;
}

TEST(Layering, EachFolderIncludesOnlyTheLayersBelowIt) {
  std::size_t seen = 0;
  for (const std::string& folder : kFolders) {
    SCOPED_TRACE(folder);
    const auto& allowed = kMayInclude.at(folder);
    for (const Include& include : includesOf(folder)) {
      ++seen;
      if (include.folder == folder) continue;
      EXPECT_TRUE(allowed.count(include.folder) == 1)
          << include.file << " includes from " << include.folder << "/";
    }
  }
  // The sources were found at all.
  EXPECT_GT(seen, 50u);
}

TEST(Layering, OnlyTheTopIncludesControlAndNothingIncludesTheDialogue) {
  for (const std::string& folder : kFolders) {
    for (const Include& include : includesOf(folder)) {
      if (include.folder == "control") {
        EXPECT_TRUE(folder == "control" || folder == "dialogue") << include.file;
      }
      if (include.folder == "dialogue") {
        EXPECT_EQ(folder, "dialogue") << include.file;
      }
    }
  }
}

// Lines of the folder's sources that include a system header or call the
// system: only platform/ may.
std::vector<std::string> systemUsesOf(const std::string& folder) {
  static const std::regex kSystemHeader(
      R"(^\s*#\s*include\s*<(unistd|fcntl|termios|signal|poll)\.h>|^\s*#\s*include\s*<sys/)");
  static const std::regex kSystemCall(
      R"((^|[^\w:])::(write|read|pwrite|pread|open|openat|close|ioctl|poll|ppoll|fcntl|flock|)"
      R"(tcgetattr|tcsetattr|tcflow|tcflush|tcdrain|isatty|sigaction|sigprocmask|sigaltstack|)"
      R"(sigpending|kill|raise|execve|fork|_exit|fsync|ftruncate|stat|fstat|lstat|getcwd|)"
      R"(syscall|prctl|dup|dup2|pipe|geteuid)\s*\()");
  std::vector<std::string> found;
  forEachSourceLine(folder, [&](const std::string& file, const std::string& line) {
    if (std::regex_search(line, kSystemHeader) || std::regex_search(line, kSystemCall)) {
      found.push_back(file + ": " + line);
    }
  });
  return found;
}

TEST(Layering, OnlyPlatformIncludesSystemHeadersOrCallsTheSystem) {
  for (const std::string& folder : kFolders) {
    const std::vector<std::string> uses = systemUsesOf(folder);
    if (folder == "platform") {
      // The check finds what it looks for.
      EXPECT_FALSE(uses.empty());
      continue;
    }
    for (const std::string& use : uses) ADD_FAILURE() << use;
  }
}

}  // namespace
