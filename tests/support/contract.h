// The bridge contract: one table of cases that the headless bridge (tests/support/contract_test.cpp)
// and pd-brevane in real Pd (the probe library's probe_contract, case tests/pd/contract_bridge.pd)
// both run. Each row is an operation on the bridge and what the receiving handler gets, in order,
// with the console lines the bridge prints ("E: " before an error line; only the headless run
// reads them, the real-Pd case has them in its expected console).
//
// The objects here use nothing but the bridge's services, so the same code runs on both bridges.
// Class "probe_contract", role by the first creation argument:
//   emitter [NAME]     listens on NAME ("ct-emit"); `emit K` answers row K's input out of its
//                      outlet
//   sink               logs every message at its inlet ("out"); `throw`, `throw_other` throw
// Class "probe_contract~" (create_signal): a signal object of one inlet, no block handler, that
// logs every message its handler gets ("out"); an emitter on "ct-emit~" feeds it.
//   listener TAG NAME [twice|throw]
//                      listens on NAME; logs TAG for `ping` (then throws if so made);
//                      `relisten TAG` there stops and starts listening while NAME delivers;
//                      `unlisten` or `listen` on NAME/TAG changes its listening on NAME;
//                      TAG "in" logs every message it gets
//   args ...           logs its creation arguments ("args"); an argument `throw` throws
//   delay K            row K's delays: `arm J` answers its J-th delay; logs each delivery
//                      with its time since creation ("dK")
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/brevane.h"

