// The real bridge's outgoing conversions (platform/brevane/atoms.cpp, queue.h) on random
// values of every kind and nesting, with Pd's message calls stood in for: every value that
// is not empty makes exactly one well-formed Pd message, the same to an outlet and to a name;
// a queued send reads back as that same message; a full queue keeps the first sends in order.
#include "support/data_provider.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "queue.h"

using brevane::List;
using brevane::Value;
namespace bp = brevane::pd;

// Pd's symbols and the calls the conversions make, recorded.
t_symbol s_pointer = {const_cast<char*>("pointer"), nullptr, nullptr};
t_symbol s_float = {const_cast<char*>("float"), nullptr, nullptr};
t_symbol s_symbol = {const_cast<char*>("symbol"), nullptr, nullptr};
t_symbol s_bang = {const_cast<char*>("bang"), nullptr, nullptr};
t_symbol s_list = {const_cast<char*>("list"), nullptr, nullptr};
t_symbol s_anything = {const_cast<char*>("anything"), nullptr, nullptr};
t_symbol s_signal = {const_cast<char*>("signal"), nullptr, nullptr};
t_symbol s_ = {const_cast<char*>(""), nullptr, nullptr};

namespace {

// Symbols are compared by address here as in Pd, so one name must map to one t_symbol for the
// whole run. The constructor enters the predefined symbols first; otherwise a later
// gensym("float") would make a second symbol that is not &s_float, and the checks for Pd's own
// selectors would miss it.
struct Symbols {
  std::map<std::string, t_symbol*> table;
  // Both vectors hold pointers so that growth moves neither the text nor the symbols. A short
  // std::string can keep its characters inside itself, so moving it would leave s_name dangling.
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<t_symbol>> made;
  Symbols() {
    for (t_symbol* s : {&s_pointer, &s_float, &s_symbol, &s_bang, &s_list, &s_anything, &s_signal, &s_}) table[s->s_name] = s;
  }
};
// Kept across fuzz inputs: the table only grows, and a symbol pointer stays valid until the
// process ends.
Symbols& symbols() {
  static Symbols s;
  return s;
}

// One Pd message as a receiver gets it.
struct Atom {
  // Tells which of the other two fields counts: f when true, s when false.
  bool number;
  float f;
  const t_symbol* s;
  bool operator==(const Atom& o) const {
    if (number != o.number) return false;
    if (!number) return s == o.s;
    // Comparing bits keeps 0.0 and -0.0 apart, which == would not, while any two NaNs count as
    // equal whatever their payload.
    return std::memcmp(&f, &o.f, sizeof f) == 0 || (std::isnan(f) && std::isnan(o.f));
  }
};
struct Message {
  // Recorder::begin casts a bp::Kind straight to this enum, so the enumerators must keep the same
  // numeric values as their counterparts there.
  enum Entry { bang, number, symbol, list, anything } entry;
  // Set only for anything; the other entries imply their selector and leave this null on both the
  // direct and the queued side.
  const t_symbol* selector = nullptr;
  std::vector<Atom> atoms;
  bool operator==(const Message& o) const { return entry == o.entry && selector == o.selector && atoms == o.atoms; }
};
std::vector<Message> calls;

// Aborts so that the fuzzer sees a broken invariant as a crash and keeps the input. It does not
// return, and callers rely on that when they index or dereference right after a check.
void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant: %s\n", what);
  std::abort();
}

// Copies the atoms during the call, so that nothing recorded depends on the caller's vector
// afterwards. A null vector is accepted only with a count of zero.
std::vector<Atom> record(int argc, const t_atom* argv) {
  if (argc < 0 || (argc > 0 && !argv)) fail("atom count or vector");
  std::vector<Atom> out;
  for (int k = 0; k < argc; ++k) {
    if (argv[k].a_type == A_FLOAT)
      out.push_back({true, argv[k].a_w.w_float, nullptr});
    else if (argv[k].a_type == A_SYMBOL && argv[k].a_w.w_symbol)
      out.push_back({false, 0, argv[k].a_w.w_symbol});
    else
      fail("an atom that is neither a float nor a symbol");
  }
  return out;
}

t_pd* const target = reinterpret_cast<t_pd*>(&s_anything);
t_outlet* const outlet = reinterpret_cast<t_outlet*>(&s_signal);

}  // namespace

