/*
 * Checks the path from a MIDI file to a playable sequence: load turns the ticks of a file into
 * milliseconds, and decode turns the timed bytes into messages with deltas. The Convert fixture
 * writes files built by smf into its own temporary directory and loads them from there. Other
 * tests hand tracks or timed events straight to mix, convert_ppqn and decode, without a file.
 * Ticks are deltas in the smf builders but absolute in midifile::Track, and milliseconds stay
 * absolute until decode makes deltas of them.
 */
#include "seq/midiseq_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "seq/midiseq_smf.h"
#include "support/fixtures.h"

using brevane::apply;
using brevane::Value;
using midiseq::Entry;
using midiseq::Sequence;
using midiseq::TimedEvent;
using midiseq::TimedEvents;

namespace midiseq {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in
// namespace midiseq to be used for failed comparisons.
void PrintTo(const TimedEvent& e, std::ostream* os) {
  *os << e.ms << ":";
  for (int b : e.bytes) *os << " " << b;
}
void PrintTo(const Entry& e, std::ostream* os) { *os << e.delta << " " << brevane::to_string(e.message()); }
}  // namespace midiseq

namespace {

using smf::Bytes;
using Ints = std::vector<int>;

const Bytes tempo_half{0xFF, 0x51, 3, 3, 208, 144};  // 250000 us per quarter note

// The arguments are key, velocity and channel, the channel counted from 1.
Value note(int n, int v, int ch) { return apply("note", {n, v, ch}); }

// A sequence as its deltas and messages, as the player sends them.
std::vector<std::pair<std::int64_t, Value>> played(const Sequence& seq) {
  std::vector<std::pair<std::int64_t, Value>> out;
  for (const Entry& e : seq) out.emplace_back(e.delta, e.message());
  return out;
}

class Convert : public ::testing::Test {
 protected:
  headless::temp_dir tmp{"midiseq-convert"};
  const std::string dir = tmp.path();

