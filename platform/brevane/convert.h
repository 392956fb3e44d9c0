// Internal to pd-brevane: the one rule by which every value leaves the bridge as a Pd message,
// to an outlet or to a name, sent at once or queued from a block. Free of Pd's headers, so the
// queue and the fuzz harness walk exactly what Pd gets.
//
// A value becomes a message Pd's typed entry points take as they are:
// - a number: `float x` (beyond the float range an infinity; NaN stays NaN);
// - a symbol s alone: the selector s without arguments, but "bang" is a bang, and Pd's own
//   heads "float", "symbol", "list", "pointer" and the empty symbol are `symbol s` (what
//   `symbol s` into an inlet becomes, so a recorded one replays as itself);
// - a list: `list` with its elements in order, nested lists and applications spliced in flat,
//   empty values left out (an empty list stays an empty list);
// - an application h(args): with no atoms it is the symbol h alone; "list" is the list of its
//   arguments; "float" with one number and "symbol" with one symbol are that float or symbol;
//   any other of Pd's own heads (or the empty one) is a list with h first; else `h args...`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>

#include "bridge/value.h"

namespace brevane::pd {

/// The kinds of message Pd's outlets and receivers take.
enum class Kind : unsigned char { bang, number, symbol, list, anything };

/// A Pd float from a double, defined for every double.
inline float to_pd_float(double d) {
  constexpr double top = std::numeric_limits<float>::max();
  if (d > top) return std::numeric_limits<float>::infinity();
  if (d < -top) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);  // NaN stays NaN
}

/// Whether s reads as the word w once it is a Pd symbol (which ends at a NUL).
inline bool is_word(const std::string& s, const char* w) { return std::strcmp(s.c_str(), w) == 0; }

/// Whether s is a selector Pd gives a meaning of its own (or the empty one).
inline bool reserved_head(const std::string& s) {
  return s.c_str()[0] == '\0' || is_word(s, "bang") || is_word(s, "float") || is_word(s, "symbol") ||
         is_word(s, "list") || is_word(s, "pointer");
}

/// The atoms a value is spliced into: how many, and of what kind the first is.
struct Shape {
  std::size_t atoms = 0;
  bool first_number = false;
  bool first_symbol = false;
};

inline void add_shape(const Value& v, Shape& s) {
  auto note = [&s](bool number) {
    if (s.atoms++ == 0) (number ? s.first_number : s.first_symbol) = true;
  };
  if (is_number(v)) {
    note(true);
  } else if (symbol_str(v)) {
    note(false);
  } else if (const List* l = as_list(v)) {
    for (const Value& x : *l) add_shape(x, s);
  } else if (const Apply* a = as_apply(v)) {
    note(false);
    for (const Value& x : a->args) add_shape(x, s);
  }
}

inline Shape shape_of(const List& items) {
  Shape s;
  for (const Value& x : items) add_shape(x, s);
  return s;
}

// A sink takes begin(kind, selector) once (the selector matters for `anything` only), then
// one number(float) or symbol(text) per atom; texts are NUL-terminated, as gensym wants them.

template <class Sink>
void splice(const Value& v, Sink& out) {
  if (auto* i = std::get_if<std::int64_t>(&v.v)) {
    out.number(to_pd_float(static_cast<double>(*i)));
  } else if (auto* d = std::get_if<double>(&v.v)) {
    out.number(to_pd_float(*d));
  } else if (const std::string* s = symbol_str(v)) {
    out.symbol(s->c_str());
  } else if (const List* l = as_list(v)) {
    for (const Value& x : *l) splice(x, out);
  } else if (const Apply* a = as_apply(v)) {
    out.symbol(a->head.c_str());
    for (const Value& x : a->args) splice(x, out);
  }
}

template <class Sink>
void head_alone(const std::string& s, Sink& out) {
  if (is_word(s, "bang")) {
    out.begin(Kind::bang, "");
  } else if (reserved_head(s)) {
    out.begin(Kind::symbol, "");
    out.symbol(s.c_str());
  } else {
    out.begin(Kind::anything, s.c_str());
  }
}

/// Walks v as the message Pd gets. False, with nothing called, for the empty value.
template <class Sink>
bool convert(const Value& v, Sink& out) {
  if (is_empty(v)) return false;
  if (is_number(v)) {
    out.begin(Kind::number, "");
    splice(v, out);
  } else if (const std::string* s = symbol_str(v)) {
    head_alone(*s, out);
  } else if (const List* l = as_list(v)) {
    out.begin(Kind::list, "");
    for (const Value& x : *l) splice(x, out);
  } else if (const Apply* a = as_apply(v)) {
    const Shape sh = shape_of(a->args);
    if (sh.atoms == 0) {
      head_alone(a->head, out);
    } else if (is_word(a->head, "list")) {
      out.begin(Kind::list, "");
      for (const Value& x : a->args) splice(x, out);
    } else if ((is_word(a->head, "float") && sh.atoms == 1 && sh.first_number) ||
               (is_word(a->head, "symbol") && sh.atoms == 1 && sh.first_symbol)) {
      out.begin(is_word(a->head, "float") ? Kind::number : Kind::symbol, "");
      for (const Value& x : a->args) splice(x, out);
    } else if (reserved_head(a->head)) {
      out.begin(Kind::list, "");
      out.symbol(a->head.c_str());
      for (const Value& x : a->args) splice(x, out);
    } else {
      out.begin(Kind::anything, a->head.c_str());
      for (const Value& x : a->args) splice(x, out);
    }
  } else {
    return false;
  }
  return true;
}

/// A sink that only counts: how many atoms convert() gives.
struct AtomCounter {
  std::size_t atoms = 0;
  void begin(Kind, const char*) {}
  void number(float) { ++atoms; }
  void symbol(const char*) { ++atoms; }
};

}  // namespace brevane::pd
