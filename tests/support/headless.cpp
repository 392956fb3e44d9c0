#include "support/headless.h"

// The real bridge's one rule for what a value goes out as, and its buffer for the sends of a
// block handler; both are free of Pd's headers.
#include "../../platform/brevane/convert.h"
#include "../../platform/brevane/queue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

extern "C" void vexmor_setup(void);

namespace headless {

namespace {

// What Pd carries: a message of one of the kinds Pd's outlets and receivers take, with atoms
// that are 32-bit floats or symbols. Values become such messages by the real bridge's own rule.
using brevane::pd::Kind;
struct Atom {
  bool number = false;
  float f = 0;
  std::string s;
};
struct PdMessage {
  Kind kind = Kind::bang;
  std::string selector;  // for Kind::anything
  std::vector<Atom> atoms;
};

struct Collect {
  PdMessage& m;
  void begin(Kind k, const char* sel) {
    m.kind = k;
    m.selector = sel;
    m.atoms.clear();
  }
  void number(float f) { m.atoms.push_back({true, f, {}}); }
  void symbol(const char* s) { m.atoms.push_back({false, 0, s}); }
};

/// The message a value goes out as; nothing for the empty value.
std::optional<PdMessage> to_pd(const Value& v) {
  PdMessage m;
  Collect c{m};
  if (!brevane::pd::convert(v, c)) return std::nullopt;
  return m;
}

Value atom_value(const Atom& a) {
  return a.number ? Value(static_cast<double>(a.f)) : brevane::symbol(a.s);
}

List atom_values(const std::vector<Atom>& atoms) {
  List out;
  for (const Atom& a : atoms) out.push_back(atom_value(a));
  return out;
}

// What a control object's handler gets from a message at its inlet.
Value inlet_value(const PdMessage& m) {
  switch (m.kind) {
    case Kind::bang:
      return brevane::name("bang");
    case Kind::number:
      return Value(static_cast<double>(m.atoms[0].f));
    case Kind::symbol:
      return brevane::symbol(m.atoms[0].s);
    case Kind::list:
      return Value(atom_values(m.atoms));
    case Kind::anything:
      break;
  }
  // A selector alone is a symbol; with arguments an application.
  if (m.atoms.empty()) return brevane::symbol(m.selector);
  return brevane::apply(m.selector, atom_values(m.atoms));
}

// What a listener's handler gets from a message on a name: the name applied to the message.
Value receiver_value(const std::string& name, const PdMessage& m) {
  switch (m.kind) {
    case Kind::bang:
      return brevane::apply(name, {brevane::name("bang")});
    case Kind::number:
      return brevane::apply(name, {static_cast<double>(m.atoms[0].f)});
    case Kind::symbol:
      return brevane::apply(name, {brevane::symbol(m.atoms[0].s)});
    case Kind::list:
      return brevane::apply(name, atom_values(m.atoms));
    case Kind::anything:
      break;
  }
  List args{brevane::symbol(m.selector)};
  for (const Atom& a : m.atoms) args.push_back(atom_value(a));
  return brevane::apply(name, std::move(args));
}

struct Module {
  std::map<std::string, brevane::Creator> fns;
};

struct Obj {
  // Shared, so that a handler running while its object is deleted stays alive, and so that
  // delivering never copies a handler (and the state it closes over).
  std::shared_ptr<brevane::Object> made = std::make_shared<brevane::Object>();
  std::string cls = "brevane";  // the Pd class name in console lines
  std::string patchdir;
  std::vector<Value> outlet;
  std::vector<ObjectId> connections;
  std::optional<std::pair<double, Value>> pending;
  std::uint64_t pending_seq = 0;
  std::string setfile;
  bool block_failed = false;
  // A signal object's sends from its block handler wait here until the block returns.
  std::shared_ptr<brevane::pd::SendQueue> queue;
  bool queue_full_reported = false;
};

// One object's binding of a name. As in the real bridge a binding is made once and listening
// is a flag on it, so stopping and starting to listen keeps the object's place; Pd delivers
// to the most recently bound first, so new bindings go to the front.
struct Binding {
  ObjectId owner;
  bool listening;
};

struct ClassEntry {
  Module* module;
  std::string fn;
};

struct State {
  bool present = true;
  std::string patchdir = "/p";
  std::vector<std::string> path;
  std::string libdir;
  std::string fail_class;
  bool fail_module = false;
  std::vector<Registration> registrations;

