#include "platform/outcome.hpp"

#include <cerrno>

#include "platform/files.hpp"

namespace platform {
namespace {

// ENOENT covers both a missing file and a missing folder on the way to it;
// the folder part of the path tells them apart.
bool folderIsMissing(const char* path) {
  const Outcome<FileInfo> folder = folderInfo(path);
  // A folder that was removed while it was still someone's current folder
  // can still be looked at, but it has no links left and holds nothing.
  return !folder.ok || folder.value.links == 0;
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
