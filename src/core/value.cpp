/*
 * Makes symbol values and writes values out as text. The stream operator calls to_string, which
 * hands one string to render; its visitor appends to that string and calls render again for list
 * elements and arguments.
 */
#include "bridge/value.h"

#include <cstdio>
#include <ostream>

#include "bridge/brevane.h"

namespace brevane {

// Every Pd symbol, whatever characters it holds: a file argument such as my-song or take.v2
// must get its extension like any other name.
Value symbol(std::string_view s) { return Name{std::string(s)}; }

namespace {
void render(const Value& x, std::string& out) {
  struct Visit {
    std::string& out;
    void operator()(Empty) const { out += "()"; }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(double d) const {
      char buf[32];
      // 17 significant digits let a double be read back unchanged, so 0.1 gives
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out += buf;
      std::string_view b(buf);
      // Keeps a whole double apart from an integer: 3.0 prints as "3" and becomes "3.0". An
      // exponent, or the n in "inf" and "nan", already marks it.
      if (b.find_first_of(".eEn") == std::string_view::npos) out += ".0";
    }
    void operator()(const Name& n) const { out += n.id; }
    void operator()(const Text& t) const { out += '"' + t.str + '"'; }
    void operator()(const List& l) const {
      out += '[';
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out += ", ";
        render(l[i], out);
      }
      out += ']';
    }
    void operator()(const Apply& a) const {
      out += a.head;
      out += '(';
      for (std::size_t i = 0; i < a.args.size(); ++i) {
        if (i) out += ", ";
        render(a.args[i], out);
      }
      out += ')';
    }
  };
  std::visit(Visit{out}, x.v);
}
}  // namespace

std::string to_string(const Value& x) {
  std::string out;
  render(x, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Value& x) { return os << to_string(x); }

Handler inert() { return Handler{}; }

}  // namespace brevane
