// Values, messages and small files made from fuzz input, for every harness.
#pragma once

#include "data_provider.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bridge/value.h"

namespace fuzz {

using brevane::List;
using brevane::Value;

/// Aborts with a message: a broken invariant counts as a crash for libFuzzer.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

/// A fresh directory for one process, removed at exit; files of one input go here.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/vexmor-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp");
    std::string d = tmpl;
    static struct Remove {
      std::string d;
      ~Remove() {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
      }
    } remove{d};
    return d;
  }();
  return dir;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Draws values from the input. Every draw works on an exhausted input (it gives zeros).
struct Gen {
  FuzzedDataProvider& in;
  /// Words the harness knows matter (selectors, control symbols, receiver names).
  std::vector<std::string> words;

  explicit Gen(FuzzedDataProvider& p) : in(p) {}

  bool done() const { return in.remaining_bytes() == 0; }
  int pick(int n) { return n <= 1 ? 0 : in.ConsumeIntegralInRange<int>(0, n - 1); }
  bool coin() { return in.ConsumeBool(); }

  double number() {
    switch (pick(12)) {
      case 0: return 0.0;
      case 1: return 1.0;
      case 2: return -1.0;
      case 3: return std::numeric_limits<double>::quiet_NaN();
      case 4: return pick(2) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
      case 5: return in.ConsumeFloatingPoint<double>();
      case 6: return static_cast<double>(in.ConsumeIntegral<std::int64_t>());
      case 7: return pick(2) ? 1e300 : -1e300;
      case 8: return 16383.0;
      case 9: return 123.0;
      default: return static_cast<double>(in.ConsumeIntegralInRange<int>(-200, 20000)) / (pick(2) ? 1.0 : 8.0);
    }
  }
  /// A small non-negative number, mostly whole: times, counts, MIDI bytes.
  double small() {
    if (pick(8) == 0) return number();
    return static_cast<double>(in.ConsumeIntegralInRange<int>(0, 130));
  }

  std::string word() {
    if (!words.empty() && pick(4) != 0) return words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))];
    return in.ConsumeRandomLengthString(24);
  }
  Value symbol() { return brevane::symbol(word()); }

  Value value(int depth = 2) {
    switch (pick(depth > 0 ? 9 : 6)) {
      case 0: return Value();
      case 1: return Value(static_cast<std::int64_t>(pick(2) ? in.ConsumeIntegralInRange<int>(-3, 130)
                                                             : in.ConsumeIntegral<std::int64_t>()));
      case 2:
      case 3: return Value(number());
      case 4: return symbol();
      case 5: return brevane::text(word());
      case 6:
      case 7: {
        List l;
        for (int n = pick(6); n > 0 && !done(); --n) l.push_back(value(depth - 1));
        return brevane::list(std::move(l));
      }
      default: return brevane::apply(word(), args(depth - 1));
    }
  }
  List args(int depth = 1) {
    List l;
    for (int n = pick(5); n > 0 && !done(); --n) l.push_back(pick(3) ? Value(number()) : value(depth));
    return l;
  }

  /// A message as Pd hands it to an inlet: a bare selector, a selector with arguments, a number
  /// or a list; selectors come from `words` mostly.
  Value message() {
    switch (pick(6)) {
      case 0: return symbol();
      case 1: return Value(number());
      case 2: return value(2);
      default: {
        std::string head = word();
        List a;
        int n = pick(5);
        for (int i = 0; i < n && !done(); ++i) a.push_back(pick(4) ? Value(small()) : value(1));
        return brevane::apply(std::move(head), std::move(a));
      }
    }
  }
};

}  // namespace fuzz
