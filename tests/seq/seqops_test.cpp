/*
 * Checks the operations on delta-timed sequences, in which each entry pairs a message with the
 * wait since the entry before it. Inputs are small enough to work out by hand, and results are
 * compared as whole sequences. The tests start with reading a sequence group by group or up to a
 * position, then cover building, merging and reducing sequences. The merge_take cases join these
 * ideas: recorded messages with absolute times go in at a position, and repeated keys at time 0
 * collapse to one.
 */
#include "seq/seqops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oscseq;
using brevane::apply;
using brevane::name;

namespace {

// One argument only, so the address alone is the key when messages are reduced and v is the value
// that gets replaced.
Value m(const std::string& address, double v) { return apply(address, {v}); }
Value a = name("a"), b = name("b"), c = name("c"), d = name("d");

// Used for failure output only; std::to_string prints six decimals, so deltas that differ less
// than that look alike here.
std::string show(const Sequence& s) {
  std::string out;
  for (const Entry& e : s) out += "(" + std::to_string(e.delta) + " " + brevane::to_string(e.msg) + ")";
  return out;
}

}  // namespace

TEST(Seqops, NextmsgsTakesAGroupAndAdvances) {
  // A group is one entry plus the zero deltas after it: 5, 0, 0 belong together and the 7 starts
  // the next group, which leaves pos at 3.
  auto seq = std::make_shared<const Sequence>(Sequence{{5, a}, {0, b}, {0.0, c}, {7, d}});
  PlayList play{seq, 0};
  std::optional<Group> g = nextmsgs(play);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delta, 5);
  EXPECT_EQ(g->msgs, (List{a, b, c}));
  EXPECT_EQ(play.pos, 3u);
  g = nextmsgs(play);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delta, 7);
  EXPECT_EQ(g->msgs, (List{d}));
  EXPECT_FALSE(nextmsgs(play));
  EXPECT_TRUE(play.empty());
  // A PlayList without a sequence must behave like one that has been played to its end.
  PlayList none;
  EXPECT_FALSE(nextmsgs(none));
}

TEST(Seqops, WalksToAPosition) {
  // The entries lie at absolute times 100, 150 and 175.
  const Sequence s{{100, a}, {50, b}, {25, c}};
  struct Case {
    Walk walk;
    double t;
    double rest;
    std::size_t consumed;
  } cases[] = {
      {Walk::inclusive, 150, 0, 2}, {Walk::strict, 150, 50, 1},    {Walk::strict, 160, 10, 2},
      {Walk::inclusive, 0, 0, 0},   {Walk::strict, 0, 0, 0},       {Walk::inclusive, 99, 99, 0},
      {Walk::inclusive, 100, 0, 1}, {Walk::inclusive, 1000, 825, 3}, {Walk::strict, 1000, 825, 3},
  };
  for (const Case& k : cases) {
    // Inclusive also consumes an entry exactly at t, strict stops before it. At t = 150 inclusive
    // takes two entries with rest 0, while strict takes one and leaves 150 - 100 = 50. Past the
    // end the rest keeps growing: 1000 - 175 = 825.
    Dropped r = drop(k.walk, k.t, s);
    EXPECT_EQ(r.consumed, k.consumed) << k.t << (k.walk == Walk::strict ? " strict" : " inclusive");
    EXPECT_DOUBLE_EQ(r.rest, k.rest) << k.t;
  }
  EXPECT_EQ(drop(Walk::strict, 10, Sequence{}).consumed, 0u);
}

TEST(Seqops, StateMessagesKeepOnePerKeyWithItsLastValue) {
  struct Case {
    const char* what;
    std::vector<Value> in;
    std::vector<Value> out;
  } cases[] = {
      {"osc", {m("/a", 1), m("/b", 2), name("bang"), m("/a", 3)}, {m("/a", 3), m("/b", 2)}},
      {"key without the last argument",
       {apply("f", {1.0, 10.0}), apply("f", {2.0, 20.0}), apply("f", {1.0, 30.0})},
       {apply("f", {1.0, 30.0}), apply("f", {2.0, 20.0})}},
      {"no arguments", {name("bang"), Value(3.0)}, {}},
      {"empty", {}, {}},
  };
  // The key is the head with all arguments but the last, so f(1, 10) and f(1, 30) share one. The
  // later value wins but stays in the place of the first; messages without arguments have no value
  // to keep and drop out.
  for (const Case& k : cases) EXPECT_EQ(state_messages(std::span<const Value>(k.in)), k.out) << k.what;
}

TEST(Seqops, DeltasCountFromTheTakesStart) {
  std::vector<Timed> take{{1000, a}, {1000, b}, {1250, c}};
  // Input times are absolute: c at 1250 follows b at 1000, hence 250.
  EXPECT_EQ(deltas(1000, take), (Sequence{{0, a}, {0, b}, {250, c}}));
  EXPECT_TRUE(deltas(5, {}).empty());
}

