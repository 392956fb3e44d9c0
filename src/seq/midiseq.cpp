/*
 * Plays a sequence one group of simultaneous messages ahead: each step sends the group now due and
 * asks for the following one to be handed back after its delta. That returned list triggers the
 * next step until the entries run out. Creation resolves the argument to a file, loads and decodes
 * it, and wraps the result in a handler that keeps the playing position between messages.
 */
#include "seq/midiseq.h"

#include <memory>
#include <utility>

#include "core/error.h"
#include "core/files.h"

namespace midiseq {

namespace {

using brevane::List;
using brevane::Reply;
using brevane::Value;

// Restart of a looping player after its last group, in ms.
constexpr double loop_pause = 500;

struct Player {
  Sequence seq;
  double seqlen = 0;
  bool running = false;
  std::size_t play = 0;    // first entry not yet scheduled
  std::size_t resume = 0;  // first entry of the group whose output is pending
  std::optional<double> offset;
  bool looping = false;
  std::vector<Value> stopmsgs;
};

struct Group {
  std::int64_t delta;
  List messages;
};

// Takes the next group off the play list.
std::optional<Group> nextmsgs(Player& p) {
  p.resume = p.play;
  if (p.play == p.seq.size()) return std::nullopt;
  Group g{p.seq[p.play].delta, {}};
  // The first entry joins whatever its delta, later ones only at delta 0: deltas 0, 0, 100 give a
  // group of two, then a group of one.
  do {
    g.messages.push_back(p.seq[p.play].message());
    ++p.play;
  } while (p.play < p.seq.size() && p.seq[p.play].delta == 0);
  return g;
}

// The first entry at or after t ms.
std::size_t drop(const Sequence& seq, double t) {
  // With deltas 0, 100, 50, a t of 120 leaves 20 after the second entry and returns 2; a t of
  // exactly 100 returns 1.
  std::size_t i = 0;
  while (i < seq.size() && t > static_cast<double>(seq[i].delta)) t -= static_cast<double>(seq[i++].delta);
  return i;
}

void set_offset(Player& p) {
  if (!p.offset) return;
  p.play = p.resume = drop(p.seq, *p.offset);
  p.offset.reset();
}

Reply stop(Player& p) {
  // The pending group was taken but not sent, so stepping back to it lets a later resume play it
  // instead of skipping it.
  p.play = p.resume;
  p.running = false;
  p.offset.reset();
  return Reply(p.stopmsgs, brevane::cancel_delay());
}

Reply resume(Player& p) {
  if (p.running) return {};
  set_offset(p);
  std::optional<Group> g = nextmsgs(p);
  if (!g) return {};
  double z = 0;
  // Entries after the first of a group have delta 0, so the sum up to play is the time of the
  // group about to sound.
  for (std::size_t i = 0; i < p.play; ++i) z += static_cast<double>(p.seq[i].delta);
  // Up to date before the sends: a listener may send straight back to this object.
  p.running = true;
  brevane::pd_send("timer", p.seqlen);
  brevane::pd_send("start", z);
  return Reply(brevane::pd_delay(0, std::move(g->messages)));
}

Reply start(Player& p) {
  if (p.running) return {};
  // A stored offset still wins over this rewind, because resume applies it before taking a group.
  p.play = p.resume = 0;
  return resume(p);
}

// A group handed back by the bridge (or any list while playing): out now, schedule the next.
Reply deliver(Player& p, const List& due) {
  // A group that arrives after a stop is dropped here.
  if (!p.running) return {};
  std::optional<Group> g = nextmsgs(p);
  if (g) return Reply(due, brevane::pd_delay(static_cast<double>(g->delta), std::move(g->messages)));
  // Cleared before the delayed "start" returns, since start ignores a running player.
  p.running = false;
  p.offset.reset();
  if (p.looping) return Reply(due, brevane::pd_delay(loop_pause, brevane::name("start")));
  return Reply(due);
}

Reply handle(Player& p, const Value& m) {
  if (const List* l = brevane::as_list(m)) return deliver(p, *l);
  double x;
  if (brevane::to_double(m, x)) {
    if (x == 0) return stop(p);
    if (x == 1) return resume(p);
    return {};
  }
  if (brevane::is_name(m, "bang")) {
    brevane::pd_send("timer", p.seqlen);
    return {};
  }
  if (brevane::is_name(m, "stop")) return stop(p);
  if (brevane::is_name(m, "start")) return start(p);
  if (brevane::is_name(m, "continue")) return resume(p);
  const brevane::Apply* a = brevane::as_apply(m);
  if (!a || a->args.empty()) return {};
  if (a->head == "offset") {
    if (!p.running) p.offset = brevane::to_double(a->args[0], x) ? x : 0.0;
  } else if (a->head == "loop") {
    // Anything but a non-zero number switches looping off.
    p.looping = brevane::to_double(a->args[0], x) && x != 0;
  }
  return {};
}

}  // namespace

std::string file_name(const Value& arg) {
  if (auto* n = std::get_if<brevane::Name>(&arg.v)) return n->id + ".mid";
  if (auto* t = std::get_if<brevane::Text>(&arg.v)) return t->str;
  return "";
}

brevane::Handler player(Sequence seq) {
  auto p = std::make_shared<Player>();
  // Summed before the move below empties seq.
  for (const Entry& e : seq) p->seqlen += static_cast<double>(e.delta);
  p->seq = std::move(seq);
  for (std::int64_t c = 1; c <= 16; ++c)
    p->stopmsgs.push_back(brevane::apply("ctl", {std::int64_t{0}, std::int64_t{123}, c}));
  brevane::Handler h;
  h.on_message = [p](const Value& m) { return handle(*p, m); };
  return h;
}

std::optional<brevane::Object> midiseq(const List& args) {
  if (args.size() != 1) return std::nullopt;
  return vexmor::guarded([&] {
    const std::string file = file_name(args[0]);
    const std::string found = file.empty() ? std::string() : vexmor::libsearch("midi", file);
    // Stays empty when no file is found, which gives a player without entries rather than an
    // error.
    TimedEvents events;
    if (!found.empty()) {
      std::optional<TimedEvents> loaded = load(found);
      if (!loaded) throw vexmor::failure{"midiseq: error loading " + file};
      events = std::move(*loaded);
    }
    // Decoding can throw, so the loaded line is posted only after it succeeds.
    brevane::Handler h = player(decode(events));
    if (!found.empty()) brevane::pd_post("midiseq: loaded " + vexmor::pfile(found));
    return brevane::control_object(std::move(h));
  });
}

}  // namespace midiseq

brevane::Creator vexmor::midiseq_creator() { return {1, midiseq::midiseq}; }