extern "C" {
t_symbol* gensym(const char* s) {
  Symbols& t = symbols();
  auto it = t.table.find(s);
  if (it != t.table.end()) return it->second;
  // The text is copied because s may not outlive the call, and it is stored before the symbol that
  // points into it.
  t.names.push_back(std::make_unique<std::string>(s));
  t.made.push_back(std::make_unique<t_symbol>(t_symbol{t.names.back()->data(), nullptr, nullptr}));
  return t.table[s] = t.made.back().get();
}
void pd_bang(t_pd* x) {
  if (x != target) fail("bang to another object");
  calls.push_back({Message::bang, nullptr, {}});
}
void pd_float(t_pd* x, t_float f) {
  if (x != target) fail("float to another object");
  calls.push_back({Message::number, nullptr, {{true, f, nullptr}}});
}
void pd_symbol(t_pd* x, t_symbol* s) {
  if (x != target || !s) fail("symbol message without a symbol");
  calls.push_back({Message::symbol, nullptr, {{false, 0, s}}});
}
void pd_list(t_pd* x, t_symbol* s, int argc, t_atom* argv) {
  // The selector must be the &s_list object itself; another symbol that merely reads "list" fails.
  if (x != target || s != &s_list) fail("list message with another selector");
  calls.push_back({Message::list, nullptr, record(argc, argv)});
}
void pd_typedmess(t_pd* x, t_symbol* s, int argc, t_atom* argv) {
  if (x != target || !s) fail("typed message without a selector");
  // Pd gives these selectors meanings of their own: a message under them must have come
  // through the typed entry points above, with arguments that fit.
  for (const t_symbol* r : {&s_float, &s_symbol, &s_list, &s_bang, &s_pointer, &s_})
    if (s == r) fail("a selector of Pd's own sent as an arbitrary message");
  calls.push_back({Message::anything, s, record(argc, argv)});
}
void outlet_bang(t_outlet* o) {
  if (o != outlet) fail("bang out of another outlet");
  calls.push_back({Message::bang, nullptr, {}});
}
void outlet_float(t_outlet* o, t_float f) {
  if (o != outlet) fail("float out of another outlet");
  calls.push_back({Message::number, nullptr, {{true, f, nullptr}}});
}
void outlet_symbol(t_outlet* o, t_symbol* s) {
  if (o != outlet || !s) fail("symbol out without a symbol");
  calls.push_back({Message::symbol, nullptr, {{false, 0, s}}});
}
void outlet_list(t_outlet* o, t_symbol* s, int argc, t_atom* argv) {
  if (o != outlet || s != &s_list) fail("list out with another selector");
  calls.push_back({Message::list, nullptr, record(argc, argv)});
}
void outlet_anything(t_outlet* o, t_symbol* s, int argc, t_atom* argv) {
  if (o != outlet || !s) fail("anything out without a selector");
  for (const t_symbol* r : {&s_float, &s_symbol, &s_list, &s_bang, &s_pointer, &s_})
    if (s == r) fail("a selector of Pd's own sent out as an arbitrary message");
  calls.push_back({Message::anything, s, record(argc, argv)});
}
}

namespace {

// Pd's own selectors, the empty name, and names with spaces, slashes or digits: random strings
// would seldom hit the reserved ones that need separate handling.
const char* const heads[] = {"bang", "float", "symbol", "list", "pointer", "", "foo", "set", "/a/b", "a b", "x:y/z", "1"};

std::string text_of(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return heads[in.ConsumeIntegralInRange<std::size_t>(0, std::size(heads) - 1)];
  return in.ConsumeRandomLengthString(40);
}

// Two limits keep values finite: depth bounds the nesting, and budget, shared by reference across
// the whole tree, bounds the recursive calls. With a budget of 200, the 200th call returns a plain
// number. At depth 0 the range stops at 4, which leaves only the cases without children.
Value value_of(FuzzedDataProvider& in, int depth, int& budget) {
  if (--budget <= 0 || in.remaining_bytes() == 0) return Value(in.ConsumeFloatingPoint<double>());
  switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 7 : 4)) {
    case 0: return Value();
    case 1: return Value(in.ConsumeIntegral<std::int64_t>());
    case 2: {
      // Doubles that are awkward to narrow to a float atom: 1e300 lies beyond the float range, and
      // the smallest denormal double is too small for a float.
      static const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3.4028235677973366e38,
                                       std::numeric_limits<double>::denorm_min(), -0.0};
      if (in.ConsumeBool()) return Value(special[in.ConsumeIntegralInRange<std::size_t>(0, std::size(special) - 1)]);
      return Value(in.ConsumeFloatingPoint<double>());
    }
    case 3: return brevane::name(text_of(in));
    case 4: return brevane::text(text_of(in));
    case 5:
    // Two case numbers share this body, so nested lists are drawn more often than a single case
    // would give. n may be 0, which yields a list or an application without items.
    case 6: {
      List items;
      const int n = in.ConsumeIntegralInRange<int>(0, 6);
      for (int k = 0; k < n; ++k) items.push_back(value_of(in, depth - 1, budget));
      if (in.ConsumeBool()) return brevane::list(std::move(items));
      return brevane::apply(text_of(in), std::move(items));
    }
    default: {
      // A long flat list: messages longer than the bridge's atoms on the stack.
      List items;
      const int n = in.ConsumeIntegralInRange<int>(0, 80);
      // Every third item is a name: n = 7 gives names at 0, 3 and 6 and numbers between. These
      // items do not draw on budget, so they come on top of its limit.
      for (int k = 0; k < n; ++k) items.push_back(k % 3 ? Value(double(k)) : brevane::name(text_of(in)));
      return brevane::apply(text_of(in), std::move(items));
    }
  }
}

