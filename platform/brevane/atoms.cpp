// Converting between Pd atoms and bridge values.
#include <cmath>

#include "bridge.h"

namespace brevane::pd {

namespace {

// A null symbol pointer reads as the empty symbol.
Value symbol_value(const t_symbol* s) { return symbol(s ? s->s_name : ""); }

}  // namespace

Value creation_arg(const t_atom& a) {
  if (a.a_type == A_FLOAT) {
    const double f = a.a_w.w_float;
    // Whole floats within int64 range are integers; 2^63 itself is not representable.
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 9.2e18) return static_cast<std::int64_t>(f);
    // Fractions, infinities, NaN and huge values stay doubles: 3.0 has become the integer 3 above,
    // while 2.5 and 1e19 arrive here.
    return f;
  }
  return message_arg(a);
}

Value message_arg(const t_atom& a) {
  switch (a.a_type) {
    case A_FLOAT:
      return static_cast<double>(a.a_w.w_float);
    case A_SYMBOL:
    case A_DOLLSYM:
      return symbol_value(a.a_w.w_symbol);
    // Other atom types, such as pointers, still yield a value, so later arguments keep their
    // positions.
    default:
      return Empty{};
  }
}

List message_args(int argc, const t_atom* argv) {
  List out;
  // A negative count would turn into a huge unsigned size here.
  out.reserve(argc > 0 ? argc : 0);
  for (int i = 0; i < argc; ++i) out.push_back(message_arg(argv[i]));
  return out;
}

// Resets everything a previous message left, so one sink can carry several in turn, as flush() in
// objects.cpp does.
void AtomSink::begin(Kind k, const char* sel) {
  kind = k;
  selector = k == Kind::anything ? gensym(sel) : nullptr;
  n = 0;
  more.clear();
}

t_atom* AtomSink::slot() {
  if (n < local_atoms) return &local[n++];
  // The 33rd atom moves the message to the vector: the 32 local ones are copied first, so the
  // atoms stay contiguous. Growth may reallocate, so a slot pointer holds only until the next
  // call.
  if (more.empty()) more.assign(local, local + local_atoms);
  more.emplace_back();
  ++n;
  return &more.back();
}

// Pd's SETFLOAT and SETSYMBOL name their atom twice: take the slot once.
void AtomSink::number(float f) {
  t_atom* a = slot();
  SETFLOAT(a, f);
}
void AtomSink::symbol(const char* s) {
  t_atom* a = slot();
  SETSYMBOL(a, gensym(s));
}

t_atom* AtomSink::atoms() { return more.empty() ? local : more.data(); }

void AtomSink::to_target(t_pd* target) {
  t_atom* a = atoms();
  switch (kind) {
    case Kind::bang: pd_bang(target); break;
    // Reading a[0] needs no check of n, as convert() gives exactly one atom for a number or symbol
    // message.
    case Kind::number: pd_float(target, a[0].a_w.w_float); break;
    case Kind::symbol: pd_symbol(target, a[0].a_w.w_symbol); break;
    case Kind::list: pd_list(target, &s_list, n, a); break;
    case Kind::anything: pd_typedmess(target, selector, n, a); break;
  }
}

void AtomSink::to_outlet(t_outlet* out) {
  t_atom* a = atoms();
  switch (kind) {
    case Kind::bang: outlet_bang(out); break;
    case Kind::number: outlet_float(out, a[0].a_w.w_float); break;
    case Kind::symbol: outlet_symbol(out, a[0].a_w.w_symbol); break;
    case Kind::list: outlet_list(out, &s_list, n, a); break;
    case Kind::anything: outlet_anything(out, selector, n, a); break;
  }
}

void send_value(t_pd* target, const Value& v) {
  // The sink is local, so a send triggered during delivery builds its atoms elsewhere.
  AtomSink m;
  if (target && convert(v, m)) m.to_target(target);
}

void send_to_name(const char* receiver, const Value& v) {
  t_symbol* s = gensym(receiver);
  // With nothing bound to the name, s_thing is null and send_value() drops the message.
  send_value(s->s_thing, v);
}

void outlet_value(t_outlet* out, const Value& v) {
  AtomSink m;
  if (out && convert(v, m)) m.to_outlet(out);
}

}  // namespace brevane::pd
