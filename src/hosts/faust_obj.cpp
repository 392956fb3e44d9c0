#include "hosts/faust_obj.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "core/dsp.h"
#include "core/error.h"
#include "hosts/fdsp.h"
#include "hosts/fsynth.h"
#include "hosts/host_tables.h"

namespace vexmor {

namespace {

using brevane::List;
using brevane::Value;

const char* const usage = "faust~: bad arguments (must be: dsp-name [instance-name] [channel])";
const char* const bad_voices = "faust~: bad number of voices (must be integer)";

std::int64_t int_of(const Value& x) { return std::get<std::int64_t>(x.v); }

// A whole number of at least 0, read from the text of a metadata value (blanks around it
// are allowed); nothing for anything else.
std::optional<std::int64_t> whole_number(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\n\v\f\r");
  const std::size_t e = s.find_last_not_of(" \t");
  if (b == std::string_view::npos || e < b) return std::nullopt;
  s = s.substr(b, e + 1 - b);
  if (s.starts_with('+') && !s.substr(1).starts_with('-')) s.remove_prefix(1);
  double x = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  // Any whole number that fits counts; whether the synth host can make that many is its call.
  if (!(x >= 0) || x != std::floor(x) || x >= 0x1p63) return std::nullopt;
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::optional<faust_args> faust_arguments(const List& args) {
  if (args.empty()) return std::nullopt;
  if (args.size() > 4) throw failure{usage};
  const Value& n = args[0];
  Value instance = n;
  std::int64_t chan = 0;
  std::optional<std::int64_t> voices;
  const std::size_t k = args.size();
  if (k >= 2 && is_int(args[1])) {
    // An integer second argument is always the channel, and only a voice count may follow.
    if (k > 3 || (k == 3 && !is_int(args[2]))) throw failure{usage};
    chan = int_of(args[1]);
    if (k == 3) voices = int_of(args[2]);
  } else if (k >= 2 && is_symbol(args[1])) {
    instance = args[1];
    if ((k >= 3 && !is_int(args[2])) || (k == 4 && !is_int(args[3]))) throw failure{usage};
    if (k >= 3) chan = int_of(args[2]);
    if (k == 4) voices = int_of(args[3]);
  } else if (k >= 2) {
    throw failure{usage};
  }
  const std::string* name_s = symbol_str(n);
  const std::string* inst_s = symbol_str(instance);
  if (!name_s || !inst_s) throw failure{"faust~: bad name or instance parameter (must be symbol or string)"};
  if (chan < 0) throw failure{"faust~: bad MIDI channel parameter (must be >= 0)"};
  return faust_args{*name_s, *inst_s, chan, voices};
}

std::int64_t declared_voices(const faust::Metadata& meta) {
  const std::string* value = nullptr;
  for (const auto& [key, v] : meta)
    if (key == "nvoices") value = &v;
  if (!value) return 0;
  std::optional<std::int64_t> n = whole_number(*value);
  if (!n) throw failure{bad_voices};
  return *n;
}

brevane::Object load_plugin(const List& args) {
  return guarded([&]() -> brevane::Object {
    std::optional<faust_args> a = faust_arguments(args);
    if (!a) return brevane::control_object(brevane::inert());
    std::int64_t n = 0;
    if (a->voices) {
      n = *a->voices;
    } else {
      // The probe only reads the metadata; the chosen host loads the module for itself.
      faust_t probe = load_dsp("faust~", a->name, 44100);
      faust::Metadata meta = faust_meta(probe);
      faust_exit(probe);
      n = declared_voices(meta);
    }
    std::optional<brevane::Object> made;
    if (n > 0) {
      made = fsynth_dsp(brevane::text(a->name), brevane::text(a->instance), Value(a->chan), Value(n));
    } else {
      made = fdsp_dsp(brevane::text(a->name), brevane::text(a->instance), Value(a->chan));
    }
    if (!made) return brevane::control_object(brevane::inert());
    return std::move(*made);
  });
}

}  // namespace vexmor

brevane::Creator vexmor::faust_creator() {
  return {brevane::Creator::varargs, [](const brevane::List& args) -> std::optional<brevane::Object> {
            return vexmor::load_plugin(args);
          }};
}
