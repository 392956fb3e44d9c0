// The values that cross the object bridge: creation arguments, messages, results.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brevane {

struct Value;

/// The empty tuple: "no value", and the cancel payload of a delay.
struct Empty {
  friend bool operator==(Empty, Empty) { return true; }
};

/// A Pd symbol, whatever characters it holds (selectors, addresses, file names).
struct Name {
  std::string id;
  friend bool operator==(const Name&, const Name&) = default;
};

/// A string the library makes itself (a path, a line); never a symbol from Pd.
struct Text {
  std::string str;
  friend bool operator==(const Text&, const Text&) = default;
};

using List = std::vector<Value>;

/// A head applied to arguments: a Pd message with a selector and arguments (`ctl` 64.0 7.0 1.0),
/// or a message that arrived through a listened name (the name first, then the message).
struct Apply {
  std::string head;
  List args;
  friend bool operator==(const Apply&, const Apply&) = default;
};

/// One value. Creation-argument numbers arrive as integers, numbers inside messages as doubles.
struct Value {
  using Variant = std::variant<Empty, std::int64_t, double, Name, Text, List, Apply>;
  Variant v;

  Value() : v(Empty{}) {}
  Value(Empty e) : v(e) {}
  Value(int i) : v(std::int64_t{i}) {}
  Value(std::int64_t i) : v(i) {}
  Value(double d) : v(d) {}
  Value(Name n) : v(std::move(n)) {}
  Value(Text t) : v(std::move(t)) {}
  Value(List l) : v(std::move(l)) {}
  Value(Apply a) : v(std::move(a)) {}

  friend bool operator==(const Value&, const Value&) = default;
};

// Constructors that read like the messages they make.
inline Value name(std::string id) { return Name{std::move(id)}; }
inline Value text(std::string s) { return Text{std::move(s)}; }
inline Value apply(std::string head, List args) { return Apply{std::move(head), std::move(args)}; }
inline Value list(List items) { return Value(std::move(items)); }

/// A symbol from Pd: always a Name.
Value symbol(std::string_view s);

// Queries. None of them throws; the pointer forms give nullptr on another kind.
inline bool is_empty(const Value& x) { return std::holds_alternative<Empty>(x.v); }
inline bool is_int(const Value& x) { return std::holds_alternative<std::int64_t>(x.v); }
inline bool is_double(const Value& x) { return std::holds_alternative<double>(x.v); }
inline bool is_number(const Value& x) { return is_int(x) || is_double(x); }
inline bool is_name(const Value& x) { return std::holds_alternative<Name>(x.v); }
inline bool is_name(const Value& x, std::string_view id) {
  auto* n = std::get_if<Name>(&x.v);
  return n && n->id == id;
}
inline bool is_text(const Value& x) { return std::holds_alternative<Text>(x.v); }
inline bool is_symbol(const Value& x) { return is_name(x) || is_text(x); }
inline const List* as_list(const Value& x) { return std::get_if<List>(&x.v); }
inline const Apply* as_apply(const Value& x) { return std::get_if<Apply>(&x.v); }
/// The characters of a Name or a Text; nullptr for other kinds.
inline const std::string* symbol_str(const Value& x) {
  if (auto* n = std::get_if<Name>(&x.v)) return &n->id;
  if (auto* t = std::get_if<Text>(&x.v)) return &t->str;
  return nullptr;
}
/// An integer or a double as a double; nullptr-free form: returns false on another kind.
inline bool to_double(const Value& x, double& out) {
  if (auto* d = std::get_if<double>(&x.v)) { out = *d; return true; }
  if (auto* i = std::get_if<std::int64_t>(&x.v)) { out = static_cast<double>(*i); return true; }
  return false;
}

/// A readable rendering for console lines and test failures: 1.5, 3, name, "text", [a, b], ctl(1.0, 2.0), ().
std::string to_string(const Value& x);
/// Writes to_string(x) (also how test failures print values).
std::ostream& operator<<(std::ostream& os, const Value& x);

}  // namespace brevane
