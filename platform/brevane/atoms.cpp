// Converting between Pd atoms and bridge values.
#include <cmath>

#include "bridge.h"

namespace brevane::pd {

namespace {

// Turns Pd atoms into bridge values on the way in and bridge values into a selector plus atoms on
// the way out. Incoming atoms are converted one by one; outgoing values all go through to_message,
// whose result send_value and outlet_value hand to Pd.
Value symbol_value(const t_symbol* s) { return symbol(s ? s->s_name : ""); }

// Appends depth first, so nesting is lost: a list of 1 and the list (2 3) adds the atoms 1 2 3. An
// Apply adds its head as a symbol before its arguments, and an Empty adds nothing.
void add_atoms(const Value& v, std::vector<t_atom>& atoms) {
  t_atom a;
  if (auto* i = std::get_if<std::int64_t>(&v.v)) {
    SETFLOAT(&a, static_cast<t_float>(*i));
    atoms.push_back(a);
  } else if (auto* d = std::get_if<double>(&v.v)) {
    SETFLOAT(&a, static_cast<t_float>(*d));
    atoms.push_back(a);
  } else if (const std::string* s = symbol_str(v)) {
    SETSYMBOL(&a, gensym(s->c_str()));
    atoms.push_back(a);
  } else if (const List* l = as_list(v)) {
    for (const Value& x : *l) add_atoms(x, atoms);
  } else if (const Apply* ap = as_apply(v)) {
    SETSYMBOL(&a, gensym(ap->head.c_str()));
    atoms.push_back(a);
    for (const Value& x : ap->args) add_atoms(x, atoms);
  }
}

}  // namespace

// Unlike message_arg, this keeps whole numbers as integers: 3 becomes the integer 3, while 0.5,
// NaN and infinities stay doubles.
Value creation_arg(const t_atom& a) {
  if (a.a_type == A_FLOAT) {
    const double f = a.a_w.w_float;
    // Whole floats within int64 range are integers; 2^63 itself is not representable.
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 9.2e18) return static_cast<std::int64_t>(f);
    return f;
  }
  return message_arg(a);
}

// Numbers stay doubles even when whole; atom types other than floats and symbols become Empty, so
// they still hold their position in an argument list.
Value message_arg(const t_atom& a) {
  switch (a.a_type) {
    case A_FLOAT:
      return static_cast<double>(a.a_w.w_float);
    case A_SYMBOL:
    case A_DOLLSYM:
      return symbol_value(a.a_w.w_symbol);
    default:
      return Empty{};
  }
}

List message_args(int argc, const t_atom* argv) {
  List out;
  // A negative argc would turn into a huge size here.
  out.reserve(argc > 0 ? argc : 0);
  for (int i = 0; i < argc; ++i) out.push_back(message_arg(argv[i]));
  return out;
}

// Clears atoms first, so a vector can be reused. On false, for a value with no message form, the
// selector is left as it was.
bool to_message(const Value& v, t_symbol*& selector, std::vector<t_atom>& atoms) {
  atoms.clear();
  if (is_number(v)) {
    selector = &s_float;
    add_atoms(v, atoms);
    return true;
  }
  if (const std::string* s = symbol_str(v)) {
    selector = *s == "bang" ? &s_bang : gensym(s->c_str());
    return true;
  }
  if (const List* l = as_list(v)) {
    selector = &s_list;
    for (const Value& x : *l) add_atoms(x, atoms);
    return true;
  }
  if (const Apply* ap = as_apply(v)) {
    selector = gensym(ap->head.c_str());
    for (const Value& x : ap->args) add_atoms(x, atoms);
    return true;
  }
  return false;
}

// A null target or a value without a message form sends nothing.
void send_value(t_pd* target, const Value& v) {
  t_symbol* sel = nullptr;
  std::vector<t_atom> atoms;
  if (!target || !to_message(v, sel, atoms)) return;
  pd_typedmess(target, sel, static_cast<int>(atoms.size()), atoms.data());
}

void outlet_value(t_outlet* out, const Value& v) {
  t_symbol* sel = nullptr;
  std::vector<t_atom> atoms;
  if (!out || !to_message(v, sel, atoms)) return;
  const int n = static_cast<int>(atoms.size());
  if (sel == &s_float)
    outlet_float(out, atoms[0].a_w.w_float);
  else if (sel == &s_bang)
    outlet_bang(out);
  else if (sel == &s_list)
    outlet_list(out, &s_list, n, atoms.data());
  else
    outlet_anything(out, sel, n, atoms.data());
}

}  // namespace brevane::pd
