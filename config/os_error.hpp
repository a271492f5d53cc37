#pragma once
// platformErrorNumber: a platform failure (file-service or device code) to
// the error number that ends the run.

#include "control/error_number.hpp"
#include "platform/failure.hpp"

namespace config {

control::ErrorNumber platformErrorNumber(platform::PlatformFailure failure);

// Raises the error number of `failure`, keeping its errno as the cause.
[[noreturn]] void raisePlatformFailure(platform::PlatformFailure failure);

}  // namespace config
