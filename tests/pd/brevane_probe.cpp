// A test-only library for the bridge: classes registered through the services table, as the
// real library does, that print what they get and answer in every result form.
//   probe_args ...      prints each creation argument with its kind, then every message
//   probe_pair a b      exactly two arguments
//   probe_none          never makes an object
//   probe_out           bang: one reply with messages of every kind
//   probe_delay         later <ms> <tag> | both | cancel; prints each delivery with its time
//   probe_listen n [c]  listens on n; ping <k> re-enters through n; kill clears canvas c;
//                       relisten stops and starts listening on n;
//                       tell <receiver> <message> sends the message there
//   probe_gain~ [i o]   i inlets, o outlets: out0 = 2 * in0, the others the sum of all inputs
//   probe_inert~        the inert handler
//   probe_dir           prints its directory and the search path; bang ties a file to it
//   probe_contract ...  the bridge contract's objects (tests/support/contract.h); with
//                       `run CANVAS`, bang runs every row, making objects in CANVAS, and
//                       prints each row's verdict
//   probe_contract~     the contract's signal object
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>

#include "../support/contract.h"
#include "bridge/brevane.h"

extern "C" {
void post(const char* fmt, ...);
int sys_getblksize(void);
}

namespace {

using namespace brevane;

const Services* bridge = nullptr;

void say(const std::string& who, const std::string& what) { pd_post(who + ": " + what); }

std::string kind(const Value& v) {
  if (is_int(v)) return "integer";
  if (is_double(v)) return "double";
  if (is_name(v)) return "name";
  if (is_text(v)) return "text";
  if (as_list(v)) return "list";
  if (as_apply(v)) return "apply";
  return "empty";
}

// Every message printed, with a few that do more.
Handler echo(const std::string& who) {
  return Handler{[who](const Value& m) -> Reply {
                   say(who, "got " + to_string(m));
                   if (is_name(m, "throw")) throw std::runtime_error("probe failure on request");
                   if (is_name(m, "complain")) pd_error_s(who + ": complaint on request");
                   return {};
                 },
                 nullptr};
}

std::optional<Object> make_args(const List& args) {
  for (const Value& a : args) say("probe_args", "arg " + to_string(a) + " " + kind(a));
  return control_object(echo("probe_args"));
}

std::optional<Object> make_pair(const List& args) {
  say("probe_pair", to_string(args[0]) + " " + to_string(args[1]));
  return control_object(echo("probe_pair"));
}

std::optional<Object> make_out(const List&) {
  Handler h;
  h.on_message = [](const Value& m) -> Reply {
    if (!is_name(m, "bang")) return {};
    return Reply(std::vector<Value>{
        Value(1), Value(2.5), name("foo"), text("a b"), name("bang"), Value(),
        list({Value(1.0), name("x"), text("y z")}),
        apply("set", {Value(3.0), name("y"), list({Value(4.0), Value(5.0)})}),
        list({}), apply("last", {})});
  };
  return control_object(std::move(h));
}

std::optional<Object> make_delay(const List&) {
  const double t0 = pd_time();
  Handler h;
  h.on_message = [t0](const Value& m) -> Reply {
    const Apply* a = as_apply(m);
    if (a && a->head == "later" && a->args.size() == 2) {
      double ms = 0;
      to_double(a->args[0], ms);
      return Reply(pd_delay(ms, a->args[1]));
    }
    if (is_name(m, "both")) return Reply(pd_delay(10, list({name("one"), name("two")})));
    if (is_name(m, "cancel")) return Reply(cancel_delay());
    if (is_name(m, "never")) return Reply(pd_delay(std::numeric_limits<double>::infinity(), name("never")));
    // Anything else is a delivery coming back.
    char when[32];
    std::snprintf(when, sizeof when, "%g", pd_time() - t0);
    say("probe_delay", "delivered " + to_string(m) + " at " + when);
    return Reply(std::vector<Value>{m});
  };
  return control_object(std::move(h));
}

std::optional<Object> make_listen(const List& args) {
  const std::string* n = args.empty() ? nullptr : symbol_str(args[0]);
  if (!n) return std::nullopt;
  const std::string listened = *n;
  const std::string canvas = args.size() > 1 && symbol_str(args[1]) ? *symbol_str(args[1]) : "";
  pd_receive(listened);
  pd_receive(listened);  // twice: still one delivery per message
  const std::string who = "probe_listen " + listened;
  Handler h;
  h.on_message = [who, listened, canvas](const Value& m) -> Reply {
    say(who, "got " + to_string(m));
    const Apply* a = as_apply(m);
    if (a && a->head == listened && a->args.size() == 2 && is_name(a->args[0], "ping")) {
      double k = 0;
      to_double(a->args[1], k);
      if (k > 0) {
        say(who, "enter " + std::to_string(static_cast<int>(k)));
        pd_send(listened, apply("ping", {Value(k - 1)}));
        say(who, "leave " + std::to_string(static_cast<int>(k)));
      }
      return Reply(apply("out", {Value(k)}));
    }
    if (a && a->head == listened && a->args.size() == 1 && is_name(a->args[0], "kill") && !canvas.empty()) {
      pd_send(canvas, name("clear"));
      return Reply(name("after_kill"));  // never seen: the object is gone
    }
    // Stops and starts listening while the name is delivering, as a reload does.
    if (a && a->head == listened && a->args.size() == 1 && is_name(a->args[0], "relisten")) {
      pd_unreceive(listened);
      pd_receive(listened);
    }
    if (is_name(m, "unlisten")) {
      pd_unreceive(listened);
      pd_unreceive("probe_never_listened");
    }
    // tell <receiver> <selector> args... sends that message; tell <receiver> <number>... a list.
    if (a && a->head == "tell" && a->args.size() > 1 && symbol_str(a->args[0])) {
      if (const std::string* sel = symbol_str(a->args[1]))
        pd_send(*symbol_str(a->args[0]), apply(*sel, List(a->args.begin() + 2, a->args.end())));
      else
        pd_send(*symbol_str(a->args[0]), list(List(a->args.begin() + 1, a->args.end())));
    }
    return {};
  };
  return control_object(std::move(h));
}

std::optional<Object> make_gain(const List& args) {
  int ins = 1, outs = 1;
  if (args.size() >= 2 && is_int(args[0]) && is_int(args[1])) {
    ins = static_cast<int>(std::get<std::int64_t>(args[0].v));
    outs = static_cast<int>(std::get<std::int64_t>(args[1].v));
  }
  const int width = sys_getblksize();
  struct State {
    Buffer out;
    bool mute = false;
  };
  auto st = std::make_shared<State>();
  st->out = Buffer(outs, width);
  Handler h;
  h.on_message = [st](const Value& m) -> Reply {
    if (is_name(m, "mute")) st->mute = true;
    if (is_name(m, "unmute")) st->mute = false;
    return {};
  };
  h.on_block = [st](const Matrix& in) -> const Matrix* {
    if (st->mute) return nullptr;
    const Matrix& out = st->out.m;
    const int cols = std::min(in.cols, out.cols);
    for (int j = 0; j < out.rows; ++j) {
      double* o = out.row(j);
      for (int k = 0; k < cols; ++k) {
        double v = 0;
        if (j == 0) {
          v = in.rows > 0 ? 2 * in.row(0)[k] : 0;
        } else {
          for (int r = 0; r < in.rows; ++r) v += in.row(r)[k];
        }
        o[k] = v;
      }
    }
    return &out;
  };
  return signal_object(ins, outs, std::move(h));
}

std::optional<Object> make_dir(const List&) {
  say("probe_dir", "dir " + pd_getdir());
  for (const std::string& p : pd_path()) say("probe_dir", "path " + p);
  Handler h;
  h.on_message = [](const Value& m) -> Reply {
    if (is_name(m, "bang")) {
      say("probe_dir", "dir while handling " + pd_getdir());
      pd_setfile(pd_getdir() + "/probe.dsp");
    }
    return {};
  };
  return control_object(std::move(h));
}

// Runs the contract's rows in real Pd: the rows that need no time at once, the delay rows after
// a second of logical time. Rows the real bridge gets wrong today are skipped, visibly.
std::optional<Object> make_contract(const List& args) {
  if (contract::sym(args, 0) != "run") return contract::create(args);
  const std::string canvas = contract::sym(args, 1);
  auto waiting = std::make_shared<std::vector<int>>();
  auto report = [](int k, const std::vector<Value>& got) {
    const std::string v = contract::verdict(k, got);
    say("contract", contract::rows()[k].id + (v.empty() ? " ok" : " FAILED: " + v));
  };
  Handler h;
  h.on_message = [canvas, waiting, report](const Value& m) -> Reply {
    if (is_name(m, "bang")) {
      const contract::Make make = [canvas](const List& a) {
        List obj{Value(10), Value(400), name("probe_contract")};
        obj.insert(obj.end(), a.begin(), a.end());
        pd_send(canvas, brevane::apply("obj", obj));
      };
      waiting->clear();
      for (int k = 0; k < static_cast<int>(contract::rows().size()); ++k) {
        const contract::Row& r = contract::rows()[k];
        if (!r.skip.empty()) {
          say("contract", r.id + " skipped until the bridge is fixed: " + r.skip);
          continue;
        }
        std::vector<Value> got;
        if (contract::start(k, make, got))
          waiting->push_back(k);
        else
          report(k, got);
      }
      return pd_delay(1000, name("check"));
    }
    if (is_name(m, "check")) {
      for (int k : *waiting) report(k, contract::delivered(k));
      say("contract", "done");
    }
    return {};
  };
  return control_object(std::move(h));
}

struct Entry {
  const char* cls;
  int arity;
  CreateFn fn;
};

}  // namespace