TEST(Seqops, ShiftMovesTheFirstEntryOnly) {
  // Every later entry is relative to the one before, so adding 5 to the first delta alone moves
  // the whole sequence by 5.
  EXPECT_EQ(shift(5, {{1, a}, {2, b}}), (Sequence{{6, a}, {2, b}}));
  EXPECT_TRUE(shift(5, {}).empty());
}

TEST(Seqops, MixMergesByAbsoluteTime) {
  struct Case {
    const char* what;
    double t, x;
    Sequence xs;
    double y;
    Sequence ys;
    Sequence out;
  } cases[] = {
      {"interleaved, existing first at equal times", 0, 0, {{100, a}, {50, b}}, 120, {{0, c}, {30, d}},
       {{100, a}, {20, c}, {30, b}, {0, d}}},
      {"empty existing", 0, 0, {}, 500, {{0, c}, {30, d}}, {{500, c}, {30, d}}},
      {"empty take", 0, 0, {{100, a}, {50, b}}, 500, {}, {{100, a}, {50, b}}},
      {"take before everything", 0, 0, {{100, a}}, 10, {{5, c}}, {{15, c}, {85, a}}},
      {"take after the end", 0, 0, {{100, a}}, 300, {{5, c}, {1, d}}, {{100, a}, {205, c}, {1, d}}},
      {"both empty", 0, 0, {}, 10, {}, {}},
  };
  // In the first case the existing entries lie at 100 and 150, the new ones at 120 and 150.
  // Merging gives deltas 100, 20, 30 and 0, with b ahead of d at the shared time.
  for (const Case& k : cases) EXPECT_EQ(mix(k.t, k.x, k.xs, k.y, k.ys), k.out) << k.what << ": " << show(mix(k.t, k.x, k.xs, k.y, k.ys));
}

TEST(Seqops, MixKeepsTheDeltasOfEntriesThatStayTogether) {
  // 0.1 + 0.2 - 0.1 is not 0.2 in binary; consecutive existing entries must keep their deltas.
  Sequence xs{{0.1, a}, {0.2, b}, {0.3, c}};
  Sequence out = mix(0, 0, xs, 10, {{0, d}});
  ASSERT_EQ(out.size(), 4u);
  // Exact comparison matters: a tolerant one would also accept a delta recomputed from summed
  // times.
  EXPECT_EQ(out[1].delta, 0.2);
  EXPECT_EQ(out[2].delta, 0.3);
}

TEST(Seqops, CompReducesTheGroupAtZero) {
  EXPECT_EQ(comp({{0, m("/a", 1)}, {0, m("/b", 2)}, {0, m("/a", 3)}, {10, m("/a", 4)}}),
            (Sequence{{0, m("/a", 3)}, {0, m("/b", 2)}, {10, m("/a", 4)}}));
  // The first delta is 5, so nothing lies at time 0 and the repeated key at 5 stays.
  EXPECT_EQ(comp({{5, m("/a", 1)}, {0, m("/a", 2)}}), (Sequence{{5, m("/a", 1)}, {0, m("/a", 2)}}));
  EXPECT_EQ(comp({{0, m("/a", 1)}, {0, name("bang")}}), (Sequence{{0, m("/a", 1)}}));
  EXPECT_TRUE(comp({}).empty());
  EXPECT_EQ(mkmsgs(std::vector<Value>{m("/a", 1), m("/a", 2)}), (Sequence{{0, m("/a", 2)}}));
}

TEST(Seqops, MergeTakePlacesItAtItsPosition) {
  Sequence seq{{100, a}, {50, b}};
  std::vector<Timed> take{{1000, c}, {1030, d}};
  // The take began at 1000 and is placed at 120, so its messages land at 120 and 150.
  EXPECT_EQ(merge_take(seq, 120, 1000, take), (Sequence{{100, a}, {20, c}, {30, b}, {0, d}}));
  EXPECT_EQ(merge_take(seq, 120, 1000, {}), seq);
  // Repeated snapshots at 0 leave one entry per key there.
  Sequence state{{0, m("/a", 1)}, {10, m("/b", 2)}};
  std::vector<Timed> snap{{7, m("/a", 5)}, {7, m("/c", 6)}};
  EXPECT_EQ(merge_take(state, 0, 7, snap), (Sequence{{0, m("/a", 5)}, {0, m("/c", 6)}, {10, m("/b", 2)}}));
}

TEST(Seqops, LengthIsTheSumOfDeltas) {
  EXPECT_EQ(seq_length(Sequence{{100, a}, {50, b}, {25, c}}), 175.0);
  EXPECT_EQ(seq_length(Sequence{}), 0.0);
}