  // The times of the events that load keeps from a file.
  std::vector<std::int64_t> times(const Bytes& file) {
    // A failed load leaves the list empty, just as a file without channel events does.
    std::vector<std::int64_t> out;
    auto events = load_bytes(file);
    if (events)
      for (const TimedEvent& e : *events) out.push_back(e.ms);
    return out;
  }
  std::optional<TimedEvents> load_bytes(const Bytes& file) {
    smf::write(dir + "/f.mid", file);
    return midiseq::load(dir + "/f.mid");
  }
};

TEST_F(Convert, TicksToMilliseconds) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::int64_t> ms;
  } cases[] = {
      {"480 ppqn, initial tempo",
       smf::file(480, {smf::track({{480, {0x90, 60, 64}}, {480, {0x80, 60, 0}}})}), {500, 1000}},
      {"480 ppqn, half the tempo from tick 480",
       smf::file(480, {smf::track({{480, tempo_half}, {0, {0x90, 60, 64}}, {480, {0x80, 60, 0}}})}),
       {500, 750}},
      {"96 ppqn, rounding adds up from event to event",
       smf::file(96, {smf::track({{1, {0x90, 60, 64}}, {1, {0x90, 61, 64}}, {1, {0x90, 62, 64}}})}),
       {5, 10, 15}},
      {"SMPTE 25 x 40: ticks are milliseconds",
       smf::file(smf::smpte(25, 40), {smf::track({{1, {0x90, 60, 1}}, {6, {0x90, 61, 1}}, {1227, {0x90, 62, 1}}})}),
       {1, 7, 1234}},
      {"SMPTE 30 x 80",
       smf::file(smf::smpte(30, 80), {smf::track({{1, {0x90, 60, 1}}, {1, {0x90, 61, 1}}, {1, {0x90, 62, 1}}})}),
       {0, 1, 1}},
      {"meta events only", smf::file(480, {smf::track({{0, tempo_half}, {100, smf::eot}})}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(times(c.file), c.ms) << c.what;
}

TEST_F(Convert, MetaEventsGoAfterTheirTempoIsUsed) {
  // The tempo change in the second track applies to the first track's later events.
  auto events = load_bytes(smf::file(480, {
      smf::track({{0, {0x90, 60, 64}}, {960, {0x80, 60, 0}}, {0, smf::eot}}),
      smf::track({{480, tempo_half}, {0, smf::eot}}),
  }));
  ASSERT_TRUE(events);
  // Ticks 0 to 480 take 500 ms and 480 to 960 take 250. The meta events are gone, and the
  // three-byte messages come padded to four bytes.
  EXPECT_EQ(*events, (TimedEvents{{0, {0x90, 60, 64, 0}}, {750, {0x80, 60, 0, 0}}}));
}

TEST(ConvertPpqn, HugeTimesStayWithinRange) {
  // 16.7 s per tick at the slowest tempo: 1e15 ticks would be far past any integer time.
  midiseq::Tempo slowest;
  slowest.tempo = 0xFFFFFF;
  const midifile::Track track{{0, {0x90, 60, 64, 0}}, {1'000'000'000'000'000, {0x80, 60, 0, 0}}};
  const TimedEvents out = midiseq::convert_ppqn(1, slowest, track);
  ASSERT_EQ(out.size(), 2u);
  // The exact product, about 1.7e19 ms, exceeds the 9.2e18 of a signed 64-bit integer. The time is
  // capped at 2^53, up to which a double holds each integer exactly.
  EXPECT_EQ(out[1].ms, std::int64_t{1} << 53);
  EXPECT_EQ(midiseq::decode(out)[1].delta, std::int64_t{1} << 53);
}

TEST_F(Convert, UnreadableFileHasNoResult) {
  EXPECT_FALSE(midiseq::load(dir + "/missing.mid"));
  // The header breaks off after two of its four length bytes.
  EXPECT_FALSE(load_bytes({'M', 'T', 'h', 'd', 0, 0}));
}

TEST(Mix, EqualTicksKeepTrackOrder) {
  using midifile::Track;
  // Ticks are absolute here. Both tracks have events at 10 and at 30, and those of the first
  // argument go first: 2 and 3 before 5, 4 before 7.
  Track a{{0, {1}}, {10, {2}}, {10, {3}}, {30, {4}}};
  Track b{{10, {5}}, {20, {6}}, {30, {7}}, {40, {8}}};
  Ints order;
  for (const auto& e : midiseq::mix(a, b)) order.push_back(e.bytes[0]);
  EXPECT_EQ(order, (Ints{1, 2, 3, 5, 6, 4, 7, 8}));
  // Swapping the arguments changes only the ties: 5 now precedes 2 and 3, and 7 precedes 4.
  order.clear();
  for (const auto& e : midiseq::mix(b, a)) order.push_back(e.bytes[0]);
  EXPECT_EQ(order, (Ints{1, 5, 2, 3, 6, 7, 4, 8}));
  EXPECT_TRUE(midiseq::mix({}, {}).empty());
}

TEST_F(Convert, TwoTracksAtOneTick) {
  auto events = load_bytes(smf::file(480, {
      smf::track({{0, {0x90, 60, 1}}, {0, {0x90, 61, 1}}}),
      smf::track({{0, {0x91, 70, 1}}}),
  }));
  ASSERT_TRUE(events);
  Ints status;
  for (const TimedEvent& e : *events) status.push_back(e.bytes[0] == 0x91 ? 70 : e.bytes[1]);
  EXPECT_EQ(status, (Ints{60, 61, 70}));
}

TEST_F(Convert, ManyTracksMergeByTickThenTrack) {
  // An odd number of tracks, ties at every tick: earlier tracks first, each track in its order.
  auto on = [](int n) { return Bytes{0x90, static_cast<unsigned char>(n), 1}; };
  // Notes 1, 6 and 9 fall at tick 0; 2, 3, 4, 8 and 10 at tick 4; 5, 7 and 11 at tick 8, as each
  // delta counts from the event before it in its track.
  auto events = load_bytes(smf::file(1000, {
      smf::track({{0, on(1)}, {4, on(2)}, {0, on(3)}}),
      smf::track({{4, on(4)}, {4, on(5)}}),
      smf::track({{0, on(6)}, {8, on(7)}}),
      smf::track({{4, on(8)}}),
      smf::track({{0, on(9)}, {4, on(10)}, {4, on(11)}}),
  }));
  ASSERT_TRUE(events);
  Ints notes;
  for (const TimedEvent& e : *events) notes.push_back(e.bytes[1]);
  EXPECT_EQ(notes, (Ints{1, 6, 9, 2, 3, 4, 8, 10, 5, 7, 11}));
}

// The low half of the status byte plus one is the channel, so 0x83 is channel 4. A note off
// becomes a note of velocity 0, whatever its release velocity. Programs count from 1 too. Bend
// takes its low seven bits first, so 0, 64 is 64 * 128 = 8192.
TEST(Decode, StatusTable) {
  struct Case {
    midifile::Bytes bytes;
    Value message;
  } cases[] = {
      {{0x83, 60, 64, 0}, note(60, 0, 4)},
      {{0x9F, 60, 0, 0}, note(60, 0, 16)},
      {{0x90, 60, 100, 0}, note(60, 100, 1)},
      {{0xA5, 61, 33, 0}, apply("polytouch", {61, 33, 6})},
      {{0xB0, 7, 100, 0}, apply("ctl", {100, 7, 1})},
      {{0xC2, 0, 0, 0}, apply("pgm", {1, 3})},
      {{0xD1, 90, 0, 0}, apply("touch", {90, 2})},
      {{0xE0, 0, 64, 0}, apply("bend", {8192, 1})},
      {{0xE0, 127, 127, 0}, apply("bend", {16383, 1})},
      {{0xE0, 0, 0, 0}, apply("bend", {0, 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(midiseq::decode(c.bytes), c.message) << c.bytes[0];
}

TEST(Decode, DeltasFromTheFirstChannelEvent) {
  // Silence before the first note is dropped; the system exclusive and the tune request go.
  TimedEvents events{{2000, {0x90, 60, 64, 0}},
                     {2100, {0xF0, 1, 2, 0xF7}},
                     {2150, {0xF6}},
                     {2300, {0x80, 60, 0, 0}},
                     {2300, {0x90, 62, 64, 0}}};
  // A dropped event does not reset the delta: the note off at 2300 comes 300 ms after the kept
  // event at 2000, not 150 after the one at 2150.
  EXPECT_EQ(played(midiseq::decode(events)),
            (std::vector<std::pair<std::int64_t, Value>>{{0, note(60, 64, 1)}, {300, note(60, 0, 1)}, {0, note(62, 64, 1)}}));
  EXPECT_TRUE(midiseq::decode(TimedEvents{{5, {0xF0, 0xF7}}}).empty());
}

TEST(Decode, DataByteAsStatusFailsWithoutALine) {
  try {
    // 0x40 has its high bit clear and so is no status byte. One such event fails the whole
    // sequence, though the first event is good.
    midiseq::decode(TimedEvents{{0, {0x90, 60, 64, 0}}, {10, {0x40, 1, 2, 0}}});
    FAIL() << "no failure";
  } catch (const vexmor::failure& f) {
    EXPECT_EQ(f.text, "");
  }
  // A note on with one data byte instead of two throws as well.
  EXPECT_THROW(midiseq::decode(midifile::Bytes{0x90, 60}), vexmor::failure);
}

}  // namespace

namespace {

TEST(DemoFile, IsAPhraseOnChannelOne) {
  const std::string path = VEXMOR_BINARY_DIR "/examples/demo.mid";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "demo.mid not built";
  std::optional<TimedEvents> events = midiseq::load(path);
  ASSERT_TRUE(events);
  Sequence seq = midiseq::decode(*events);
  ASSERT_EQ(seq.size(), 18u);
  std::int64_t len = 0;
  for (const Entry& e : seq) {
    len += e.delta;
    const Value m = e.message();
    const brevane::Apply* a = brevane::as_apply(m);
    ASSERT_TRUE(a && a->head == "note");
    EXPECT_EQ(a->args.back(), Value(1));
  }
  // Ten quarter notes at 100 bpm, less the gap after the last one.
  EXPECT_EQ(len, 5925);
}

}  // namespace
