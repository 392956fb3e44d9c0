/*
 * Drives the midiseq object in a headless host whose clock the tests move by hand. Objects made
 * with make go through the file search, while play wraps a given sequence in a player without a
 * file. The effects of a message show in the reply, at the outlet, in the sends to "timer" and
 * "start" and in the pending delay. Reading the outlet or the sends also empties them, so tests
 * often read them just to drop earlier output before the step they check. Delayed groups come out
 * only through advance, even those due at once.
 */
#include "seq/midiseq.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pdloader/classes.h"
#include "seq/midiseq_smf.h"
#include "support/fixtures.h"
#include "support/headless.h"

using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::text;
using brevane::Value;
using headless::ObjectId;

namespace {

namespace fs = std::filesystem;

// As it leaves the outlet: Pd carries floats.
Value note(int n) { return apply("note", {double(n), 64.0, 1.0}); }

// Entries at the absolute times 0, 0, 100, 100 and 250.
midiseq::Sequence five() {
  // An entry is a delta, a status byte and two data bytes. A delta of 0 puts an entry into the
  // group of the one before it.
  return {{0, 0x90, 1, 64}, {0, 0x90, 2, 64}, {100, 0x90, 3, 64}, {0, 0x90, 4, 64}, {150, 0x90, 5, 64}};
}

// As the handler answers them, or as they leave the outlet (Pd carries floats).
std::vector<Value> stopmsgs(bool as_pd = false) {
  // The arguments are value, controller and channel, one message for each of the channels 1 to 16.
  std::vector<Value> out;
  for (int c = 1; c <= 16; ++c)
    out.push_back(as_pd ? apply("ctl", {0.0, 123.0, double(c)}) : apply("ctl", {0, 123, c}));
  return out;
}

class Midiseq : public ::testing::Test {
 protected:
  headless::temp_dir tmp{"midiseq"};
  const std::string dir = tmp.path();

  // Tests compare absolute clock times such as 100 and 250, so each has to begin with a reset
  // host.
  void SetUp() override {
    headless::reset();
    headless::set_patchdir(dir);
  }

