#include "platform/outcome.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

namespace platform {
namespace {

// ENOENT covers both a missing file and a missing folder on the way to it;
// the folder part of the path tells them apart.
// The folder part is copied into room of its own: the failure may be on
// its way to a report, which takes no heap memory.
bool folderIsMissing(const char* path) {
  const std::string_view whole(path);
  const auto slash = whole.rfind('/');
  std::string_view folder;
  if (slash == std::string_view::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = whole.substr(0, slash);
  }
  std::array<char, PATH_MAX> name{};
  // Longer than a path can be: no such folder.
  if (folder.size() >= name.size()) return true;
  std::copy(folder.begin(), folder.end(), name.begin());
  struct stat info {};
  // A folder that was removed while it was still someone's current folder
  // can still be looked at, but it has no links left and holds nothing.
  return stat(name.data(), &info) != 0 || info.st_nlink == 0;
}

}  // namespace

CallFailure failedCall(int errnoValue, const char* path) {
  CallFailure failure{errnoValue};
  if (errnoValue == ENOENT && path != nullptr) {
    const int saved = errno;
    failure.folderMissing = folderIsMissing(path);
    errno = saved;
  }
  return failure;
}

}  // namespace platform
