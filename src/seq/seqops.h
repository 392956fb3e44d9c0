// Operations on timed message sequences: grouping, walking to a position, state messages,
// turning a take into deltas, merging and compacting. Times are milliseconds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bridge/value.h"

namespace oscseq {

using brevane::List;
using brevane::Value;

/// One sequence entry: the time since the entry before (or since 0 for the first) and a message.
struct Entry {
  double delta = 0;
  Value msg;
  friend bool operator==(const Entry&, const Entry&) = default;
};

using Sequence = std::vector<Entry>;

/// A recorded message with the Pd logical time at which it arrived.
struct Timed {
  double time = 0;
  Value msg;
};

/// The entries of a sequence not yet scheduled: a shared, unchanging sequence and where they begin.
struct PlayList {
  std::shared_ptr<const Sequence> seq;
  std::size_t pos = 0;
  bool empty() const { return !seq || pos >= seq->size(); }
};

/// A group: an entry and the entries right after it whose delta is 0, played together.
struct Group {
  double delta = 0;
  List msgs;
};

/// The next group of the play list, which moves past it; none when the list is empty.
std::optional<Group> nextmsgs(PlayList& play);

/// The two walks to a position: `inclusive` consumes entries at or before it, `strict` only those before.
enum class Walk { inclusive, strict };

/// How far a walk got: the time left from the last consumed entry to the position, and how
/// many leading entries it consumed.
struct Dropped {
  double rest = 0;
  std::size_t consumed = 0;
};

/// Walks `s` to position t by subtracting each delta from t in turn.
Dropped drop(Walk walk, double t, std::span<const Entry> s);

/// One message per key (a message without its last argument), holding the key's last value,
/// in the order the keys first appear; messages without arguments take no part.
std::vector<Value> state_messages(std::span<const Value> msgs);
/// The same over the messages of entries.
std::vector<Value> state_messages(std::span<const Entry> entries);

/// The take as a sequence whose first delta counts from t0 (timed messages oldest first).
Sequence deltas(double t0, std::span<const Timed> timed);

/// `s` with d added to its first delta.
Sequence shift(double d, Sequence s);

/// Merges xs (its first delta counting from absolute time x) and ys (from y) into one sequence
/// counting from t, in one pass; at equal times entries of xs come first.
Sequence mix(double t, double x, const Sequence& xs, double y, const Sequence& ys);

/// The state messages of `msgs`, each as an entry with delta 0.
Sequence mkmsgs(std::span<const Value> msgs);

/// `s` with its leading entries of delta 0 reduced to their state messages; unchanged when
/// its first delta is not 0.
Sequence comp(Sequence s);

/// The sequence with a take (timed messages oldest first, begun at Pd time `startt`) merged in at
/// position `offs`: existing entries come first at equal times, and the group at 0 is compacted.
/// Unchanged when the take is empty.
Sequence merge_take(const Sequence& seq, double offs, double startt, std::span<const Timed> take);

/// The sum of all deltas (0.0 for the empty sequence).
double seq_length(std::span<const Entry> s);

}  // namespace oscseq
