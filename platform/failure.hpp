#pragma once
// The classification of a failed call's errno, with what only the file
// system can tell (a missing folder on the way to a missing file).

#include "errors/platform_failure.hpp"

namespace platform {

// The platform layer speaks the vocabulary's failure codes.
using errors::FailureKind;
using errors::PlatformFailure;
namespace device = errors::device;
namespace file_service = errors::file_service;

// The classification of an errno value. `path` is the file the call was
// about, when there was one: a missing file whose folder is missing too is
// "path not found" rather than "file not found".
PlatformFailure classifyErrno(int errnoValue, const char* path = nullptr);

}  // namespace platform
