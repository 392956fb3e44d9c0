#include "seq/seqops.h"

#include <string>
#include <unordered_map>

namespace oscseq {

namespace {

// The key of a message with arguments, as text: the head, then every argument but the last.
// Most messages are OSC control messages with one argument, whose key is their address.
bool key_of(const Value& m, std::string& key) {
  const brevane::Apply* a = brevane::as_apply(m);
  if (!a || a->args.empty()) return false;
  key = a->head;
  for (std::size_t i = 0; i + 1 < a->args.size(); ++i) {
    key += '\0';
    key += brevane::to_string(a->args[i]);
  }
  return true;
}

// Collects state messages one at a time: the last value of each key, keys in first-seen order.
struct StateTable {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<Value> out;
  std::string key;

  void add(const Value& m) {
    if (!key_of(m, key)) return;
    auto [it, fresh] = index.try_emplace(key, out.size());
    if (fresh)
      out.push_back(m);
    else
      out[it->second] = m;
  }
};

}  // namespace

std::optional<Group> nextmsgs(PlayList& play) {
  if (play.empty()) return std::nullopt;
  const Sequence& s = *play.seq;
  Group g{s[play.pos].delta, {s[play.pos].msg}};
  ++play.pos;
  while (play.pos < s.size() && s[play.pos].delta == 0) g.msgs.push_back(s[play.pos++].msg);
  return g;
}

Dropped drop(Walk walk, double t, std::span<const Entry> s) {
  std::size_t n = 0;
  while (n < s.size() && (walk == Walk::inclusive ? t >= s[n].delta : t > s[n].delta)) {
    t -= s[n].delta;
    ++n;
  }
  return {t, n};
}

std::vector<Value> state_messages(std::span<const Value> msgs) {
  StateTable table;
  for (const Value& m : msgs) table.add(m);
  return std::move(table.out);
}

std::vector<Value> state_messages(std::span<const Entry> entries) {
  StateTable table;
  for (const Entry& e : entries) table.add(e.msg);
  return std::move(table.out);
}

Sequence deltas(double t0, std::span<const Timed> timed) {
  Sequence out;
  out.reserve(timed.size());
  double prev = t0;
  for (const Timed& m : timed) {
    out.push_back({m.time - prev, m.msg});
    prev = m.time;
  }
  return out;
}

Sequence shift(double d, Sequence s) {
  if (!s.empty()) s.front().delta += d;
  return s;
}

Sequence mix(double t, double x, const Sequence& xs, double y, const Sequence& ys) {
  Sequence out;
  out.reserve(xs.size() + ys.size());
  std::size_t i = 0, j = 0;
  // An entry that follows the last one emitted from its own list keeps its delta as it is:
  // the same value as (x + dx) - t without the rounding of the subtraction.
  auto delta = [&](double base, double d, double abs) { return t == base ? d : abs - t; };
  while (i < xs.size() && j < ys.size()) {
    double tx = x + xs[i].delta, ty = y + ys[j].delta;
    if (tx <= ty) {
      out.push_back({delta(x, xs[i].delta, tx), xs[i].msg});
      t = x = tx;
      ++i;
    } else {
      out.push_back({delta(y, ys[j].delta, ty), ys[j].msg});
      t = y = ty;
      ++j;
    }
  }
  // The rest of one list, its first delta counted from t.
  auto tail = [&](double base, const Sequence& s, std::size_t k) {
    for (bool first = true; k < s.size(); ++k, first = false)
      out.push_back({first && t != base ? s[k].delta + (base - t) : s[k].delta, s[k].msg});
  };
  tail(x, xs, i);
  tail(y, ys, j);
  return out;
}

Sequence mkmsgs(std::span<const Value> msgs) {
  Sequence out;
  for (Value& m : state_messages(msgs)) out.push_back({0.0, std::move(m)});
  return out;
}

Sequence comp(Sequence s) {
  std::size_t n = 0;
  while (n < s.size() && s[n].delta == 0) ++n;
  if (n == 0) return s;
  StateTable table;
  for (std::size_t k = 0; k < n; ++k) table.add(s[k].msg);
  Sequence out;
  out.reserve(table.out.size() + (s.size() - n));
  for (Value& m : table.out) out.push_back({0.0, std::move(m)});
  for (std::size_t k = n; k < s.size(); ++k) out.push_back(std::move(s[k]));
  return out;
}

Sequence merge_take(const Sequence& seq, double offs, double startt, std::span<const Timed> take) {
  if (take.empty()) return seq;
  return comp(mix(0.0, 0.0, seq, offs, deltas(startt, take)));
}

double seq_length(std::span<const Entry> s) {
  double sum = 0.0;
  for (const Entry& e : s) sum += e.delta;
  return sum;
}

}  // namespace oscseq
