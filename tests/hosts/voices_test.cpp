/*
 * Runs the voice allocator through scripted note-ons, note-offs and listings and checks which
 * voice each step gives. Every case in the table starts from a fresh state made by initvoc, and
 * its steps share that state, so their order matters. After each step the test also checks that
 * the state is consistent, and at the end of a case it compares the order of the used and free
 * lists, which decides what later notes would get.
 */
#include "hosts/voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vexmor::note_voice;
using vexmor::voice_key;

// One step of a case: a note-on ('+'), a note-off ('-') or a listing ('?') of a channel.
struct Step {
  char op;
  int chan;
  int note;
  int voice = -1;                    // expected voice of '+' and '-'; -1: '-' frees nothing
  std::vector<note_voice> listed{};  // expected result of '?'
};

struct Case {
  std::string name;
  int nvoices;
  std::vector<Step> steps;
  // Order counts in both lists: the front of used is the voice stolen next, the front of free the
  // one handed out next.
  std::vector<int> used;
  std::vector<int> free;
};

// In the stealing case notes 60 and 64 fill both voices, so 67 takes voice 0 from 60 and used
// becomes 1, 0. The entry of 60 is gone by then, so its late note-off finds nothing and does not
// cut off 67.
const std::vector<Case> cases = {
    {"fresh voices in ascending order", 4,
     {{'+', 1, 60, 0}, {'+', 1, 64, 1}, {'+', 1, 67, 2}},
     {0, 1, 2}, {3}},
    {"steal the oldest; the stolen note's off changes nothing", 2,
     {{'+', 1, 60, 0}, {'+', 1, 64, 1}, {'+', 1, 67, 0}, {'-', 1, 60, -1},
      {'?', 1, 0, -1, {{64, 1}, {67, 0}}}, {'-', 1, 67, 0}, {'+', 1, 72, 0}},
     {1, 0}, {}},
    {"released voices are reused in release order", 2,
     {{'+', 1, 60, 0}, {'+', 1, 64, 1}, {'-', 1, 60, 0}, {'-', 1, 64, 1}, {'+', 1, 70, 0}, {'+', 1, 71, 1}},
     {0, 1}, {}},
    {"release order other than allocation order", 3,
     {{'+', 1, 60, 0}, {'+', 1, 64, 1}, {'+', 1, 67, 2}, {'-', 1, 64, 1}, {'-', 1, 60, 0}, {'+', 1, 50, 1}},
     {2, 1}, {0}},
    {"re-striking a sounding key keeps its voice and its age", 2,
     {{'+', 1, 60, 0}, {'+', 1, 64, 1}, {'+', 1, 60, 0}, {'+', 1, 67, 0}},
     {1, 0}, {}},
    {"off of a key never struck, and a second off", 2,
     {{'-', 1, 60, -1}, {'+', 1, 60, 0}, {'-', 1, 60, 0}, {'-', 1, 60, -1}},
     {}, {1, 0}},
    {"the same note on two channels takes two voices", 3,
     {{'+', 1, 60, 0}, {'+', 2, 60, 1}, {'-', 1, 60, 0}, {'?', 2, 0, -1, {{60, 1}}}, {'?', 1, 0, -1, {}}},
     {1}, {2, 0}},
    {"listing keeps note order and lists a stolen voice once", 2,
     {{'+', 3, 64, 0}, {'+', 3, 60, 1}, {'?', 3, 0, -1, {{60, 1}, {64, 0}}}, {'+', 3, 70, 0},
      {'?', 3, 0, -1, {{60, 1}, {70, 0}}}, {'?', 4, 0, -1, {}}},
     {1, 0}, {}},
    {"one voice: every new note steals voice 0", 1,
     {{'+', 1, 60, 0}, {'+', 1, 62, 0}, {'-', 1, 60, -1}, {'?', 1, 0, -1, {{62, 0}}}, {'-', 1, 62, 0}},
     {}, {0}},
};

TEST(Voices, AllocationCases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vexmor::voices s = vexmor::initvoc(c.nvoices);
    std::vector<note_voice> listed;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (st.op == '+') {
        EXPECT_EQ(vexmor::alloc(s, {st.chan, st.note}), st.voice);
      } else if (st.op == '-') {
        auto v = vexmor::dealloc(s, {st.chan, st.note});
        EXPECT_EQ(v.value_or(-1), st.voice);
      } else {
        // The vector is reused between listings, so get_notes has to replace what it holds, even
        // by nothing.
        vexmor::get_notes(s, st.chan, listed);
        EXPECT_EQ(listed, st.listed);
      }
      // The invariants hold after every step.
      std::vector<int> seen(static_cast<std::size_t>(c.nvoices), 0);
      // Each voice must be counted exactly once over both lists, neither lost nor held twice.
      for (int v : s.used) ++seen[static_cast<std::size_t>(v)];
      for (int v : s.free) ++seen[static_cast<std::size_t>(v)];
      EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(c.nvoices), 1));
      EXPECT_EQ(s.notes.size(), s.used.size());
      for (int v : s.used)
        EXPECT_EQ(1, std::count_if(s.notes.begin(), s.notes.end(), [v](const auto& e) { return e.second == v; }));
    }
    EXPECT_EQ(s.used, c.used);
    EXPECT_EQ(s.free, c.free);
  }
}

TEST(Voices, InitvocFreesEveryVoiceInOrder) {
  vexmor::voices s = vexmor::initvoc(3);
  EXPECT_TRUE(s.notes.empty());
  EXPECT_TRUE(s.used.empty());
  EXPECT_EQ(s.free, (std::vector<int>{0, 1, 2}));
}

}  // namespace
