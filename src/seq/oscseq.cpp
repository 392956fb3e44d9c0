/*
 * Records incoming messages into a take, merges the take into a sequence when stopped, and plays
 * the sequence back group by group. Messages pass through handle, which tries its rules in order
 * and works on one State shared with the handler closure. Playback is a chain: start walks to the
 * position and schedules the first group, and each list that arrives while running is sent out as
 * the next one is scheduled. The sequence itself is immutable and shared, so stop and clear put a
 * new one in place of the old and drop the cached split made from it.
 */
#include "seq/oscseq.h"

#include <cmath>
#include <memory>

#include "core/error.h"
#include "core/files.h"
#include "seq/osc_file.h"
#include "seq/seqops.h"

namespace oscseq {

using brevane::Reply;

namespace {

// The split of the last start, reused by a start at the same position.
struct SaveState {
  double pos = 0;
  // Time already elapsed at pos since the last consumed entry; start subtracts it from the first
  // group's delay.
  double rest = 0;
  PlayList play;
  std::vector<Value> state;
};

struct State {
  bool running = false;
  std::optional<SaveState> savestate;
  // Never null: play lists and the cached split share this object, so a change means a new
  // sequence, not an edit.
  std::shared_ptr<const Sequence> seq = std::make_shared<const Sequence>();
  double offs = 0;
  std::vector<Timed> rec;  // oldest first: appending is the constant-time "put in front"
  // Set from "start" or an armed "bang" until stop or clear; "send" and "offset" act only while it
  // is empty.
  std::optional<double> startt;
  double seqlen = 0;
  PlayList play;
  std::string file;
  bool armed = false;
  bool unread = false;  // the file was there but could not be loaded: keep a copy before a save
};

// Declared ahead because locate and mmc feed messages back into the rules.
Reply handle(State& s, const Value& m);

double position(const Value& t) {
  double p = 0;
  return brevane::to_double(t, p) ? p : 0.0;
}

Value offset_msg(double flag, double t) { return brevane::apply("offset", {flag, t}); }

// Starting again while running drops the messages recorded so far, as no merge happens here.
Reply start(State& s, const Value& arg) {
  const double p = position(arg);
  brevane::pd_send("timer", s.seqlen);
  brevane::pd_send("timer", offset_msg(1.0, p));
  s.rec.clear();
  s.startt = brevane::pd_time();
  s.offs = p;

  // The cached split stays valid because stop and clear, which replace the sequence, also reset
  // it.
  if (!s.savestate || s.savestate->pos != p) {
    const Sequence& seq = *s.seq;
    // The strict walk leaves entries exactly at p to be played. With deltas 100 and 50 and p =
    // 120, one entry is consumed and rest is 20, so the next group is delayed by 50 - 20 = 30 ms.
    Dropped d = drop(Walk::strict, p, seq);
    s.savestate = SaveState{p, d.rest, PlayList{s.seq, d.consumed},
                            state_messages(std::span<const Entry>(seq.data(), d.consumed))};
  }
  // Playing advances this copy, so the cached one still begins at the split.
  s.play = s.savestate->play;
  s.running = true;

  std::vector<Value> out;
  if (s.armed && s.seq->empty() && p == 0.0) out.push_back(brevane::name("bang"));
  out.insert(out.end(), s.savestate->state.begin(), s.savestate->state.end());
  if (std::optional<Group> g = nextmsgs(s.play))
    return Reply(std::move(out), brevane::pd_delay(g->delta - s.savestate->rest, std::move(g->msgs)));
  // Nothing left to play: a group still pending from before this start must not come out.
  return Reply(std::move(out), brevane::cancel_delay());
}

Reply stop(State& s, bool merge) {
  brevane::pd_send("timer", brevane::name("stop"));
  s.running = false;
  s.savestate.reset();
  std::optional<double> stop_offs;
  if (s.startt) {
    // Position reached at the stop: begun at Pd time 1000 from offs 500 and stopped at 1800, it is
    // 1300. It goes into s.offs only after the merge, which needs the position where the take
    // began.
    stop_offs = brevane::pd_time() - *s.startt + s.offs;
    if (merge && !s.rec.empty())
      s.seq = std::make_shared<const Sequence>(merge_take(*s.seq, s.offs, *s.startt, s.rec));
  }
  s.rec.clear();
  s.startt.reset();
  if (merge) s.seqlen = seq_length(*s.seq);
  if (stop_offs) s.offs = *stop_offs;
  return brevane::cancel_delay();
}

Reply clear(State& s) {
  s.seq = std::make_shared<const Sequence>();
  s.play = {};
  s.rec.clear();
  s.startt.reset();
  s.savestate.reset();
  s.seqlen = 0.0;
  return {};
}

// Sends the group that is due and schedules the next; after the last group nothing is scheduled,
// but running stays true until a stop.
Reply deliver_group(State& s, const List& msgs) {
  std::vector<Value> out(msgs.begin(), msgs.end());
  if (std::optional<Group> g = nextmsgs(s.play))
    return Reply(std::move(out), brevane::pd_delay(g->delta, std::move(g->msgs)));
  return Reply(std::move(out));
}

// While running, this restarts playback at ms; otherwise only the stored position and the timer
// change.
Reply locate(State& s, double ms) {
  s.offs = ms;
  if (s.running) return handle(s, brevane::apply("start", {s.offs}));
  brevane::pd_send("timer", offset_msg(0.0, ms));
  return {};
}

// MIDI Machine Control: 127, device, 6, command [, locate data]; any device is answered.
Reply mmc(State& s, std::span<const Value> items) {
  std::optional<std::vector<std::int64_t>> b = sysex_bytes(items);
  if (!b || b->size() < 4 || (*b)[0] != 127 || (*b)[2] != 6) return {};
  const std::vector<std::int64_t>& x = *b;
  if (x.size() == 4) {
    switch (x[3]) {
      case 1:  // stop
      case 9:  // pause
        return handle(s, brevane::name("stop"));
      case 2:  // play
      case 3:  // deferred play
        return handle(s, brevane::apply("start", {s.offs}));
      case 6:  // record strobe
        // handle gives an empty reply for "record", so the message to send out is built
        // separately.
        handle(s, brevane::apply("record", {1.0}));
        return Reply(brevane::apply("record", {1.0}));
      case 7:  // record exit
        handle(s, brevane::apply("record", {0.0}));
        return Reply(brevane::apply("record", {0.0}));
      default:
        return {};
    }
  }
  if (x.size() == 11 && x[3] == 68 && x[4] == 6 && x[5] == 1)
    return locate(s, locate_ms(x[6], x[7], x[8], x[9], x[10]));
  return {};
}

// The rules in order; a rule whose condition fails leaves the message to the ones below.
Reply handle(State& s, const Value& m) {
  static const List no_args;
  const std::string* sel = brevane::symbol_str(m);
  const List* args = &no_args;
  if (const brevane::Apply* a = brevane::as_apply(m)) {
    sel = &a->head;
    args = &a->args;
  }

  if (sel && args->empty()) {
    const std::string& c = *sel;
    if (c == "clear") return clear(s);
    if (c == "save") {
      // The flag is cleared only by a successful save, so a failed one still keeps a copy the next
      // time.
      if (osc_save(s.file, *s.seq, s.unread)) s.unread = false;
      return {};
    }
    if (c == "abort") return stop(s, false);
    if (c == "stop") return stop(s, true);
    if (c == "send") return handle(s, brevane::apply("send", {s.offs}));
    // When this condition fails the message falls through, so a "bang" during an armed take is
    // recorded like other messages.
    if (c == "bang" && s.armed && !s.startt) {
      s.rec.clear();
      s.startt = brevane::pd_time();
      return Reply(std::vector<Value>{brevane::name("bang")}, brevane::pd_delay(250.0, brevane::name("stop")));
    }
  } else if (sel && args->size() == 1) {
    const std::string& c = *sel;
    const Value& x = (*args)[0];
    if (c == "record") {
      double v = 0;
      s.armed = brevane::to_double(x, v) && v != 0;
      return {};
    }
    if (c == "send" && !s.startt) {
      const Sequence& seq = *s.seq;
      // Unlike start, entries exactly at the position count here, since nothing is played
      // afterwards to deliver them.
      Dropped d = drop(Walk::inclusive, position(x), seq);
      return Reply(state_messages(std::span<const Entry>(seq.data(), d.consumed)));
    }
    if (c == "start") return start(s, x);
    if (c == "offset" && !s.startt) {
      s.offs = position(x);
      return {};
    }
    if (c == "sysex") {
      if (const List* l = brevane::as_list(x)) return mmc(s, *l);
      return {};
    }
  } else if (sel && *sel == "sysex") {
    // A byte list sent to "sysex" arrives with its elements as the arguments.
    return mmc(s, *args);
  }

  if (const List* l = brevane::as_list(m)) return s.running ? deliver_group(s, *l) : Reply();
  if (s.armed && s.startt && !brevane::is_empty(m)) s.rec.push_back({brevane::pd_time(), m});
  return {};
}

std::string resolve_name(const Value& v, bool keep_text) {
  if (const brevane::Name* n = std::get_if<brevane::Name>(&v.v)) return n->id + ".osc";
  if (const brevane::Text* t = std::get_if<brevane::Text>(&v.v))
    if (!t->str.empty()) return keep_text ? t->str : vexmor::filename(t->str) + ".osc";
  return "";
}

}  // namespace

std::string file_name(const List& args) {
  if (args.size() >= 2) {
    std::string f = resolve_name(args[1], true);
    if (!f.empty()) return f;
  }
  return args.empty() ? std::string() : resolve_name(args[0], false);
}

std::optional<std::vector<std::int64_t>> sysex_bytes(std::span<const Value> items) {
  std::vector<std::int64_t> out;
  out.reserve(items.size());
  for (const Value& v : items) {
    double d = 0;
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined. One bad element rejects the whole list.
    if (!brevane::to_double(v, d) || !std::isfinite(d) || std::fabs(d) >= 2147483648.0) return std::nullopt;
    out.push_back(static_cast<std::int64_t>(d));
  }
  return out;
}

double locate_ms(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                 std::int64_t subframes) {
  // One second is 30 * 100 = 3000 subframes, so dividing by 3 gives ms: 1 second and 15 frames are
  // 4500 subframes, or 1500 ms. An hours byte of 97 counts as 1 after the mask.
  std::int64_t sub = ((((hours & 31) * 60 + minutes) * 60 + seconds) * 30 + frames) * 100 + subframes;
  return std::round(static_cast<double>(sub) / 3.0);
}

std::optional<brevane::Object> oscseq(const List& args) {
  if (args.empty() || args.size() > 2) {
    brevane::pd_error_s("oscseq: 1 or 2 creation arguments expected, " + std::to_string(args.size()) + " given");
    return std::nullopt;
  }
  return vexmor::guarded([&] {
    auto s = std::make_shared<State>();
    s->file = file_name(args);
    const std::string found = vexmor::libsearch("osc", s->file);
    Loaded in;
    if (!s->file.empty() && vexmor::is_file(found)) {
      in = load_reporting(s->file, found);
      // A missing file leaves this false and the sequence empty; only a file that is there but
      // fails to load sets it.
      s->unread = !in.loaded;
    }
    s->seq = std::make_shared<const Sequence>(std::move(in.seq));
    s->play = PlayList{s->seq, 0};
    s->seqlen = seq_length(*s->seq);
    brevane::pd_receive("start");
    brevane::pd_receive("sysex");
    if (in.loaded) brevane::pd_post("oscseq: loaded " + vexmor::pfile(found));
    brevane::Handler h;
    // The closure holds the shared state, which therefore lives as long as the handler.
    h.on_message = [s](const Value& m) { return handle(*s, m); };
    return brevane::control_object(std::move(h));
  });
}

}  // namespace oscseq

brevane::Creator vexmor::oscseq_creator() { return {brevane::Creator::varargs, oscseq::oscseq}; }
