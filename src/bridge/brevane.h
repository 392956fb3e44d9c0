// The object bridge pd-brevane as the library sees it: objects, handlers, results, services.
// Declarations only: the real bridge lives in platform/brevane, a headless one in tests/support.
//
// note: the services table is C++ and crosses the boundary between brevane.pd_linux and
// vexmor.pd_linux; both are built from these headers by one build, and `version` guards a mismatch.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/matrix.h"
#include "bridge/value.h"

namespace brevane {

/// A delayed delivery: after `ms` of logical time `message` (a message or a List of messages)
/// is handed back unchanged to the same handler. At most one is pending per object; a newer
/// one replaces it; an infinite time with the empty tuple cancels it.
struct Delay {
  double ms = 0;
  Value message;
};

inline Delay pd_delay(double ms, Value message) { return Delay{ms, std::move(message)}; }
inline Delay cancel_delay() { return Delay{std::numeric_limits<double>::infinity(), Empty{}}; }
inline bool is_cancel(const Delay& d) {
  return d.ms == std::numeric_limits<double>::infinity() && is_empty(d.message);
}

/// What a handler answers to a message: messages sent out of the outlet in order, and
/// optionally the one delayed delivery to schedule. The default (nothing) allocates nothing.
struct Reply {
  std::vector<Value> messages;
  std::optional<Delay> delay;

  Reply() = default;
  Reply(Value one) { messages.push_back(std::move(one)); }
  Reply(std::vector<Value> many) : messages(std::move(many)) {}
  Reply(Delay d) : delay(std::move(d)) {}
  Reply(std::vector<Value> many, Delay d) : messages(std::move(many)), delay(std::move(d)) {}
  bool empty() const { return messages.empty() && !delay; }
};

/// One object: its message handler and, for a signal object, its block handler. Both close
/// over the object's state.
struct Handler {
  /// Called on Pd's scheduler thread with every message to the object; its own pd_send may
  /// reach the object again before it returns. The object may be deleted by what its reply
  /// reaches; it is freed only after the handler returns.
  std::function<Reply(const Value& message)> on_message;

  /// The block handler, on Pd's audio path: called inside Pd's DSP routine once per block of
  /// `in` (rows = signal inlets, vexmor::blocksize columns, valid for this call only). Returns
  /// the object's own output buffer (rows = signal outlets), valid until the next call, or
  /// nullptr for "nothing" (the bridge then outputs silence).
  ///
  /// Real-time contract. It may:
  /// - compute on memory the object made beforehand, and call faust_compute;
  /// - read pd_time() (the block's logical time);
  /// - call pd_send(): the bridge copies the message into a buffer made with the object and
  ///   sends it after the block from a zero-delay clock, at the block's logical time and in
  ///   the order of the calls. Sends that overflow the buffer are dropped with every later
  ///   send of that block; an error line off the audio path reports it, and the buffer grows
  ///   (up to 1 MiB) for the blocks after.
  /// It must not: allocate or free memory (std::string, std::vector or Value growth included),
  /// lock or wait, print (pd_post, pd_error_s), bind names (pd_receive, pd_unreceive), touch
  /// files or paths (pd_setfile, pd_getdir, pd_path), or throw (a throw silences the object
  /// for good, with one error line off the audio path).
  /// note: sends made here reach their receivers after the handler returned, never inside it.
  std::function<const Matrix*(const Matrix& in)> on_block;
};

/// The inert handler: answers every message and every block with nothing.
Handler inert();
inline bool is_inert(const Handler& h) { return !h.on_message && !h.on_block; }

/// What a creation function returns for a made object. A signal object has signal inlets and
/// outlets; a control object (and every inert one) has neither.
struct Object {
  bool signal = false;
  int inlets = 0;
  int outlets = 0;
  Handler handler;
};

inline Object control_object(Handler h) { return Object{false, 0, 0, std::move(h)}; }
inline Object signal_object(int inlets, int outlets, Handler h) {
  return Object{true, inlets, outlets, std::move(h)};
}

/// A creation function: called with the creation arguments; no result means a failed creation.
using CreateFn = std::function<std::optional<Object>(const List& args)>;

/// A creation function with its arity: the bridge calls it only with exactly `arity` arguments
/// (any other count is a failed creation); `varargs` takes every count as one list.
struct Creator {
  static constexpr int varargs = -1;
  int arity = varargs;
  CreateFn fn;
};

/// The creation function a class's objects come from: the class name with a trailing "~"
/// turned into "_dsp" ("fdsp~" -> "fdsp_dsp"), any other name as it is ("midiseq").
inline std::string creator_name(const std::string& class_name) {
  if (!class_name.empty() && class_name.back() == '~') return class_name.substr(0, class_name.size() - 1) + "_dsp";
  return class_name;
}

/// A module handle: the library's own context in the bridge, holding its creation functions.
using ModuleHandle = void*;

/// The bridge's services. "Current object" is the one being created or handling a message
/// (or a block); the bridge keeps it for the duration of every call into a handler.
struct Services {
  static constexpr int current_version = 1;
  int version = current_version;

  // Module handles and classes (start-up only).
  ModuleHandle (*current_interp)();
  void (*switch_interp)(ModuleHandle);
  ModuleHandle (*new_module)();
  /// Defines creation function `fn_name` ("fdsp_dsp", "midiseq", ...) in a module.
  void (*define)(ModuleHandle, const std::string& fn_name, Creator);
  /// Makes a Pd class; its creation function is creator_name(class_name).
  /// Non-zero on success.
  int (*register_class)(const std::string& class_name, ModuleHandle, const std::string& help_path);
  std::string (*libdir)();

  // Services for the current object.
  std::string (*getdir)();
  std::vector<std::string> (*path)();
  void (*setfile)(const std::string& path);
  void (*receive)(const std::string& name);
  void (*unreceive)(const std::string& name);
  void (*error)(const std::string& text);

  // Process-wide services.
  /// Delivers to everything bound to `receiver` before it returns; called from a block
  /// handler, it queues the message for after the block instead (see Handler::on_block).
  void (*send)(const std::string& receiver, const Value& message);
  void (*post)(const std::string& text);
  double (*time)();
};

/// Finds the loaded bridge: the C symbol `brevane_services` in the process (dlsym), checked for
/// the version. nullptr when no bridge is loaded. Called once, by vexmor_setup.
const Services* find_services();
/// Makes `s` the table every service call below goes through (vexmor_setup; tests).
void use_services(const Services* s);
/// The table in use; nullptr before vexmor_setup found one.
const Services* services();

// The services under the names the library uses. Each does nothing (or gives an empty value)
// when no bridge is in use.
std::string pd_libdir();
std::string pd_getdir();
std::vector<std::string> pd_path();
void pd_setfile(const std::string& path);
void pd_send(const std::string& receiver, const Value& message);
void pd_receive(const std::string& name);
void pd_unreceive(const std::string& name);
void pd_post(const std::string& text);
void pd_error_s(const std::string& text);
double pd_time();

}  // namespace brevane

/// The symbol a bridge exports so the library can find it: a C function returning its table.
extern "C" const brevane::Services* brevane_services();