extern "C" void brevane_probe_setup(void) {
  bridge = find_services();
  if (!bridge) {
    post("probe: pd-brevane not loaded");
    return;
  }
  use_services(bridge);
  ModuleHandle previous = bridge->current_interp();
  ModuleHandle module = bridge->new_module();
  if (!previous || !module) {
    post("probe: no module handle");
    return;
  }
  bridge->switch_interp(module);
  const Entry entries[] = {
      {"probe_args", Creator::varargs, make_args},
      {"probe_pair", 2, make_pair},
      {"probe_none", 0, [](const List&) -> std::optional<Object> { return std::nullopt; }},
      {"probe_out", 0, make_out},
      {"probe_delay", 0, make_delay},
      {"probe_listen", Creator::varargs, make_listen},
      {"probe_gain~", Creator::varargs, make_gain},
      {"probe_inert~", Creator::varargs, [](const List&) -> std::optional<Object> { return control_object(inert()); }},
      {"probe_dir", 0, make_dir},
      {"probe_contract", Creator::varargs, make_contract},
      {"probe_contract~", Creator::varargs, contract::create_signal},
  };
  for (const Entry& e : entries) {
    std::string cls = e.cls;
    std::string fn = creator_name(cls);
    bridge->define(bridge->current_interp(), fn, Creator{e.arity, e.fn});
  }
  bridge->switch_interp(previous);
  int ok = 0;
  for (const Entry& e : entries) ok += bridge->register_class(e.cls, module, "faust/faust.pd") ? 1 : 0;
  // A class without a creation function in the module does not register.
  const bool refused = !bridge->register_class("probe_missing", module, "faust/faust.pd");
  // No count on success, so that a new class leaves every case's first line as it is.
  const int all = static_cast<int>(sizeof entries / sizeof entries[0]);
  if (ok == all)
    post("probe: every class registered%s", refused ? ", probe_missing refused" : "");
  else
    post("probe: %d of %d classes registered%s", ok, all, refused ? ", probe_missing refused" : "");
}