namespace contract {

using brevane::apply;
using brevane::Empty;
using brevane::List;
using brevane::list;
using brevane::name;
using brevane::symbol;
using brevane::text;
using brevane::Value;

enum class Kind {
  send,    // pd_send("ct-in", input): what the listener on "ct-in" gets
  outlet,  // a handler answers input: what the object connected to its outlet gets
  signal,  // the same into a signal object: what its handler gets
  create,  // an object made with the creation argument input: what its creation function gets
           // (a Text is no row: Pd never makes one, and the headless bridge passes it on)
  order,   // input is a script on one name (see run): the tags the listeners log, in order
  delay,   // input is a list of delays [ms, message], answered one after another at once:
           // the deliveries as [ms since then, message]
};

struct Row {
  std::string id;
  Kind kind;
  Value input;
  std::vector<Value> expect;
  std::vector<std::string> lines = {};
  /// Non-empty while the real bridge gets the row wrong: the real-Pd run skips it and says why.
  std::string skip = {};
};

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline const double nan = std::numeric_limits<double>::quiet_NaN();
/// A number as Pd carries it.
inline double f32(double x) { return static_cast<double>(static_cast<float>(x)); }

inline std::vector<Row> build_rows() {
  auto in = [](List args) { return brevane::apply("ct-in", std::move(args)); };
  // An integer goes to float through a double, as the bridge converts it: this one rounds
  // twice, to 2^60 (straight to float it would be 2^60 + 2^37).
  const std::int64_t huge = (std::int64_t{1} << 60) + (std::int64_t{1} << 36) + 1;
  const double huge_f = f32(static_cast<double>(huge));
  const Value mixed = list({1, name("x"), text("y z")});
  // Longer than any atom buffer a bridge keeps at hand.
  List long_in, long_out;
  for (int k = 0; k < 300; ++k) {
    long_in.push_back(k % 3 ? Value(k) : name("s" + std::to_string(k)));
    long_out.push_back(k % 3 ? Value(double(k)) : name("s" + std::to_string(k)));
  }
  const Value nested = list({1, list({2, list({3})}), 4});
  const Value nested_apply = brevane::apply("set", {3, list({4, 5}), brevane::apply("x", {6}), Empty{}});
  const std::string thrown = "E: probe_contract: failure on request";
  auto make = [](std::string tag, std::string mode = "") {
    List a{name(tag)};
    if (!mode.empty()) a.push_back(name(mode));
    return brevane::apply("make", std::move(a));
  };
  auto to = [](std::string what, std::string tag) { return list({name(what), name(tag)}); };
  auto tell = [](std::string tag, std::string what) { return brevane::apply("tell", {name(tag), name(what)}); };
  auto arm = [](double ms, Value m) { return list({ms, std::move(m)}); };
  auto at = [](double ms, Value m) { return list({ms, std::move(m)}); };

  return {
      // Outgoing, to a name.
      {"send_empty", Kind::send, Empty{}, {}},
      {"send_int", Kind::send, 3, {in({3.0})}},
      {"send_int_big", Kind::send, 16777217, {in({16777216.0})}},
      {"send_int_huge", Kind::send, huge, {in({huge_f})}},
      {"out_int_huge", Kind::outlet, huge, {huge_f}},
      {"send_int_negative", Kind::send, -7, {in({-7.0})}},
      {"send_double", Kind::send, 0.1, {in({f32(0.1)})}},
      {"send_double_tiny", Kind::send, 1e-50, {in({0.0})}},
      {"send_double_huge", Kind::send, 1e300, {in({inf})}},
      // Beyond the largest float is an infinity, even where rounding would give that float.
      {"send_double_just_beyond", Kind::send, 3.4028234663852886e38 * (1 + 0x1p-30), {in({inf})}},
      {"send_double_minus_huge", Kind::send, -1e300, {in({-inf})}},
      {"send_negative_zero", Kind::send, -0.0, {in({-0.0})}},
      {"send_nan", Kind::send, nan, {in({nan})}},
      {"send_inf", Kind::send, inf, {in({inf})}},
      {"send_minus_inf", Kind::send, -inf, {in({-inf})}},
      {"send_name", Kind::send, name("foo"), {in({name("foo")})}},
      {"send_bang", Kind::send, name("bang"), {in({name("bang")})}},
      // Pd's own heads alone go as `symbol s`, which an inlet brings back as the same name.
      {"send_float_alone", Kind::send, name("float"), {in({name("float")})}},
      {"send_list_alone", Kind::send, name("list"), {in({name("list")})}},
      {"send_symbol_alone", Kind::send, name("symbol"), {in({name("symbol")})}},
      {"send_pointer_alone", Kind::send, name("pointer"), {in({name("pointer")})}},
      {"send_text", Kind::send, text("a b"), {in({symbol("a b")})}},
      {"send_text_empty", Kind::send, text(""), {in({symbol("")})}},
      {"send_list", Kind::send, mixed, {in({1.0, name("x"), symbol("y z")})}},
      {"send_list_one", Kind::send, list({2.5}), {in({2.5})}},
      {"send_list_symbol_first", Kind::send, list({name("x"), 1}), {in({name("x"), 1.0})}},
      {"send_list_nested", Kind::send, nested, {in({1.0, 2.0, 3.0, 4.0})}},
      {"send_list_empty", Kind::send, list({}), {in({})}},
      {"send_list_of_empties", Kind::send, list({Empty{}, 1, Empty{}}), {in({1.0})}},
      {"send_list_with_apply", Kind::send, list({brevane::apply("a", {1}), 2}), {in({name("a"), 1.0, 2.0})}},
      {"send_list_long", Kind::send, list(long_in), {in(long_out)}},
      {"send_apply", Kind::send, brevane::apply("ctl", {64, 7, 1}), {in({name("ctl"), 64.0, 7.0, 1.0})}},
      {"send_apply_no_args", Kind::send, brevane::apply("foo", {}), {in({name("foo")})}},
      {"send_apply_nested", Kind::send, nested_apply, {in({name("set"), 3.0, 4.0, 5.0, name("x"), 6.0})}},
      {"send_apply_float", Kind::send, brevane::apply("float", {1.5}), {in({1.5})}},
      {"send_apply_float_no_args", Kind::send, brevane::apply("float", {}), {in({name("float")})}},
      // A head of Pd's own with arguments it cannot take goes as a list, head first.
      {"send_apply_float_symbol", Kind::send, brevane::apply("float", {name("x")}), {in({name("float"), name("x")})}},
      {"send_apply_float_two", Kind::send, brevane::apply("float", {1, 2}), {in({name("float"), 1.0, 2.0})}},
      {"send_apply_list", Kind::send, brevane::apply("list", {1, 2}), {in({1.0, 2.0})}},
      {"send_apply_bang", Kind::send, brevane::apply("bang", {1}), {in({name("bang"), 1.0})}},
      {"send_apply_symbol", Kind::send, brevane::apply("symbol", {name("x")}), {in({name("x")})}},
      {"send_apply_symbol_number", Kind::send, brevane::apply("symbol", {1}), {in({name("symbol"), 1.0})}},
      {"send_apply_pointer", Kind::send, brevane::apply("pointer", {1}), {in({name("pointer"), 1.0})}},
      {"send_apply_text_head", Kind::send, brevane::apply("a b", {1}), {in({symbol("a b"), 1.0})}},
      {"send_apply_empty_head", Kind::send, brevane::apply("", {1}), {in({symbol(""), 1.0})}},
      {"send_apply_long", Kind::send, brevane::apply("many", long_in), {[&] {
         List a{name("many")};
         a.insert(a.end(), long_out.begin(), long_out.end());
         return in(a);
       }()}},

      // Outgoing, out of the outlet into a bridge object's inlet.
      {"out_empty", Kind::outlet, Empty{}, {}},
      {"out_int", Kind::outlet, 3, {3.0}},
      {"out_int_big", Kind::outlet, 16777217, {16777216.0}},
      {"out_double", Kind::outlet, 0.1, {f32(0.1)}},
      {"out_double_tiny", Kind::outlet, 1e-50, {0.0}},
      {"out_negative_zero", Kind::outlet, -0.0, {-0.0}},
      {"out_nan", Kind::outlet, nan, {nan}},
      {"out_inf", Kind::outlet, inf, {inf}},
      {"out_name", Kind::outlet, name("foo"), {name("foo")}},
      {"out_bang", Kind::outlet, name("bang"), {name("bang")}},
      {"out_float_alone", Kind::outlet, name("float"), {name("float")}},
      {"out_list_alone", Kind::outlet, name("list"), {name("list")}},
      {"out_symbol_alone", Kind::outlet, name("symbol"), {name("symbol")}},
      {"out_pointer_alone", Kind::outlet, name("pointer"), {name("pointer")}},
      {"out_text", Kind::outlet, text("a b"), {symbol("a b")}},
      {"out_text_empty", Kind::outlet, text(""), {symbol("")}},
      {"out_list", Kind::outlet, mixed, {list({1.0, name("x"), symbol("y z")})}},
      {"out_list_one", Kind::outlet, list({2.5}), {list({2.5})}},
      {"out_list_nested", Kind::outlet, nested, {list({1.0, 2.0, 3.0, 4.0})}},
      {"out_list_empty", Kind::outlet, list({}), {list({})}},
      {"out_list_of_empties", Kind::outlet, list({Empty{}, 1, Empty{}}), {list({1.0})}},
      {"out_list_long", Kind::outlet, list(long_in), {list(long_out)}},
      {"out_apply", Kind::outlet, brevane::apply("ctl", {64, 7, 1}), {brevane::apply("ctl", {64.0, 7.0, 1.0})}},
      {"out_apply_no_args", Kind::outlet, brevane::apply("foo", {}), {name("foo")}},
      {"out_apply_nested", Kind::outlet, nested_apply, {brevane::apply("set", {3.0, 4.0, 5.0, name("x"), 6.0})}},
      {"out_apply_float", Kind::outlet, brevane::apply("float", {1.5}), {1.5}},
      {"out_apply_float_no_args", Kind::outlet, brevane::apply("float", {}), {name("float")}},
      {"out_apply_float_symbol", Kind::outlet, brevane::apply("float", {name("x")}), {list({name("float"), name("x")})}},
      {"out_apply_list", Kind::outlet, brevane::apply("list", {1, 2}), {list({1.0, 2.0})}},
      {"out_apply_bang", Kind::outlet, brevane::apply("bang", {1}), {list({name("bang"), 1.0})}},
      {"out_apply_symbol_number", Kind::outlet, brevane::apply("symbol", {1}), {list({name("symbol"), 1.0})}},
      {"out_apply_symbol", Kind::outlet, brevane::apply("symbol", {name("x")}), {name("x")}},
      {"out_apply_text_head", Kind::outlet, brevane::apply("a b", {1}), {brevane::apply("a b", {1.0})}},
      // A click opens the object (it shows its file, here none): no handler sees it.
      {"out_apply_click", Kind::outlet, brevane::apply("click", {1, 2, 3, 4, 5}), {}},
      // What a handler throws is an error line of its class; the sender goes on.
      {"out_throw", Kind::outlet, name("throw"), {name("throw")}, {thrown}},
      {"out_throw_other", Kind::outlet, name("throw_other"), {name("throw_other")}, {"E: probe_contract: message failed"}},

      // Into a signal object: a float is its main inlet's signal and reaches no handler.
      {"signal_float", Kind::signal, 0.5, {}},
      {"signal_int", Kind::signal, 3, {}},
      {"signal_float_alone", Kind::signal, name("float"), {name("float")}},
      {"signal_list_one", Kind::signal, list({0.5}), {list({0.5})}},
      {"signal_bang", Kind::signal, name("bang"), {name("bang")}},
      {"signal_apply", Kind::signal, brevane::apply("ctl", {1, 2, 3}), {brevane::apply("ctl", {1.0, 2.0, 3.0})}},

      // Incoming creation arguments: numbers pass through float; whole ones are integers.
      {"create_int", Kind::create, 3, {3}},
      {"create_whole_double", Kind::create, 2.0, {2}},
      {"create_double", Kind::create, 1.5, {1.5}},
      {"create_double_rounded", Kind::create, 0.1, {f32(0.1)}},
      {"create_negative_zero", Kind::create, -0.0, {0}},
      {"create_int_big", Kind::create, 16777217, {16777216}},
      {"create_beyond_int", Kind::create, 1e19, {f32(1e19)}},
      {"create_inf", Kind::create, inf, {inf}},
      {"create_name", Kind::create, name("foo"), {name("foo")}},
      {"create_symbol", Kind::create, name("a-b"), {symbol("a-b")}},
      {"create_throw", Kind::create, name("throw"), {}, {thrown}},

      // Listeners of one name: the most recently bound first; listening again keeps the place.
      {"order_newest_first", Kind::order, list({make("a"), make("b"), make("c"), name("ping")}),
       {name("c"), name("b"), name("a")}},
      {"order_listen_twice_once", Kind::order, list({make("a", "twice"), make("b"), name("ping")}),
       {name("b"), name("a")}},
      {"order_relisten_while_delivering", Kind::order,
       list({make("a"), make("b"), make("c"), to("relisten", "a"), to("relisten", "c"), name("ping")}),
       {name("c"), name("b"), name("a")}},
      {"order_unlisten_and_back", Kind::order,
       list({make("a"), make("b"), make("c"), tell("b", "unlisten"), name("ping"), tell("b", "listen"), name("ping")}),
       {name("c"), name("a"), name("c"), name("b"), name("a")}},
      {"order_throw_goes_on", Kind::order, list({make("a"), make("b", "throw"), make("c"), name("ping")}),
       {name("c"), name("b"), name("a")}, {thrown}},

      // One pending delivery per object; its message comes back unchanged.
      {"delay_plain", Kind::delay, list({arm(100, name("x"))}), {at(100, name("x"))}},
      {"delay_payload_unchanged", Kind::delay,
       list({arm(10, list({3, 0.1, list({name("a"), Empty{}}), brevane::apply("f", {})}))}),
       {at(10, list({3, 0.1, list({name("a"), Empty{}}), brevane::apply("f", {})}))}},
      {"delay_empty_payload", Kind::delay, list({arm(10, Empty{})}), {at(10, Empty{})}},
      {"delay_fraction", Kind::delay, list({arm(12.345, name("x"))}), {at(12.345, name("x"))}},
      {"delay_zero", Kind::delay, list({arm(0, name("x"))}), {at(0, name("x"))}},
      {"delay_negative", Kind::delay, list({arm(-5, name("x"))}), {at(0, name("x"))}},
      {"delay_minus_inf", Kind::delay, list({arm(-inf, name("x"))}), {at(0, name("x"))}},
      {"delay_replaced", Kind::delay, list({arm(100, name("a")), arm(50, name("b"))}), {at(50, name("b"))}},
      {"delay_cancel", Kind::delay, list({arm(100, name("a")), arm(inf, Empty{})}), {}},
      {"delay_inf_with_message", Kind::delay, list({arm(100, name("a")), arm(inf, name("b"))}), {}},
      {"delay_nan", Kind::delay, list({arm(100, name("a")), arm(nan, name("b"))}), {}},
      {"delay_huge", Kind::delay, list({arm(1e308, name("x"))}), {}},
      {"delay_tiny", Kind::delay, list({arm(1e-300, name("x"))}), {at(0, name("x"))}},
      {"delay_throw", Kind::delay, list({arm(10, name("throw"))}), {at(10, name("throw"))}, {thrown}},
  };
}

inline const std::vector<Row>& rows() {
  static const std::vector<Row> r = build_rows();
  return r;
}

/// Equality as Pd numbers need it: NaN equals NaN, -0 differs from 0, kinds must match.
inline bool same(const Value& a, const Value& b) {
  if (a.v.index() != b.v.index()) return false;
  if (auto* x = std::get_if<double>(&a.v)) {
    const double y = std::get<double>(b.v);
    if (std::isnan(*x) || std::isnan(y)) return std::isnan(*x) && std::isnan(y);
    return *x == y && std::signbit(*x) == std::signbit(y);
  }
  auto same_list = [](const List& p, const List& q) {
    if (p.size() != q.size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k)
      if (!same(p[k], q[k])) return false;
    return true;
  };
  if (auto* l = brevane::as_list(a)) return same_list(*l, *brevane::as_list(b));
  if (auto* p = brevane::as_apply(a)) return p->head == brevane::as_apply(b)->head && same_list(p->args, brevane::as_apply(b)->args);
  return a == b;
}

inline std::string show(const std::vector<Value>& vs) {
  std::string out = "{";
  for (std::size_t k = 0; k < vs.size(); ++k) out += (k ? ", " : "") + brevane::to_string(vs[k]);
  return out + "}";
}

/// What the contract objects logged, by log name.
inline std::map<std::string, std::vector<Value>>& logs() {
  static std::map<std::string, std::vector<Value>> l;
  return l;
}

inline int row_index(const Value& v) {
  double k = -1;
  brevane::to_double(v, k);
  return k >= 0 && k < static_cast<double>(rows().size()) ? static_cast<int>(k) : -1;
}

inline std::string sym(const List& args, std::size_t k) {
  const std::string* s = k < args.size() ? brevane::symbol_str(args[k]) : nullptr;
  return s ? *s : std::string();
}

/// The creation function of "probe_contract" (every role but the real-Pd runner's).
inline std::optional<brevane::Object> create(const List& args) {
  using brevane::Reply;
  const std::string role = sym(args, 0);
  brevane::Handler h;
  if (role == "emitter") {
    brevane::pd_receive(args.size() > 1 ? sym(args, 1) : "ct-emit");
    h.on_message = [](const Value& m) -> Reply {
      const brevane::Apply* a = brevane::as_apply(m);
      if (!a || a->args.size() != 2 || !brevane::is_name(a->args[0], "emit")) return {};
      const int k = row_index(a->args[1]);
      return k < 0 ? Reply() : Reply(rows()[k].input);
    };
  } else if (role == "sink") {
    h.on_message = [](const Value& m) -> Reply {
      logs()["out"].push_back(m);
      if (brevane::is_name(m, "throw")) throw std::runtime_error("failure on request");
      if (brevane::is_name(m, "throw_other")) throw 42;
      return {};
    };
  } else if (role == "listener") {
    const std::string tag = sym(args, 1), listened = sym(args, 2), mode = sym(args, 3);
    const std::string side = listened + "/" + tag;
    brevane::pd_receive(listened);
    if (mode == "twice") brevane::pd_receive(listened);
    if (tag != "in") brevane::pd_receive(side);
    h.on_message = [tag, listened, side, mode](const Value& m) -> Reply {
      if (tag == "in") {
        logs()["in"].push_back(m);
        return {};
      }
      const brevane::Apply* a = brevane::as_apply(m);
      if (a && a->head == side && a->args.size() == 1) {
        if (brevane::is_name(a->args[0], "unlisten")) brevane::pd_unreceive(listened);
        if (brevane::is_name(a->args[0], "listen")) brevane::pd_receive(listened);
      }
      if (!a || a->head != listened) return {};
      if (a->args.size() == 1 && brevane::is_name(a->args[0], "ping")) {
        logs()[listened].push_back(name(tag));
        if (mode == "throw") throw std::runtime_error("failure on request");
      } else if (a->args.size() == 2 && brevane::is_name(a->args[0], "relisten") && brevane::is_name(a->args[1], tag)) {
        brevane::pd_unreceive(listened);
        brevane::pd_receive(listened);
      }
      return {};
    };
  } else if (role == "args") {
    List got(args.begin() + 1, args.end());
    for (const Value& a : got)
      if (brevane::is_name(a, "throw")) throw std::runtime_error("failure on request");
    logs()["args"] = got;
    h.on_message = [](const Value&) { return Reply(); };
  } else if (role == "delay") {
    const int k = args.size() > 1 ? row_index(args[1]) : -1;
    if (k < 0) return std::nullopt;
    const std::string key = "d" + std::to_string(k), listened = "ct-" + rows()[k].id;
    const double t0 = brevane::pd_time();
    brevane::pd_receive(listened);
    h.on_message = [k, key, listened, t0](const Value& m) -> Reply {
      const brevane::Apply* a = brevane::as_apply(m);
      if (a && a->head == listened && a->args.size() == 2 && brevane::is_name(a->args[0], "arm")) {
        const List& arms = *brevane::as_list(rows()[k].input);
        double j = -1;
        brevane::to_double(a->args[1], j);
        if (j < 0 || j >= static_cast<double>(arms.size())) return {};
        const List& d = *brevane::as_list(arms[static_cast<std::size_t>(j)]);
        double ms = 0;
        brevane::to_double(d[0], ms);
        return brevane::pd_delay(ms, d[1]);
      }
      const double t = std::round((brevane::pd_time() - t0) * 1000) / 1000;
      logs()[key].push_back(list({t, m}));
      if (brevane::is_name(m, "throw")) throw std::runtime_error("failure on request");
      return {};
    };
  } else {
    return std::nullopt;
  }
  return brevane::control_object(std::move(h));
}

/// The creation function of "probe_contract~".
inline std::optional<brevane::Object> create_signal(const List&) {
  brevane::Handler h;
  h.on_message = [](const Value& m) {
    logs()["out"].push_back(m);
    return brevane::Reply();
  };
  return brevane::signal_object(1, 0, std::move(h));
}

/// How a run makes objects: "probe_contract" with these creation arguments, as Pd would.
using Make = std::function<void(const List& args)>;

/// Runs row k as far as it goes without time passing; true when it needs time (a delay row).
/// Before: the emitter, the sink on its outlet, the emitter on "ct-emit~" with a
/// "probe_contract~" on its outlet, and the listener "in" on "ct-in" exist.
inline bool start(int k, const Make& make, std::vector<Value>& got) {
  const Row& r = rows()[k];
  got.clear();
  switch (r.kind) {
    case Kind::send:
      logs()["in"].clear();
      brevane::pd_send("ct-in", r.input);
      got = logs()["in"];
      return false;
    case Kind::outlet:
    case Kind::signal:
      logs()["out"].clear();
      brevane::pd_send(r.kind == Kind::signal ? "ct-emit~" : "ct-emit", brevane::apply("emit", {k}));
      got = logs()["out"];
      return false;
    case Kind::create:
      logs()["args"].clear();
      make({name("args"), r.input});
      got = logs()["args"];
      return false;
    case Kind::order: {
      const std::string listened = "ct-" + r.id;
      logs()[listened].clear();
      for (const Value& step : *brevane::as_list(r.input)) {
        const brevane::Apply* a = brevane::as_apply(step);
        if (a && a->head == "make") {
          List args{name("listener"), a->args[0], name(listened)};
          if (a->args.size() > 1) args.push_back(a->args[1]);
          make(args);
        } else if (a && a->head == "tell") {
          brevane::pd_send(listened + "/" + sym(a->args, 0), a->args[1]);
        } else {
          brevane::pd_send(listened, step);
        }
      }
      got = logs()[listened];
      return false;
    }
    case Kind::delay: {
      logs()["d" + std::to_string(k)].clear();
      make({name("delay"), k});
      const std::size_t n = brevane::as_list(r.input)->size();
      for (std::size_t j = 0; j < n; ++j) brevane::pd_send("ct-" + r.id, brevane::apply("arm", {static_cast<int>(j)}));
      return true;
    }
  }
  return false;
}

/// After time has passed: what a delay row got.
inline std::vector<Value> delivered(int k) { return logs()["d" + std::to_string(k)]; }

/// "" when what a row got is what it expects, else both.
inline std::string verdict(int k, const std::vector<Value>& got) {
  const Row& r = rows()[k];
  bool ok = got.size() == r.expect.size();
  for (std::size_t j = 0; ok && j < got.size(); ++j) ok = same(got[j], r.expect[j]);
  return ok ? std::string() : "got " + show(got) + ", expected " + show(r.expect);
}

}  // namespace contract
