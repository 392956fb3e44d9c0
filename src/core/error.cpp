/*
 * Prints a non-empty message and returns the inert handler either way.
 */
#include "core/error.h"

namespace vexmor {

brevane::Handler error(const std::string& message) {
  if (!message.empty()) brevane::pd_error_s(message);
  return brevane::inert();
}

}  // namespace vexmor
