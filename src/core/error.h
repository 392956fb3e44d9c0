// Error reporting of creations and reloads.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "bridge/brevane.h"

namespace vexmor {

/// A creation or reload error, raised with `throw vexmor::failure{"fdsp~: ..."}` and printed once.
/// An empty text stands for "fail without a line".
struct failure {
  std::string text;
};

/// Prints `message` as one Pd error line (nothing when it is empty) and returns the inert handler.
brevane::Handler error(const std::string& message);

/// Runs a creation body returning the new object. A vexmor::failure prints its text once (an
/// empty text prints nothing), any other exception prints nothing; both give an inert control
/// object, which answers every message and block with nothing.
template <class F>
brevane::Object guarded(F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const failure& f) {
    return brevane::control_object(error(f.text));
  } catch (...) {
    return brevane::control_object(brevane::inert());
  }
}

/// Runs a reload body. A vexmor::failure prints its text once (nothing when empty), any other
/// exception prints nothing. True when the body finished; the reload answers nothing either way.
template <class F>
bool guarded_reload(F&& body) {
  try {
    std::forward<F>(body)();
    return true;
  } catch (const failure& f) {
    error(f.text);
  } catch (...) {
  }
  return false;
}

}  // namespace vexmor
