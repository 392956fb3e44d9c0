// A deterministic, in-process object bridge for tests: classes, objects, names with any
// number of listeners and synchronous re-entrant delivery, one pending delayed delivery per
// object on a logical clock the test advances, DSP blocks, and every console line in order.
//
// It carries messages as Pd and pd-brevane do (tests/support/contract.h holds the cases both
// bridges must agree on): every number crossing Pd (sent to a name, out of an outlet, into an
// inlet, a creation argument) becomes a 32-bit float; lists are flat; the empty value sends
// nothing; a name delivers to its most recently bound listener first; a handler that throws
// gives an error line of its class. Delayed deliveries come back unchanged.
// note: DSP blocks pass as the test's doubles; Pd's samples are floats.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/brevane.h"

namespace headless {

using brevane::List;
using brevane::Matrix;
using brevane::Value;

/// One console line: an error line (pd_error_s, Pd's error) or a post.
struct Line {
  bool error = false;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

/// One pd_send, as Pd carried it: the message as an object's inlet would get it.
struct Sent {
  std::string receiver;
  Value message;
};

using ObjectId = int;
inline constexpr ObjectId no_object = -1;

/// Forgets every object, class, name, line and delivery; clock back to 0; settings of the
/// bridge (patch dir "/p", empty search path, libdir "") back to their defaults; the bridge is
/// present and in use (brevane::use_services). Call first in every test.
void reset();

// Settings of the bridge.
void set_present(bool present);               ///< false: brevane_services() gives nullptr
void set_patchdir(const std::string& dir);    ///< pd_getdir of objects created from now on
void set_path(std::vector<std::string> path);
void set_libdir(const std::string& dir);
void set_fail_class(const std::string& class_name);  ///< register_class of it gives 0
void set_fail_module(bool fail);              ///< new_module gives no handle

/// One successful register_class, as the bridge saw it.
struct Registration {
  std::string class_name;
  std::string help_path;
  friend bool operator==(const Registration&, const Registration&) = default;
};
/// The classes registered so far, in registration order.
const std::vector<Registration>& registrations();
/// The bridge's current module handle (reset makes one that stands for the bridge's own).
brevane::ModuleHandle current_module();

// Pd stand-ins for the entry point (tests/support/pd_standin.cpp).
void set_pd_samplerate(float sr);
void set_pd_blocksize(int n);

/// Runs vexmor_setup as Pd would when it loads the library.
void load_library();

/// Creates an object of a registered class (as Pd would from a patch box, so numbers pass
/// through float and whole ones arrive as integers; a Text, which Pd never makes, stays one).
/// no_object when the creation gave no result or the inert handler (Pd's "couldn't create").
ObjectId create(const std::string& class_name, List args);
/// Creates an object straight from a creation function (no registration needed; its class
/// in console lines is "brevane").
ObjectId create_with(const brevane::Creator& creator, List args);
/// Whether an object exists and what it was made as.
bool exists(ObjectId id);
const brevane::Object& object(ObjectId id);
void destroy(ObjectId id);
/// Connects an object's outlet to another's inlet: what goes out then also reaches it.
void connect(ObjectId from, ObjectId to);

/// Sends a message to an object's inlet, as Pd carries it (a float into a signal object is its
/// signal and reaches no handler); returns the handler's reply (nothing when it did not run).
/// The reply's messages also go out of the object's outlet and its delay is scheduled, as in Pd.
brevane::Reply send_inlet(ObjectId id, const Value& message);
/// Runs one DSP block; nullptr when the object answered nothing. A block handler that throws
/// leaves the object silent from then on, with one error line. What the block handler sends
/// waits in the object's buffer and goes out in order once it returns (overflow as in Pd).
const Matrix* run_block(ObjectId id, const Matrix& in);

/// What the object sent out of its outlet so far, in order, as the inlet of an object
/// connected there gets it; take_outlet also clears it.
const std::vector<Value>& outlet(ObjectId id);
std::vector<Value> take_outlet(ObjectId id);

/// pd_send from the test itself (as a [send] or a message box would).
void send(const std::string& receiver, const Value& message);
/// Every pd_send so far (from objects and from the test), in order; take_sent also clears it.
/// The empty value sends nothing and is not listed.
const std::vector<Sent>& sent();
std::vector<Sent> take_sent();
/// The messages sent to one receiver, in order.
std::vector<Value> sent_to(const std::string& receiver);
/// The objects listening on a name, in delivery order (the most recently bound first).
std::vector<ObjectId> listeners(const std::string& name);

/// Logical time in ms; advance runs every due delivery in time order, moving the clock to
/// each delivery's time, and ends at now + ms.
double now();
void advance(double ms);
/// The pending delivery of an object, if any: (due time, message).
std::optional<std::pair<double, Value>> pending(ObjectId id);

/// Console lines so far, in order; take_lines also clears them.
const std::vector<Line>& lines();
std::vector<Line> take_lines();
/// The text of every line, for quick comparisons ("E: " prefixes error lines).
std::vector<std::string> line_texts();

/// The file tied to an object by pd_setfile ("" when none).
std::string setfile_of(ObjectId id);

/// A console-line printer for failures: every line so far, one per row.
std::string dump_lines();

}  // namespace headless