// Records what the bridge's message sink holds, the way the receivers above see it.
struct Recorder {
  Message m;
  void begin(bp::Kind k, const char* sel) {
    m = Message{static_cast<Message::Entry>(k), k == bp::Kind::anything ? gensym(sel) : nullptr, {}};
  }
  void number(float f) { m.atoms.push_back({true, f, nullptr}); }
  void symbol(const char* s) { m.atoms.push_back({false, 0, gensym(s)}); }
};

// Lists and arbitrary messages may have any number of atoms, so only the other three entries are
// checked.
void check_shape(const Message& m) {
  switch (m.entry) {
    case Message::bang:
      if (!m.atoms.empty()) fail("bang with atoms");
      break;
    case Message::number:
      if (m.atoms.size() != 1 || !m.atoms[0].number) fail("float message without exactly one float");
      break;
    case Message::symbol:
      if (m.atoms.size() != 1 || m.atoms[0].number) fail("symbol message without exactly one symbol");
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Starts at 0 and stays small, so that refused sends are exercised as well as accepted ones.
  const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
  bp::SendQueue queue(capacity);
  std::vector<std::pair<std::string, Message>> accepted;
  bool refused = false;
  int sends = 0;
  while (in.remaining_bytes() > 0 && sends++ < 16) {
    int budget = 200;
    const Value v = value_of(in, 5, budget);
    const bool empty = brevane::is_empty(v);

    calls.clear();
    bp::outlet_value(outlet, v);
    if (calls.size() != (empty ? 0u : 1u)) fail("not exactly one message out of the outlet");
    // Kept as the reference for this value: the send to a name, the atom count and the queued
    // record are all compared with it. out[0] exists only when the value is not empty.
    const std::vector<Message> out = calls;

    calls.clear();
    bp::send_value(target, v);
    if (calls != out) fail("a name gets another message than an outlet");
    if (!empty) check_shape(out[0]);

    bp::AtomCounter count;
    // convert() has to return true exactly when the value is not empty, so equality of the two
    // flags is the failure.
    if (bp::convert(v, count) == empty) fail("convert() and the empty value disagree");
    if (!empty && count.atoms != out[0].atoms.size()) fail("atom count differs from the atoms sent");

    // Queued: what fits reads back as the same message, and after the first refusal nothing fits.
    const std::string receiver = text_of(in);
    const bool fits = queue.push(receiver.c_str(), v);
    // An empty value may still be taken after a refusal, since it is not expected to leave a
    // record; for the same reason it is not added to accepted.
    if (refused && fits && !empty) fail("a send was taken after one was dropped");
    if (!fits) refused = true;
    if (fits && !empty) accepted.push_back({receiver, out[0]});
  }
  Recorder r;
  std::size_t pos = 0, k = 0;
  // next() moves pos past one record and replays it into r, returning null at the end. k counts
  // the records in step with accepted and is checked before it is used as an index.
  while (const char* receiver = queue.next(pos, r)) {
    if (k >= accepted.size()) fail("more records than sends taken");
    // Compared as C strings because push() was given c_str(): a receiver containing a zero byte
    // counts only up to it.
    if (std::strcmp(accepted[k].first.c_str(), receiver) != 0) fail("a record's receiver differs");
    if (!(r.m == accepted[k].second)) fail("a record reads back as another message");
    ++k;
  }
  if (k != accepted.size()) fail("fewer records than sends taken");
  if (pos != queue.used()) fail("records do not end where the queue does");
  // Capacity and drop state are read before clear(), which may enlarge the queue and must reset
  // the drop count.
  const std::size_t before = queue.capacity();
  const bool dropped = queue.dropped() > 0;
  const bool grew = queue.clear();
  // Growth is allowed after a drop but not demanded. When clear() reports it, the capacity must
  // really have risen and must not exceed max_bytes.
  if (grew && (!dropped || queue.capacity() <= before || queue.capacity() > bp::SendQueue::max_bytes))
    fail("the queue grew without a drop, or beyond its bound");
  if (queue.used() != 0 || queue.dropped() != 0) fail("a cleared queue is not empty");
  return 0;
}
