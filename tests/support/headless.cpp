#include "support/headless.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

extern "C" void vexmor_setup(void);

namespace headless {

namespace {

struct Module {
  std::map<std::string, brevane::Creator> fns;
};

struct Obj {
  // Shared, so that a handler running while its object is deleted stays alive, and so that
  // delivering never copies a handler (and the state it closes over).
  std::shared_ptr<brevane::Object> made = std::make_shared<brevane::Object>();
  std::string patchdir;
  std::vector<Value> outlet;
  std::optional<std::pair<double, Value>> pending;
  std::uint64_t pending_seq = 0;
  std::string setfile;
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
  std::map<std::string, std::pair<Module*, std::string>> classes;

  std::map<ObjectId, Obj> objects;
  ObjectId next_id = 0;
  ObjectId current = no_object;
  std::map<std::string, std::vector<ObjectId>> names;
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

// Runs f with `id` as the current object, restoring the previous one afterwards.
template <class F>
auto as_current(ObjectId id, F&& f) {
  struct Restore {
    ObjectId prev;
    ~Restore() { st().current = prev; }
  } restore{st().current};
  st().current = id;
  return f();
}

brevane::Reply deliver(ObjectId id, const Value& message) {
  Obj* o = find(id);
  if (!o || !o->made->handler.on_message) return {};
  std::shared_ptr<brevane::Object> keep = o->made;  // the object may be deleted while it runs
  brevane::Reply r = as_current(id, [&] { return keep->handler.on_message(message); });
  if ((o = find(id))) {
    for (const Value& m : r.messages) o->outlet.push_back(m);
    if (r.delay) {
      if (brevane::is_cancel(*r.delay)) {
        o->pending.reset();
      } else {
        o->pending = std::make_pair(st().now + r.delay->ms, r.delay->message);
        o->pending_seq = ++st().seq;
      }
    }
  }
  return r;
}

// A message that arrives through a listened name: the name applied to the message.
Value through(const std::string& name, const Value& message) {
  List args;
  if (auto* a = brevane::as_apply(message)) {
    args.push_back(brevane::symbol(a->head));
    args.insert(args.end(), a->args.begin(), a->args.end());
  } else if (auto* l = brevane::as_list(message)) {
    args = *l;
  } else {
    args.push_back(message);
  }
  return brevane::apply(name, std::move(args));
}

void do_send(const std::string& receiver, const Value& message) {
  st().sent.push_back({receiver, message});
  auto it = st().names.find(receiver);
  if (it == st().names.end()) return;
  std::vector<ObjectId> targets = it->second;  // listeners may change while delivering
  Value m = through(receiver, message);
  for (ObjectId id : targets) {
    auto& now_listening = st().names[receiver];
    if (std::find(now_listening.begin(), now_listening.end(), id) == now_listening.end()) continue;
    deliver(id, m);
  }
}

void unlisten_all(ObjectId id) {
  for (auto& [name, ids] : st().names) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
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
    st().classes[cls] = {static_cast<Module*>(h), fn};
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
    if (st().current == no_object) return;
    auto& ids = st().names[name];
    if (std::find(ids.begin(), ids.end(), st().current) == ids.end()) ids.push_back(st().current);
  };
  s.unreceive = [](const std::string& name) {
    auto it = st().names.find(name);
    if (it == st().names.end()) return;
    auto& ids = it->second;
    ids.erase(std::remove(ids.begin(), ids.end(), st().current), ids.end());
  };
  s.error = [](const std::string& t) { st().lines.push_back({true, t}); };
  s.send = [](const std::string& r, const Value& m) { do_send(r, m); };
  s.post = [](const std::string& t) { st().lines.push_back({false, t}); };
  s.time = [] { return st().now; };
  return s;
}();

}  // namespace

void add_line(bool error, std::string text) { st().lines.push_back({error, std::move(text)}); }

void reset() {
  State& s = st();
  // Drop objects first, while the bridge still stands: their handlers release DSP instances
  // and may stop listening as they go.
  std::map<ObjectId, Obj> dying;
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
  if (creator.arity != brevane::Creator::varargs && static_cast<int>(args.size()) != creator.arity)
    return no_object;
  ObjectId id = st().next_id++;
  st().objects[id].patchdir = st().patchdir;
  std::optional<brevane::Object> made = as_current(id, [&] { return creator.fn(args); });
  if (!made) {
    unlisten_all(id);
    st().objects.erase(id);
    return no_object;
  }
  *st().objects[id].made = std::move(*made);
  return id;
}

ObjectId create(const std::string& class_name, List args) {
  auto it = st().classes.find(class_name);
  if (it == st().classes.end()) return no_object;
  auto [module, fn] = it->second;
  auto f = module->fns.find(fn);
  if (f == module->fns.end()) return no_object;
  return create_with(f->second, std::move(args));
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
  st().objects.erase(id);
}

brevane::Reply send_inlet(ObjectId id, const Value& message) { return deliver(id, message); }

const Matrix* run_block(ObjectId id, const Matrix& in) {
  Obj* o = find(id);
  if (!o || !o->made->handler.on_block) return nullptr;
  std::shared_ptr<brevane::Object> keep = o->made;
  return as_current(id, [&] { return keep->handler.on_block(in); });
}

const std::vector<Value>& outlet(ObjectId id) {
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
  auto it = st().names.find(name);
  return it == st().names.end() ? std::vector<ObjectId>{} : it->second;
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
      if (ti < t || (ti == t && o.pending_seq < seq)) {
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