  std::vector<std::unique_ptr<Module>> modules;
  brevane::ModuleHandle current_module = nullptr;
  std::map<std::string, ClassEntry> classes;

  std::map<ObjectId, Obj> objects;
  ObjectId next_id = 0;
  ObjectId current = no_object;
  ObjectId in_block = no_object;  // the object whose block handler runs
  std::map<std::string, std::vector<Binding>> names;
  std::vector<Sent> sent;
  std::vector<Line> lines;
  double now = 0;
  std::uint64_t seq = 0;
};

State& st() {
  static State s;
  return s;
}

Obj* find(ObjectId id) {
  auto it = st().objects.find(id);
  return it == st().objects.end() ? nullptr : &it->second;
}

void error_line(std::string text) { st().lines.push_back({true, std::move(text)}); }

// Runs f with `id` as the current object, restoring the previous one afterwards.
template <class F>
auto as_current(ObjectId id, F&& f) {
  // Restoring in a destructor also covers a handler that throws, and lets nested deliveries unwind
  // to the right object.
  struct Restore {
    ObjectId prev;
    ~Restore() { st().current = prev; }
  } restore{st().current};
  st().current = id;
  return f();
}

void schedule(Obj& o, const brevane::Delay& d) {
  // A newer delivery replaces the pending one; a time that never comes (NaN, +inf) cancels
  // it whatever the message; a negative time is now.
  o.pending.reset();
  if (std::isnan(d.ms) || d.ms == std::numeric_limits<double>::infinity()) return;
  o.pending = std::make_pair(st().now + (d.ms > 0 ? d.ms : 0), d.message);
  o.pending_seq = ++st().seq;
}

void to_inlet(ObjectId id, const PdMessage& m);

// Calls the handler with one message and carries its reply out. What the handler throws is
// an error line of its class; the reply is then nothing.
brevane::Reply deliver(ObjectId id, const Value& message) {
  Obj* o = find(id);
  if (!o || !o->made->handler.on_message) return {};
  std::shared_ptr<brevane::Object> keep = o->made;  // the object may be deleted while it runs
  const std::string cls = o->cls;
  brevane::Reply r;
  as_current(id, [&] {
    try {
      r = keep->handler.on_message(message);
    } catch (const std::exception& e) {
      error_line(cls + ": " + e.what());
    } catch (...) {
      error_line(cls + ": message failed");
    }
    return 0;
  });
  // What the outlet reaches may delete the object: stop at once when it does.
  for (const Value& m : r.messages) {
    if (!(o = find(id))) break;
    std::optional<PdMessage> pm = to_pd(m);
    if (!pm) continue;
    o->outlet.push_back(inlet_value(*pm));
    std::vector<ObjectId> targets = o->connections;
    for (ObjectId t : targets) to_inlet(t, *pm);
  }
  if (r.delay && (o = find(id))) schedule(*o, *r.delay);
  return r;
}

// A Pd message at an object's inlet: a float into a signal object is its signal; a click or
// "menu-open" opens the object (it shows its file); everything else reaches the handler.
brevane::Reply at_inlet(ObjectId id, const PdMessage& m) {
  Obj* o = find(id);
  if (!o) return {};
  if (m.kind == Kind::anything && (m.selector == "click" || m.selector == "menu-open")) {
    if (!o->setfile.empty()) st().lines.push_back({false, o->cls + ": " + o->setfile});
    return {};
  }
  if (m.kind == Kind::number && o->made->signal) return {};
  return deliver(id, inlet_value(m));
}

void to_inlet(ObjectId id, const PdMessage& m) { at_inlet(id, m); }

void send_pd(const std::string& receiver, const PdMessage& m) {
  st().sent.push_back({receiver, inlet_value(m)});
  auto it = st().names.find(receiver);
  if (it == st().names.end() || it->second.empty()) return;
  const Value v = receiver_value(receiver, m);
  // Bindings made while the name delivers are not reached by this message; one that stops
  // listening before its turn is skipped.
  std::vector<ObjectId> targets;
  for (const Binding& b : it->second) targets.push_back(b.owner);
  for (ObjectId id : targets) {
    auto& now = st().names[receiver];
    auto b = std::find_if(now.begin(), now.end(), [id](const Binding& x) { return x.owner == id; });
    if (b == now.end() || !b->listening) continue;
    deliver(id, v);
  }
}

void do_send(const std::string& receiver, const Value& message) {
  std::optional<PdMessage> m = to_pd(message);
  if (m) send_pd(receiver, *m);  // the empty value sends nothing
}

// A block handler's send is copied into its object's buffer, as the real bridge does.
bool queue_send(const std::string& receiver, const Value& message) {
  if (st().in_block == no_object || st().in_block != st().current) return false;
  Obj* o = find(st().in_block);
  if (o && o->queue) o->queue->push(receiver.c_str(), message);
  return true;
}

// After the block: its sends in order, at the block's time; what they reach may delete the
// object, and the rest is then dropped. Overflow is reported and grows the buffer.
void flush(ObjectId id) {
  Obj* o = find(id);
  if (!o || !o->queue || o->queue->empty()) return;
  std::shared_ptr<brevane::pd::SendQueue> q = o->queue;
  PdMessage m;
  Collect c{m};
  std::size_t pos = 0;
  while (find(id)) {
    const char* receiver = q->next(pos, c);
    if (!receiver) break;
    send_pd(receiver, m);
  }
  if ((o = find(id)) && q->dropped() > 0) {
    const std::size_t dropped = q->dropped();
    const bool grew = q->clear();
    if (grew || !o->queue_full_reported)
      error_line(o->cls + ": " + std::to_string(dropped) + " messages of a DSP block dropped; room for " +
                 std::to_string(q->capacity()) + " bytes now");
    if (!grew) o->queue_full_reported = true;
  } else {
    q->clear();
  }
}

void unlisten_all(ObjectId id) {
  for (auto& [name, bs] : st().names)
    bs.erase(std::remove_if(bs.begin(), bs.end(), [id](const Binding& b) { return b.owner == id; }), bs.end());
}

// A creation argument as Pd hands it over: a number becomes a float, then an integer when it
// is whole (and fits), else a double. Values Pd cannot make (a Text, a list) stay as they are,
// so a test can still reach a creation function's own contract for them.
Value creation_arg(const Value& v) {
  if (brevane::is_number(v)) {
    PdMessage m;
    Collect c{m};
    brevane::pd::splice(v, c);
    const double f = m.atoms[0].f;
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 9.2e18) return static_cast<std::int64_t>(f);
    return f;
  }
  return v;
}

const brevane::Services table = [] {
  brevane::Services s{};
  s.current_interp = [] { return st().current_module; };
  s.switch_interp = [](brevane::ModuleHandle h) { st().current_module = h; };
  s.new_module = []() -> brevane::ModuleHandle {
    if (st().fail_module) return nullptr;
    st().modules.push_back(std::make_unique<Module>());
    return st().modules.back().get();
  };
  s.define = [](brevane::ModuleHandle h, const std::string& fn, brevane::Creator c) {
    if (h) static_cast<Module*>(h)->fns[fn] = std::move(c);
  };
  s.register_class = [](const std::string& cls, brevane::ModuleHandle h, const std::string& help) -> int {
    if (!h || cls.empty() || cls == st().fail_class) return 0;
    std::string fn = brevane::creator_name(cls);
    auto* module = static_cast<Module*>(h);
    if (!module->fns.count(fn)) return 0;
    st().classes[cls] = {module, fn};
    st().registrations.push_back({cls, help});
    return 1;
  };
  s.libdir = [] { return st().libdir; };
  s.getdir = [] {
    Obj* o = find(st().current);
    return o ? o->patchdir : st().patchdir;
  };
  s.path = [] { return st().path; };
  s.setfile = [](const std::string& p) {
    if (Obj* o = find(st().current)) o->setfile = p;
  };
  s.receive = [](const std::string& name) {
    if (st().current == no_object || !find(st().current)) return;
    auto& bs = st().names[name];
    auto b = std::find_if(bs.begin(), bs.end(), [](const Binding& x) { return x.owner == st().current; });
    if (b != bs.end())
      b->listening = true;
    else
      bs.insert(bs.begin(), Binding{st().current, true});
  };
  s.unreceive = [](const std::string& name) {
    auto it = st().names.find(name);
    if (it == st().names.end()) return;
    for (Binding& b : it->second)
      if (b.owner == st().current) b.listening = false;
  };
  s.error = [](const std::string& t) { st().lines.push_back({true, t}); };
  s.send = [](const std::string& r, const Value& m) {
    if (!queue_send(r, m)) do_send(r, m);
  };
  s.post = [](const std::string& t) { st().lines.push_back({false, t}); };
  s.time = [] { return st().now; };
  return s;
}();

ObjectId make_object(const std::string& cls, bool signal_class, const brevane::Creator& creator, List args) {
  if (creator.arity != brevane::Creator::varargs && static_cast<int>(args.size()) != creator.arity) {
    error_line(cls + ": " + std::to_string(creator.arity) + " creation argument" + (creator.arity == 1 ? "" : "s") +
               " expected, " + std::to_string(args.size()) + " given");
    return no_object;
  }
  for (Value& a : args) a = creation_arg(a);
  ObjectId id = st().next_id++;
  st().objects[id].patchdir = st().patchdir;
  st().objects[id].cls = cls;
  std::optional<brevane::Object> made;
  as_current(id, [&] {
    try {
      made = creator.fn(args);
    } catch (const std::exception& e) {
      error_line(cls + ": " + e.what());
    } catch (...) {
      error_line(cls + ": creation failed");
    }
    return 0;
  });
  if (made && made->signal && !signal_class) {
    error_line(cls + ": a control class cannot make a signal object");
    made.reset();
  }
  // The inert handler is a failed creation too, as in Pd (a "couldn't create" box).
  if (made && brevane::is_inert(made->handler)) made.reset();
  if (!made) {
    unlisten_all(id);
    st().objects.erase(id);
    return no_object;
  }
  Obj& o = st().objects[id];
  *o.made = std::move(*made);
  if (o.made->signal) o.queue = std::make_shared<brevane::pd::SendQueue>(brevane::pd::SendQueue::initial_bytes);
  return id;
}

}  // namespace

