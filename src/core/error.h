// Error reporting of creations and reloads.
#pragma once

#include <string>

#include "bridge/brevane.h"

namespace vexmor {

/// A creation or reload error, raised with `throw vexmor::failure{"fdsp~: ..."}` and printed once.
struct failure {
  std::string text;
};

/// Prints `message` as one Pd error line and returns the inert handler.
brevane::Handler error(const std::string& message);

}  // namespace vexmor