  ObjectId make(List args) { return headless::create_with(vexmor::midiseq_creator(), std::move(args)); }
  // An object playing `seq` straight, without a file.
  ObjectId play(midiseq::Sequence seq) {
    // The lambda captures the sequence by value, so the creator does not depend on the caller's
    // copy.
    brevane::Creator c{1, [seq](const List&) { return brevane::control_object(midiseq::player(seq)); }};
    return headless::create_with(c, {0});
  }
  void write(const std::string& rel, const smf::Bytes& b) {
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    smf::write(dir + "/" + rel, b);
  }
  brevane::Reply in(ObjectId id, const Value& m) { return headless::send_inlet(id, m); }
  std::vector<Value> out(ObjectId id) { return headless::take_outlet(id); }
  // What went to "timer" and "start" since the last call, in order, as "timer 250" etc.
  std::vector<std::string> sends() {
    std::vector<std::string> r;
    for (const headless::Sent& s : headless::take_sent()) r.push_back(s.receiver + " " + brevane::to_string(s.message));
    return r;
  }
  using Strings = std::vector<std::string>;
};

TEST_F(Midiseq, CreationSearchesMidiAndLoads) {
  // 480 ppqn: 96 ticks are 100 ms.
  write("midi/song.mid", smf::file(480, {smf::track({{0, {0x90, 60, 64}}, {96, {0x80, 60, 0}}, {0, smf::eot}})}));
  ObjectId id = make({name("song")});
  EXPECT_EQ(headless::line_texts(), (Strings{"midiseq: loaded midi/song.mid"}));
  in(id, name("bang"));
  // bang reports the length without starting to play: 96 of 480 ticks are a fifth of a 500 ms
  // quarter note.
  EXPECT_EQ(sends(), (Strings{"timer 100.0"}));
  in(id, name("start"));
  headless::advance(100);
  EXPECT_EQ(out(id), (std::vector<Value>{apply("note", {60.0, 64.0, 1.0}), apply("note", {60.0, 0.0, 1.0})}));

  headless::take_lines();
  make({text("midi/song.mid")});  // a text is taken as it is
  EXPECT_EQ(headless::line_texts(), (Strings{"midiseq: loaded midi/song.mid"}));

  // Any symbol from Pd is a name and gets ".mid", whatever characters it holds.
  for (const char* n : {"my-song", "5song", "song+1", "song.v2"}) {
    write(std::string("midi/") + n + ".mid", smf::file(480, {smf::track({{0, {0x90, 60, 64}}, {0, smf::eot}})}));
    headless::take_lines();
    make({brevane::symbol(n)});
    EXPECT_EQ(headless::line_texts(), (Strings{std::string("midiseq: loaded midi/") + n + ".mid"}));
  }
}

TEST_F(Midiseq, UnreadableFileGivesAnErrorLineAndAnInertObject) {
  // The header announces six bytes but only five follow, which cuts the division word short.
  write("midi/bad.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1});
  write("midi/text.mid", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    Value arg;
    const char* line;
  } cases[] = {
      {name("song"), "E: midiseq: error loading song.mid"},
      {name("bad"), "E: midiseq: error loading bad.mid"},
      {text("text.mid"), "E: midiseq: error loading text.mid"},
      // FIFOs where the search looks and where it falls back to: passed over, never opened.
      {name("fifo"), "E: midiseq: error loading fifo.mid"},
      {name("here"), "E: midiseq: error loading here.mid"},
      {name("dir"), "E: midiseq: error loading dir.mid"},
  };
  // The midi directory exists by now, made by the write calls above.
  ASSERT_EQ(mkfifo((dir + "/midi/fifo.mid").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/here.mid").c_str(), 0644), 0);
  fs::create_directories(dir + "/midi/dir.mid");
  for (const Case& c : cases) {
    headless::take_lines();
    ObjectId id = make({c.arg});
    EXPECT_FALSE(headless::exists(id));  // an inert result is a failed creation, as in Pd
    EXPECT_EQ(headless::line_texts(), (Strings{c.line}));
    EXPECT_TRUE(in(id, name("stop")).empty());
  }
}

// An argument that names no file is not an error: the object is made, prints no line and has
// nothing to play.
TEST_F(Midiseq, NoNameGivesAnEmptySequence) {
  for (Value arg : {Value(3), text("")}) {
    headless::take_lines();
    ObjectId id = make({arg});
    EXPECT_TRUE(headless::lines().empty());
    in(id, name("bang"));
    EXPECT_TRUE(in(id, name("start")).empty());
    // This comes from the bang alone; starting an empty sequence sends neither "timer" nor
    // "start".
    EXPECT_EQ(sends(), (Strings{"timer 0.0"}));
    // Stop answers in full even when nothing plays: the 16 controller messages and a cancelled
    // delay.
    brevane::Reply r = in(id, name("stop"));
    EXPECT_EQ(r.messages, stopmsgs());
    ASSERT_TRUE(r.delay);
    EXPECT_TRUE(brevane::is_cancel(*r.delay));
  }
  EXPECT_EQ(headless::create_with(vexmor::midiseq_creator(), {}), headless::no_object);
}

TEST_F(Midiseq, PlaysGroupsStepByStep) {
  ObjectId id = play(five());
  brevane::Reply r = in(id, name("start"));
  // The whole length is sent first, then the time playing starts from. The first group waits for a
  // delay of 0, so the reply itself holds no messages yet.
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 0.0"}));
  EXPECT_TRUE(r.messages.empty());
  ASSERT_TRUE(r.delay);
  EXPECT_EQ(r.delay->ms, 0);

  headless::advance(0);
  EXPECT_EQ(out(id), (std::vector<Value>{note(1), note(2)}));
  // pending gives the due time on the clock, not the wait: 100 here, and after the next group 100
  // + 150 = 250.
  EXPECT_EQ(headless::pending(id)->first, 100);
  // One millisecond before the due time nothing may come out.
  headless::advance(99);
  EXPECT_TRUE(out(id).empty());
  headless::advance(1);
  EXPECT_EQ(out(id), (std::vector<Value>{note(3), note(4)}));
  EXPECT_EQ(headless::pending(id)->first, 250);
  headless::advance(150);
  EXPECT_EQ(out(id), (std::vector<Value>{note(5)}));
  EXPECT_FALSE(headless::pending(id));
  EXPECT_TRUE(sends().empty());

  // Idle again: a stale delivery does nothing, a new start plays from the beginning.
  EXPECT_TRUE(in(id, List{note(9)}).empty());
  in(id, name("start"));
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 0.0"}));
}

// Playing begins at once with the first group at or after the offset. An offset of 120 skips to
// the group at 250 and reports "start 250.0"; 100 hits a group exactly and includes both of its
// entries; 300 lies past the last entry, so nothing is sent.
TEST_F(Midiseq, Offsets) {
  struct Case {
    const char* what;
    std::vector<Value> before;  // sent before the run
    Value run;
    Strings sent;
    std::vector<Value> first;  // the first group output
  } cases[] = {
      {"between entries", {apply("offset", {120.0})}, name("start"), {"timer 250.0", "start 250.0"}, {note(5)}},
      {"exactly at an entry", {apply("offset", {100.0})}, name("continue"), {"timer 250.0", "start 100.0"},
       {note(3), note(4)}},
      {"float 1 continues", {apply("offset", {100.0})}, Value(1.0), {"timer 250.0", "start 100.0"},
       {note(3), note(4)}},
      {"a symbol is 0", {apply("offset", {100.0}), apply("offset", {name("x")})}, name("continue"),
       {"timer 250.0", "start 0.0"}, {note(1), note(2)}},
      {"past the end", {apply("offset", {300.0})}, name("continue"), {}, {}},
      {"a stop clears it", {apply("offset", {120.0}), name("stop")}, name("start"), {"timer 250.0", "start 0.0"},
       {note(1), note(2)}},
      {"without argument", {apply("offset", {})}, name("start"), {"timer 250.0", "start 0.0"}, {note(1), note(2)}},
  };
  for (const Case& c : cases) {
    // Objects of earlier cases may still have groups pending, but the clock advances by 0 only, so
    // their later groups do not come due here.
    ObjectId id = play(five());
    for (const Value& m : c.before) in(id, m);
    // Drops what the preparing messages gave, such as the 16 messages of a stop.
    out(id);
    sends();
    in(id, c.run);
    EXPECT_EQ(sends(), c.sent) << c.what;
    headless::advance(0);
    EXPECT_EQ(out(id), c.first) << c.what;
  }
}

// The first continue finds nothing to play and clears the offset. Were it still 300, the start at
// the end would have nothing to play either.
TEST_F(Midiseq, OffsetPastTheEndIsUsedUp) {
  ObjectId id = play(five());
  in(id, apply("offset", {300.0}));
  EXPECT_TRUE(in(id, name("continue")).empty());
  EXPECT_TRUE(in(id, name("continue")).empty());
  EXPECT_TRUE(sends().empty());
  in(id, name("start"));
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 0.0"}));
}

TEST_F(Midiseq, StopAndContinue) {
  ObjectId id = play(five());
  in(id, name("start"));
  // At 50 ms the group at 0 is out and the one at 100 is waiting.
  headless::advance(50);
  out(id);
  sends();
  brevane::Reply r = in(id, Value(0.0));  // the float 0 stops
  EXPECT_EQ(r.messages, stopmsgs());
  EXPECT_TRUE(r.delay && brevane::is_cancel(*r.delay));
  EXPECT_FALSE(headless::pending(id));
  // The reply above holds integers; the same messages at the outlet are floats and are dropped
  // here.
  out(id);

  // Continue plays the waiting group at once, without the 50 ms that were left of its delay. The
  // time reported is its place in the sequence, 100, not the clock's 50.
  in(id, name("continue"));
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 100.0"}));
  headless::advance(0);
  EXPECT_EQ(out(id), (std::vector<Value>{note(3), note(4)}));
  headless::advance(150);
  EXPECT_EQ(out(id), (std::vector<Value>{note(5)}));
  // At the end the play list is empty: continue has nothing to play.
  EXPECT_TRUE(in(id, name("continue")).empty());
  EXPECT_TRUE(sends().empty());
}

TEST_F(Midiseq, IgnoresStartContinueAndOffsetWhilePlaying) {
  ObjectId id = play(five());
  in(id, name("start"));
  headless::advance(0);
  out(id);
  sends();
  for (Value m : {name("start"), name("continue"), Value(1.0), apply("offset", {200.0}), Value(2.0), name("foo"),
                  apply("loop", {})}) {
    EXPECT_TRUE(in(id, m).empty()) << brevane::to_string(m);
  }
  EXPECT_TRUE(sends().empty());
  // The group due at 100 has stayed pending through all of these messages.
  EXPECT_EQ(headless::pending(id)->first, 100);
  in(id, name("stop"));
  in(id, name("continue"));  // the offset sent while playing was dropped
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 100.0"}));
}

TEST_F(Midiseq, ForeignListWhilePlayingIsTheDueGroup) {
  ObjectId id = play(five());
  in(id, name("start"));
  headless::advance(0);
  out(id);
  // A delay carries its group back to the object as a list, so the player takes this list for the
  // group that came due. It outputs the elements and schedules the group after the waiting one,
  // note 5.
  brevane::Reply r = in(id, List{note(7)});
  // Pd carries the list flat: each of its elements is a message of the group.
  EXPECT_EQ(r.messages, (std::vector<Value>{name("note"), 7.0, 64.0, 1.0}));
  ASSERT_TRUE(r.delay);
  EXPECT_EQ(r.delay->ms, 150);  // the group at 100 is skipped
  EXPECT_EQ(r.delay->message, Value(List{apply("note", {5, 64, 1})}));
}

TEST_F(Midiseq, LoopRestartsAfterHalfASecond) {
  ObjectId id = play(five());
  in(id, apply("loop", {1.0}));
  in(id, name("start"));
  headless::advance(250);
  out(id);
  sends();
  // The last group went out at 250, so the restart is due 500 ms later, at 750.
  EXPECT_EQ(headless::pending(id)->first, 750);
  in(id, apply("loop", {0.0}));  // read only at the end: this run still restarts
  headless::advance(499);
  EXPECT_TRUE(out(id).empty());
  headless::advance(1);
  EXPECT_EQ(sends(), (Strings{"timer 250.0", "start 0.0"}));
  EXPECT_EQ(out(id), (std::vector<Value>{note(1), note(2)}));
  headless::advance(250);
  // One advance runs through both remaining groups: notes 3 and 4, then 5.
  EXPECT_EQ(out(id).size(), 3u);
  EXPECT_FALSE(headless::pending(id));  // looping is off now
}

TEST_F(Midiseq, StopWithinTheLoopPause) {
  ObjectId id = play(five());
  in(id, apply("loop", {1.0}));
  in(id, name("start"));
  // This is halfway through the pause, with the restart due at 750. The advance to 1500 below
  // would show it if the stop had not cancelled it.
  headless::advance(500);
  out(id);
  sends();
  in(id, name("stop"));
  headless::advance(1000);
  EXPECT_EQ(out(id), stopmsgs(true));
  EXPECT_TRUE(sends().empty());
}

TEST_F(Midiseq, LoopArgumentsOtherThanNumbersSwitchItOff) {
  ObjectId id = play({{0, 0x90, 1, 64}});
  in(id, apply("loop", {1.0}));
  in(id, apply("loop", {name("on")}));
  in(id, name("start"));
  // If looping were still on, the single note would come again at 500 ms.
  headless::advance(1000);
  EXPECT_EQ(out(id), (std::vector<Value>{note(1)}));
}

}  // namespace