void add_line(bool error, std::string text) { st().lines.push_back({error, std::move(text)}); }

void reset() {
  State& s = st();
  // Drop objects first, while the bridge still stands: their handlers release DSP instances
  // and may stop listening as they go.
  std::map<ObjectId, Obj> dying;
  // The objects die in a local map, so a destructor that calls back into the bridge meets an empty
  // object table, not one that is half cleared.
  dying.swap(s.objects);
  dying.clear();
  s = State{};
  s.modules.push_back(std::make_unique<Module>());
  s.current_module = s.modules.back().get();
  brevane::use_services(&table);
  set_pd_samplerate(44100.0f);
  set_pd_blocksize(64);
}

void set_present(bool present) { st().present = present; }
void set_patchdir(const std::string& dir) { st().patchdir = dir; }
void set_path(std::vector<std::string> path) { st().path = std::move(path); }
void set_libdir(const std::string& dir) { st().libdir = dir; }
void set_fail_class(const std::string& c) { st().fail_class = c; }
void set_fail_module(bool fail) { st().fail_module = fail; }
const std::vector<Registration>& registrations() { return st().registrations; }
brevane::ModuleHandle current_module() { return st().current_module; }

ObjectId create_with(const brevane::Creator& creator, List args) {
  if (!creator.fn) return no_object;
  return make_object("brevane", true, creator, std::move(args));
}

