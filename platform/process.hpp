#pragma once
// Replacing the process with another program.

#include "platform/outcome.hpp"

namespace platform {

// execve(path, argv, the current environment). Returns only on failure,
// so never ok.
[[nodiscard]] Outcome<Done> replaceProcess(const char* path, char* const* argv);

}  // namespace platform