ObjectId create(const std::string& class_name, List args) {
  auto it = st().classes.find(class_name);
  if (it == st().classes.end()) return no_object;
  const ClassEntry c = it->second;
  auto f = c.module->fns.find(c.fn);
  if (f == c.module->fns.end() || !f->second.fn) {
    error_line(class_name + ": no creation function " + c.fn);
    return no_object;
  }
  return make_object(class_name, class_name.back() == '~', f->second, std::move(args));
}

void load_library() { vexmor_setup(); }

bool exists(ObjectId id) { return find(id) != nullptr; }

const brevane::Object& object(ObjectId id) {
  Obj* o = find(id);
  if (!o) throw std::out_of_range("headless: no such object");
  return *o->made;
}

void destroy(ObjectId id) {
  unlisten_all(id);
  for (auto& [other, o] : st().objects)
    o.connections.erase(std::remove(o.connections.begin(), o.connections.end(), id), o.connections.end());
  st().objects.erase(id);
}

void connect(ObjectId from, ObjectId to) {
  if (Obj* o = find(from))
    if (find(to)) o->connections.push_back(to);
}

brevane::Reply send_inlet(ObjectId id, const Value& message) {
  std::optional<PdMessage> m = to_pd(message);
  if (!m) return {};
  return at_inlet(id, *m);
}

const Matrix* run_block(ObjectId id, const Matrix& in) {
  Obj* o = find(id);
  if (!o || !o->made->handler.on_block || o->block_failed) return nullptr;
  std::shared_ptr<brevane::Object> keep = o->made;
  const Matrix* out = nullptr;
  bool failed = false;
  const ObjectId outer = st().in_block;
  st().in_block = id;
  as_current(id, [&] {
    try {
      out = keep->handler.on_block(in);
    } catch (...) {
      failed = true;
    }
    return 0;
  });
  st().in_block = outer;
  flush(id);
  if (failed) {
    // As in Pd: silence from then on, and one error line.
    if ((o = find(id))) {
      o->block_failed = true;
      error_line(o->cls + ": DSP block failed; output is silent");
    }
    return nullptr;
  }
  return out;
}

const std::vector<Value>& outlet(ObjectId id) {
  // Gives an unknown id something lasting to refer to, as the function returns a reference.
  static const std::vector<Value> none;
  Obj* o = find(id);
  return o ? o->outlet : none;
}

std::vector<Value> take_outlet(ObjectId id) {
  Obj* o = find(id);
  if (!o) return {};
  return std::exchange(o->outlet, {});
}

void send(const std::string& receiver, const Value& message) {
  as_current(no_object, [&] {
    do_send(receiver, message);
    return 0;
  });
}

const std::vector<Sent>& sent() { return st().sent; }
std::vector<Sent> take_sent() { return std::exchange(st().sent, {}); }

std::vector<Value> sent_to(const std::string& receiver) {
  std::vector<Value> out;
  for (const Sent& s : st().sent)
    if (s.receiver == receiver) out.push_back(s.message);
  return out;
}

std::vector<ObjectId> listeners(const std::string& name) {
  std::vector<ObjectId> out;
  auto it = st().names.find(name);
  if (it == st().names.end()) return out;
  for (const Binding& b : it->second)
    if (b.listening) out.push_back(b.owner);
  return out;
}

double now() { return st().now; }

void advance(double ms) {
  const double end = st().now + ms;
  for (;;) {
    ObjectId due = no_object;
    double t = std::numeric_limits<double>::infinity();
    std::uint64_t seq = 0;
    for (auto& [id, o] : st().objects) {
      if (!o.pending) continue;
      double ti = o.pending->first;
      if (ti > end) continue;
      if (due == no_object || ti < t || (ti == t && o.pending_seq < seq)) {
        due = id;
        t = ti;
        seq = o.pending_seq;
      }
    }
    if (due == no_object) break;
    Obj* o = find(due);
    Value m = std::move(o->pending->second);
    o->pending.reset();
    if (t > st().now) st().now = t;
    deliver(due, m);
  }
  st().now = end;
}

std::optional<std::pair<double, Value>> pending(ObjectId id) {
  Obj* o = find(id);
  if (!o) return std::nullopt;
  return o->pending;
}

const std::vector<Line>& lines() { return st().lines; }
std::vector<Line> take_lines() { return std::exchange(st().lines, {}); }

std::vector<std::string> line_texts() {
  std::vector<std::string> out;
  for (const Line& l : st().lines) out.push_back((l.error ? "E: " : "") + l.text);
  return out;
}

std::string setfile_of(ObjectId id) {
  Obj* o = find(id);
  return o ? o->setfile : std::string();
}

std::string dump_lines() {
  std::string out;
  for (const std::string& l : line_texts()) out += l + "\n";
  return out;
}

bool bridge_present() { return st().present; }
const brevane::Services* bridge_table() { return &table; }

}  // namespace headless

extern "C" const brevane::Services* brevane_services() {
  return headless::bridge_present() ? headless::bridge_table() : nullptr;
}
