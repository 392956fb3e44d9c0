/*
 * Drives an OSC sequence object on a simulated host and checks how it names, loads, plays,
 * records, merges and saves its events. A test sends messages with in() or through the "start" and
 * "sysex" receivers, then looks at the reply, the outlet, the log, the messages to "timer" and the
 * group pending on the clock. Time moves only through headless::advance, so expected positions are
 * exact sums. The headless state is global, which is why the fixture resets it before a test. The
 * take_ calls and timer() empty what they read, so calling them first discards leftovers from
 * earlier steps.
 */
#include "seq/oscseq.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdloader/classes.h"
#include "support/fixtures.h"
#include "support/headless.h"

using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::text;
using brevane::Value;
using headless::ObjectId;

namespace fs = std::filesystem;

namespace {

Value m(const std::string& address, double v) { return apply(address, {v}); }
// What "timer" gets along with a position: flag 1 when playing starts at t, flag 0 when a locate
// merely moves the idle position.
Value offset(double flag, double t) { return apply("offset", {flag, t}); }
Value bang = name("bang");
Value stop_msg = name("stop");

// /a 1 and /b 2 at 0, /c 3 at 100, /b 4 at 250.
const char* abcb = "# written by oscseq\n0 /a 1\n0 /b 2\n100 /c 3\n150 /b 4\n";

// The first column is the delta from the line before, so the last event falls at 0 + 0 + 100 + 150
// = 250. /b occurs twice so that tests can see a later value replace an earlier one.
std::string show(const std::vector<Value>& v) {
  std::string out;
  for (const Value& x : v) out += brevane::to_string(x) + " ";
  return out;
}

// Gives a test its own patch directory. tmp must stay declared before dir, because members are
// initialised in declaration order and dir reads tmp.path().
class Oscseq : public ::testing::Test {
 protected:
  headless::temp_dir tmp{"oscseq"};
  const std::string dir = tmp.path();

  void SetUp() override {
    headless::reset();
    headless::set_patchdir(dir);
  }

  // Creates the parent directories first, since an ofstream does not create them. Binary mode
  // keeps the bytes as given, which the comparison of the kept unreadable file depends on.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    std::ofstream(dir + "/" + rel, std::ios::binary) << text;
  }
  // The data lines of a saved file, as "delta address value".
  std::vector<std::string> data_lines(const std::string& rel) {
    // A file that cannot be opened yields an empty vector too, just like one that holds only
    // header lines.
    std::ifstream in(dir + "/" + rel);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
  }
  // Yields headless::no_object when the arguments are refused.
  ObjectId make(List args) { return headless::create_with(vexmor::oscseq_creator(), std::move(args)); }
  // An object playing the /a /b /c /b sequence from osc/abcb.osc.
  ObjectId make_abcb() {
    write("osc/abcb.osc", abcb);
    ObjectId id = make({name("abcb")});
    // Drops the "loaded" line so that later log checks start from nothing.
    headless::take_lines();
    return id;
  }
  brevane::Reply in(ObjectId id, const Value& msg) { return headless::send_inlet(id, msg); }
  // Returns what "timer" received since the last clearing and empties the record. A start sends
  // two values, the sequence length and then the offset; a stop sends only `stop`.
  std::vector<Value> timer() {
    std::vector<Value> t = headless::sent_to("timer");
    headless::take_sent();
    return t;
  }
  // The position an MMC play starts from: what "timer" gets as `offset` 1.
  double offs_of(ObjectId id) {
    // Learns the position by really starting there and aborting at once. No time passes in
    // between, so the position is unchanged afterwards, but whatever was playing or being recorded
    // is gone. Call it only when that no longer matters.
    headless::take_sent();
    in(id, apply("sysex", {List{127.0, 0.0, 6.0, 2.0}}));
    std::vector<Value> t = timer();
    in(id, name("abort"));
    headless::take_sent();
    // A start sends exactly two messages, so any other count means that none took place; -1 cannot
    // be mistaken for a position used here.
    if (t.size() != 2) return -1;
    // Argument 0 is the running flag, argument 1 the position.
    return std::get<double>(brevane::as_apply(t[1])->args[1].v);
  }
};

}  // namespace

// The last usable argument decides. A lone text has its final extension replaced, so "dir/x.y.mid"
// keeps the inner ".y", while a text in second place is taken literally, as "take2.txt" shows.
// Names and symbols get ".osc" appended even when they contain a dot. An empty text or a number in
// second place falls back to the first argument; in first place it leaves no file name at all.
TEST(OscseqNames, FileNameFromTheArguments) {
  struct Case {
    List args;
    const char* file;
  } cases[] = {
      {{name("song")}, "song.osc"},
      {{brevane::symbol("my-take")}, "my-take.osc"},
      {{brevane::symbol("take.v2")}, "take.v2.osc"},
      {{brevane::symbol("song"), brevane::symbol("my-take")}, "my-take.osc"},
      {{text("song.mid")}, "song.osc"},
      {{text("dir/x.y.mid")}, "dir/x.y.osc"},
      {{name("song"), name("take2")}, "take2.osc"},
      {{name("song"), text("take2.txt")}, "take2.txt"},
      {{name("song"), text("")}, "song.osc"},
      {{name("song"), Value(0)}, "song.osc"},
      {{Value(5)}, ""},
      {{text("")}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(oscseq::file_name(c.args), c.file) << brevane::to_string(c.args);
}

TEST_F(Oscseq, TakesOneOrTwoArguments) {
  EXPECT_EQ(make({}), headless::no_object);
  EXPECT_EQ(make({name("a"), name("b"), name("c")}), headless::no_object);
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{
                                        "E: oscseq: 1 or 2 creation arguments expected, 0 given",
                                        "E: oscseq: 1 or 2 creation arguments expected, 3 given"}));
  EXPECT_NE(make({name("a"), name("b")}), headless::no_object);
}

// The object must still be usable without a file: it listens on both receivers, and a start
// reports length 0 and then position 0.
TEST_F(Oscseq, AMissingFileGivesAnEmptySequenceSilently) {
  ObjectId id = make({name("nothing")});
  ASSERT_NE(id, headless::no_object);
  EXPECT_TRUE(headless::lines().empty());
  EXPECT_EQ(headless::listeners("start"), std::vector<ObjectId>{id});
  EXPECT_EQ(headless::listeners("sysex"), std::vector<ObjectId>{id});
  in(id, apply("start", {0.0}));
  EXPECT_EQ(timer(), (std::vector<Value>{0.0, offset(1, 0)}));
}

// Opening a FIFO for reading blocks until a writer appears, and /dev/zero has no end. A loader
// that tried to read them would hang this test rather than fail it.
TEST_F(Oscseq, WhatIsNoRegularFileIsNotLoaded) {
  fs::create_directories(dir + "/osc/dir.osc");
  ASSERT_EQ(mkfifo((dir + "/osc/fifo.osc").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/here.osc").c_str(), 0644), 0);  // where the search falls back to
  fs::create_symlink("/dev/zero", dir + "/osc/zero.osc");
  for (const char* n : {"dir", "fifo", "here", "zero"}) {
    ObjectId id = make({name(n)});
    EXPECT_TRUE(headless::lines().empty()) << n;
    in(id, apply("start", {0.0}));
    EXPECT_EQ(timer(), (std::vector<Value>{0.0, offset(1, 0)})) << n;
  }
}

TEST_F(Oscseq, LoadsFromTheOscDirectory) {
  write("osc/abcb.osc", abcb);
  ObjectId id = make({text("abcb.mid")});
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"oscseq: loaded osc/abcb.osc"}));
  in(id, apply("start", {0.0}));
  // The length is the time of the last event, 0 + 0 + 100 + 150 = 250.
  EXPECT_EQ(timer(), (std::vector<Value>{250.0, offset(1, 0)}));
}

TEST_F(Oscseq, ABadFileIsReportedAndLeavesAnEmptySequence) {
  write("osc/bad.osc", "0 /a 1\n5 /b\n");
  ObjectId id = make({name("x"), name("bad")});
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: oscseq: error loading " + dir + "/osc/bad.osc",
                                                              "E: bad.osc: 2: 5 /b"}));
  ASSERT_NE(id, headless::no_object);
  EXPECT_TRUE(in(id, apply("send", {1000.0})).empty());
}

// Events with the same time form one group, which is scheduled as a single list. When the delay
// expires, the list comes back to the object, which outputs it and schedules the next group.
TEST_F(Oscseq, PlaysGroupByGroup) {
  ObjectId id = make_abcb();
  brevane::Reply r = in(id, apply("start", {0.0}));
  EXPECT_EQ(timer(), (std::vector<Value>{250.0, offset(1, 0)}));
  // A start at 0 has no earlier events, so there is no state to output at once; even the group at
  // 0 goes through a delay of 0 ms.
  EXPECT_TRUE(r.messages.empty());
  ASSERT_TRUE(r.delay);
  EXPECT_EQ(r.delay->ms, 0);
  EXPECT_EQ(r.delay->message, Value(List{m("/a", 1), m("/b", 2)}));

  headless::advance(0);
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{m("/a", 1), m("/b", 2)}));
  // pending() gives the due time on the clock, whereas the reply's delay is relative. Below, 250
  // is therefore expected when the clock stands at 100.
  EXPECT_EQ(headless::pending(id), std::make_pair(100.0, Value(List{m("/c", 3)})));
  headless::advance(100);
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{m("/c", 3)}));
  EXPECT_EQ(headless::pending(id), std::make_pair(250.0, Value(List{m("/b", 4)})));
  headless::advance(150);
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{m("/b", 4)}));
  EXPECT_FALSE(headless::pending(id));
  // Still running after the end: a list is output, not ignored (Pd carries it flat, so each
  // element goes out as a message).
  in(id, List{m("/z", 1)});
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{name("/z"), 1.0}));
}

// The state a start sends holds the latest value per address from events strictly before the
// position. At 100, /c is not part of it but is the next group with delay 0. At 120, /c has moved
// into the state and /b follows after 250 - 120 = 130 ms. At 300, /b 4 has replaced /b 2 and
// nothing is left to play.
TEST_F(Oscseq, StartsWithTheStateAtItsPosition) {
  struct Case {
    double p;
    std::vector<Value> state;
    std::optional<std::pair<double, List>> next;
  } cases[] = {
      {100, {m("/a", 1), m("/b", 2)}, std::make_pair(0.0, List{m("/c", 3)})},
      {120, {m("/a", 1), m("/b", 2), m("/c", 3)}, std::make_pair(130.0, List{m("/b", 4)})},
      {300, {m("/a", 1), m("/b", 4), m("/c", 3)}, std::nullopt},
  };
  ObjectId id = make_abcb();
  for (const Case& c : cases)
    for (int again = 0; again < 2; ++again) {  // the second start at p reuses the first one's split
      brevane::Reply r = in(id, apply("start", {c.p}));
      EXPECT_EQ(r.messages, c.state) << c.p << ": " << show(r.messages);
      EXPECT_EQ(timer(), (std::vector<Value>{250.0, offset(1, c.p)}));
      if (c.next) {
        ASSERT_TRUE(r.delay && !brevane::is_cancel(*r.delay)) << c.p;
        EXPECT_EQ(r.delay->ms, c.next->first) << c.p;
        EXPECT_EQ(r.delay->message, Value(c.next->second)) << c.p;
      } else {
        EXPECT_FALSE(headless::pending(id)) << c.p;
      }
    }
}

// The first start leaves [/c 3] due at 100. The second has no group to put in its place, so it
// must cancel the delay explicitly, or /c would still come out.
TEST_F(Oscseq, AStartPastTheEndDropsTheGroupStillPending) {
  ObjectId id = make_abcb();
  in(id, apply("start", {0.0}));
  headless::advance(0);
  headless::take_outlet(id);
  in(id, apply("start", {300.0}));
  headless::take_outlet(id);
  headless::advance(1000);
  EXPECT_TRUE(headless::outlet(id).empty()) << show(headless::outlet(id));
}

// Unlike a start, send includes events exactly at the position: 100 yields /c, 99 does not.
// Without a number it uses the current position, which is 0 until `offset` moves it to 120.
TEST_F(Oscseq, SendReportsTheStateAtAPosition) {
  struct Case {
    Value msg;
    std::vector<Value> state;
  } cases[] = {
      {apply("send", {100.0}), {m("/a", 1), m("/b", 2), m("/c", 3)}},
      {apply("send", {99.0}), {m("/a", 1), m("/b", 2)}},
      {name("send"), {m("/a", 1), m("/b", 2)}},
      {apply("send", {name("x")}), {m("/a", 1), m("/b", 2)}},
      {apply("send", {1000.0}), {m("/a", 1), m("/b", 4), m("/c", 3)}},
  };
  ObjectId id = make_abcb();
  for (const Case& c : cases) EXPECT_EQ(in(id, c.msg).messages, c.state) << brevane::to_string(c.msg);
  in(id, apply("offset", {120.0}));
  EXPECT_EQ(in(id, name("send")).messages, (std::vector<Value>{m("/a", 1), m("/b", 2), m("/c", 3)}));
}

TEST_F(Oscseq, StopMergesTheTakeAtItsPosition) {
  write("osc/t.osc", "1010 /x 1\n30 /y 2\n");
  ObjectId id = make({name("t")});
  in(id, apply("record", {1.0}));
  // Moves the clock away from zero between arming and starting, so that recorded times prove to
  // count from the start and not from arming or from the clock's origin.
  headless::advance(5000);
  in(id, apply("start", {1000.0}));
  // The position is now 1010, the time of /x. Both /m messages are recorded there, and the third
  // one at 1040, the time of /y.
  headless::advance(10);
  in(id, m("/m", 1));
  in(id, m("/m", 2));
  headless::advance(30);
  in(id, m("/m", 3));
  headless::advance(460);
  timer();
  EXPECT_TRUE(brevane::is_cancel(*in(id, stop_msg).delay));
  EXPECT_EQ(timer(), std::vector<Value>{stop_msg});
  in(id, name("save"));
  // At equal times the events already in the sequence come before the recorded ones, and recorded
  // ones keep their order of arrival. The deltas are rebuilt after the merge: /y was 30 after /x
  // and is now 30 after /m 2.
  EXPECT_EQ(data_lines("osc/t.osc"), (std::vector<std::string>{"   1010.00  /x 1", "      0.00  /m 1", "      0.00  /m 2",
                                                               "     30.00  /y 2", "      0.00  /m 3"}));
  // The position is the 1000 it started from plus 10 + 30 + 460 elapsed. The length below stays
  // 1040, the last event, because running on in silence adds nothing.
  EXPECT_EQ(offs_of(id), 1500);
  in(id, apply("start", {0.0}));
  EXPECT_EQ(timer()[0], Value(1040.0));
}

// Same timing as for a stop, but /m must be gone. The position still advances to 1000 + 10 + 490 =
// 1500: abort throws away the recording, not the elapsed time.
TEST_F(Oscseq, AbortDiscardsTheTake) {
  write("osc/t.osc", "1010 /x 1\n30 /y 2\n");
  ObjectId id = make({name("t")});
  in(id, apply("record", {1.0}));
  in(id, apply("start", {1000.0}));
  headless::advance(10);
  in(id, m("/m", 1));
  headless::advance(490);
  timer();
  EXPECT_TRUE(brevane::is_cancel(*in(id, name("abort")).delay));
  EXPECT_EQ(timer(), std::vector<Value>{stop_msg});
  EXPECT_EQ(in(id, apply("send", {5000.0})).messages, (std::vector<Value>{m("/x", 1), m("/y", 2)}));
  EXPECT_EQ(offs_of(id), 1500);
  in(id, apply("start", {0.0}));
  EXPECT_EQ(timer()[0], Value(1040.0));
}

// An idle stop still reaches "timer", but no playing time has elapsed that could be added to the
// position.
TEST_F(Oscseq, StopWhileIdleKeepsThePosition) {
  ObjectId id = make_abcb();
  in(id, apply("offset", {700.0}));
  in(id, stop_msg);
  EXPECT_EQ(timer(), std::vector<Value>{stop_msg});
  EXPECT_EQ(offs_of(id), 700);
}

// The second start throws away the unmerged take with /lost, yet recording stays armed, so /kept
// is recorded at 10 and merged by the stop.
TEST_F(Oscseq, ANewStartOrAbortDropsTheTake) {
  ObjectId id = make({name("t")});
  in(id, apply("record", {1.0}));
  in(id, apply("start", {0.0}));
  in(id, m("/lost", 1));
  headless::advance(10);
  in(id, apply("start", {0.0}));
  headless::advance(10);
  in(id, m("/kept", 2));
  in(id, stop_msg);
  EXPECT_EQ(in(id, apply("send", {1000.0})).messages, std::vector<Value>{m("/kept", 2)});
}

// Arming works in the middle of a run: /after is recorded at 5, the time elapsed since the start.
// Disarming ends recording without discarding what was taken, so the stop still merges /after and
// the recorded `offset`.
TEST_F(Oscseq, RecordsOnlyWhileArmed) {
  ObjectId id = make({name("t")});
  in(id, apply("start", {0.0}));
  in(id, m("/before", 1));
  headless::advance(5);
  in(id, apply("record", {1.0}));
  in(id, m("/after", 2));
  in(id, List{m("/list", 3)});          // lists are played, never recorded
  in(id, apply("offset", {500.0}));     // during a take: recorded, the position stays
  in(id, apply("record", {name("x")}));  // not a number: disarms
  in(id, m("/disarmed", 4));
  headless::advance(5);
  in(id, stop_msg);
  EXPECT_EQ(in(id, apply("send", {1000.0})).messages, (std::vector<Value>{m("/after", 2), m("offset", 500)}));
  // 5 + 5 ms elapsed; the recorded `offset` 500 had no influence on the position.
  EXPECT_EQ(offs_of(id), 10);
}

// An idle, armed bang opens a short take at the current position. The bang goes out to ask the
// hosts for their values, and a stop scheduled 250 ms later merges the replies, so the position
// ends at 2000 + 250.
TEST_F(Oscseq, SnapshotRecordsTheStateAtThePosition) {
  ObjectId id = make({name("t")});
  in(id, apply("offset", {2000.0}));
  EXPECT_TRUE(in(id, bang).empty());  // not armed: ignored
  in(id, apply("record", {1.0}));
  brevane::Reply r = in(id, bang);
  EXPECT_EQ(r.messages, std::vector<Value>{bang});
  EXPECT_EQ(headless::pending(id), std::make_pair(250.0, stop_msg));
  in(id, m("/a", 5));  // the hosts' reply at the same logical time
  headless::advance(250);
  EXPECT_EQ(timer(), std::vector<Value>{stop_msg});
  EXPECT_EQ(offs_of(id), 2250);
  // /a arrived before the clock moved, so it is stored at exactly 2000: absent from the state at
  // 1999, present at 2000.
  EXPECT_EQ(in(id, apply("send", {1999.0})).messages, std::vector<Value>{});
  EXPECT_EQ(in(id, apply("send", {2000.0})).messages, std::vector<Value>{m("/a", 5)});
}

TEST_F(Oscseq, ABangDuringATakeIsRecorded) {
  ObjectId id = make({name("t")});
  in(id, apply("record", {1.0}));
  // Starting at 5 rather than 0 avoids the request for the state that an armed start at 0 makes on
  // an empty sequence, and gives the recorded bang a time that shows up in the length.
  in(id, apply("start", {5.0}));
  EXPECT_TRUE(in(id, bang).messages.empty());
  headless::advance(10);
  in(id, stop_msg);
  in(id, name("save"));
  // A bang cannot be written; the file holds nothing but the header.
  EXPECT_TRUE(data_lines("t.osc").empty());
  timer();
  in(id, apply("start", {0.0}));
  // The bang still counts as an event in memory: it was recorded at 5, so the length is 5 although
  // the file has no data line.
  EXPECT_EQ(timer()[0], Value(5.0));
}

// All three conditions are needed for the outgoing bang: armed, position 0 and an empty sequence.
// Each of the other starts here breaks just one of them.
TEST_F(Oscseq, AnArmedStartAtZeroOnAnEmptySequenceAsksForTheState) {
  ObjectId id = make({name("t")});
  EXPECT_TRUE(in(id, apply("start", {0.0})).messages.empty());  // not armed
  in(id, apply("record", {1.0}));
  EXPECT_EQ(in(id, apply("start", {0.0})).messages, std::vector<Value>{bang});
  EXPECT_TRUE(in(id, apply("start", {5.0})).messages.empty());
  ObjectId full = make_abcb();
  in(full, apply("record", {1.0}));
  EXPECT_EQ(in(full, apply("start", {0.0})).messages, std::vector<Value>{});
}

// The pending delay carries its own copy of the group, so [/c 3] still comes out at 100 after the
// clear. No successor is found then, and /b at 250 is not played.
TEST_F(Oscseq, ClearWhilePlayingLetsTheScheduledGroupOut) {
  ObjectId id = make_abcb();
  in(id, apply("start", {0.0}));
  headless::advance(0);
  headless::take_outlet(id);
  in(id, name("clear"));
  headless::advance(1000);
  EXPECT_EQ(headless::take_outlet(id), std::vector<Value>{m("/c", 3)});
  EXPECT_EQ(in(id, name("send")).messages, std::vector<Value>{});
  timer();
  in(id, apply("start", {0.0}));
  EXPECT_EQ(timer()[0], Value(0.0));
}

TEST_F(Oscseq, ListsArePlayedOnlyWhileRunning) {
  ObjectId id = make_abcb();
  EXPECT_TRUE(in(id, List{m("/z", 1)}).empty());
  in(id, apply("start", {0.0}));
  headless::advance(0);
  headless::take_outlet(id);
  // The pending [/c 3] is skipped: the list is output and [/b 4] scheduled in its place.
  brevane::Reply r = in(id, List{m("/z", 1)});
  EXPECT_EQ(r.messages, (std::vector<Value>{name("/z"), 1.0}));  // Pd carries the list flat
  // A list from the inlet is handled like the scheduled group coming back, so the next group is
  // timed by its distance from the skipped one: 250 - 100 = 150 ms from now, not at its original
  // time.
  EXPECT_EQ(headless::pending(id), std::make_pair(150.0, Value(List{m("/b", 4)})));
}

// A bare number sent to "start" acts as a start at that position: the state up to 120 comes out,
// and the rest is due 250 - 120 = 130 ms later.
TEST_F(Oscseq, FollowsTheStartReceiver) {
  ObjectId id = make_abcb();
  headless::send("start", 120.0);
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{m("/a", 1), m("/b", 2), m("/c", 3)}));
  EXPECT_EQ(headless::pending(id), std::make_pair(130.0, Value(List{m("/b", 4)})));
}

TEST_F(Oscseq, SaveWritesTheFileOrReportsTheError) {
  ObjectId id = make({name("x"), name("y")});
  headless::take_lines();
  in(id, name("save"));
  EXPECT_EQ(headless::line_texts(), std::vector<std::string>{"oscseq: saved y.osc"});
  // A lone number gives no file name, so the save fails and the error ends with an empty name.
  ObjectId none = make({Value(3)});
  headless::take_lines();
  in(none, name("save"));
  EXPECT_EQ(headless::line_texts(), std::vector<std::string>{"E: oscseq: error saving "});
}

TEST_F(Oscseq, AFileThatFailedToLoadIsKeptByTheFirstSave) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += i == 500 ? "10 /x\n" : "10 /x " + std::to_string(i) + "\n";
  write("osc/take.osc", text);
  write("osc/good.osc", abcb);
  ObjectId id = make({name("take")});
  ObjectId good = make({name("good")});
  headless::take_lines();
  for (int i = 0; i < 2; ++i) in(id, name("save"));
  in(good, name("save"));
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{
                                        "oscseq: kept the unreadable old file as osc/take.unreadable.osc",
                                        "oscseq: saved osc/take.osc",
                                        "oscseq: saved osc/take.osc",
                                        "oscseq: saved osc/good.osc",
                                    }));
  std::ifstream copy(dir + "/osc/take.unreadable.osc", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), text);
  EXPECT_FALSE(fs::exists(dir + "/osc/take.unreadable-2.osc"));
  EXPECT_FALSE(fs::exists(dir + "/osc/good.unreadable.osc"));
}

// A command is exactly four elements, 127, a device number, 6 and the command; the device number
// is not checked. The framing bytes 240 and 247 must not be present. A locate, 68, needs eleven
// elements with 6 and 1 after it, so the last three cases fail on one detail each.
TEST_F(Oscseq, MmcCommands) {
  enum Effect { ignored, stops, starts, arms, disarms };
  struct Case {
    List bytes;
    Effect effect;
  } cases[] = {
      {{127, 0, 6, 1}, stops},
      {{127, 33, 6, 9}, stops},
      {{127, 127, 6, 2}, starts},
      {{127, 5, 6, 3}, starts},
      {{127, 0, 6, 6}, arms},
      {{127, 0, 6, 7}, disarms},
      {{127.0, 0.0, 6.0, 2.0}, starts},
      {{127, 0, 6, 0}, ignored},
      {{127, 0, 6, 4}, ignored},
      {{127, 0, 6, 5}, ignored},
      {{127, 0, 6, 8}, ignored},
      {{127, 0, 6, 10}, ignored},
      {{127, 0, 6, -1}, ignored},
      {{127, 0, 6, 68}, ignored},
      {{240, 127, 0, 6, 2, 247}, ignored},
      {{127, 0, 6, 2, 0}, ignored},
      {{127, 0, 6}, ignored},
      {{126, 0, 6, 2}, ignored},
      {{127, 0, 7, 2}, ignored},
      {{127, 0, 6, name("x")}, ignored},
      {{127, 0, 6, 68, 6, 2, 0, 0, 1, 0, 0}, ignored},
      {{127, 0, 6, 68, 5, 1, 0, 0, 1, 0, 0}, ignored},
      {{127, 0, 6, 68, 6, 1, 0, 0, 1, 0}, ignored},
  };
  for (const Case& c : cases) {
    // A fresh object per case, because arming and position would otherwise carry over. The two
    // routes below do share one object, so a branch that starts it has to abort it again.
    headless::reset();
    headless::set_patchdir(dir);
    ObjectId id = make({name("t")});
    in(id, apply("offset", {1500.0}));
    // Through the receiver (elements as arguments) and from the inlet (one list argument).
    for (bool through : {true, false}) {
      headless::take_sent();
      // A send through the receiver returns no reply, so one is built from the outlet; the comma
      // operator guarantees that the send happens first.
      brevane::Reply r = through ? (headless::send("sysex", c.bytes), brevane::Reply(headless::take_outlet(id)))
                                 : in(id, apply("sysex", {c.bytes}));
      // Output from the inlet route is in the outlet as well. Without this, the check after the
      // start below would see the echoed `record` too.
      headless::take_outlet(id);
      std::vector<Value> t = timer();
      std::string what = brevane::to_string(c.bytes) + (through ? " through sysex" : " at the inlet");
      switch (c.effect) {
        case ignored:
          EXPECT_TRUE(r.messages.empty() && t.empty()) << what;
          break;
        case stops:
          EXPECT_EQ(t, std::vector<Value>{stop_msg}) << what;
          break;
        case starts:
          EXPECT_EQ(t, (std::vector<Value>{0.0, offset(1, 1500)})) << what;
          // Returns to idle with no time elapsed, so the second route finds the position at 1500
          // again.
          in(id, name("abort"));
          break;
        case arms:
        case disarms:
          EXPECT_EQ(r.messages, std::vector<Value>{apply("record", {c.effect == arms ? 1.0 : 0.0})}) << what;
          EXPECT_TRUE(t.empty()) << what;
          // Arming cannot be read directly. The sequence is empty, so a start at 0 sends a bang
          // exactly when recording is armed.
          in(id, apply("start", {0.0}));
          EXPECT_EQ(headless::take_outlet(id), c.effect == arms ? std::vector<Value>{bang} : std::vector<Value>{})
              << what;
          in(id, name("abort"));
          break;
      }
    }
  }
}

// A frame is 1000/30 ms and a subframe a hundredth of that; the result is rounded to whole
// milliseconds: 50 subframes are 16.67, giving 17, and 1 subframe is 0.33, giving 0. Only the low
// five bits of the hour count, so 97 reads as 1 and 127 as 31; the last case lies a third of a
// millisecond below 32 hours and rounds up to it.
TEST(OscseqMmc, LocateReadsThirtyFramesPerSecond) {
  struct Case {
    int h, m, s, f, sf;
    double ms;
  } cases[] = {
      {0, 0, 1, 15, 0, 1500.0}, {0, 0, 0, 0, 50, 17.0},       {97, 0, 0, 0, 0, 3600000.0},
      {1, 0, 0, 0, 0, 3600000.0}, {0, 0, 0, 0, 1, 0.0},       {0, 0, 0, 0, 2, 1.0},
      {127, 59, 59, 29, 99, 115200000.0},
  };
  for (const Case& c : cases) EXPECT_EQ(oscseq::locate_ms(c.h, c.m, c.s, c.f, c.sf), c.ms) << c.h << " " << c.sf;
}

TEST_F(Oscseq, LocateWhileIdleOnlyMovesThePosition) {
  ObjectId id = make_abcb();
  // One second and 15 frames make 1500 ms. Being idle, the object sends "timer" only the offset
  // with flag 0, without a length.
  headless::send("sysex", List{127, 0, 6, 68, 6, 1, 0, 0, 1, 15, 0});
  EXPECT_TRUE(headless::outlet(id).empty());
  EXPECT_FALSE(headless::pending(id));
  EXPECT_EQ(headless::sent_to("timer"), std::vector<Value>{offset(0, 1500)});
  EXPECT_EQ(offs_of(id), 1500);
}

// Reaching the end does not stop the object, so this locate behaves like a start at 160: length
// and offset go to "timer", the state comes out, and /b is due 250 - 160 = 90 ms from now.
// Subframes above 99 carry into the next frame.
TEST_F(Oscseq, LocateWhilePlayingRestartsThere) {
  ObjectId id = make_abcb();
  in(id, apply("start", {0.0}));
  headless::advance(1000);  // played to the end; still running
  headless::take_outlet(id);
  timer();
  headless::send("sysex", List{127, 0, 6, 68, 6, 1, 0, 0, 0, 3, 180});  // 3 frames 180 subframes = 160 ms
  EXPECT_EQ(timer(), (std::vector<Value>{250.0, offset(1, 160)}));
  EXPECT_EQ(headless::take_outlet(id), (std::vector<Value>{m("/a", 1), m("/b", 2), m("/c", 3)}));
  EXPECT_EQ(headless::pending(id), std::make_pair(headless::now() + 90, Value(List{m("/b", 4)})));
}

TEST_F(Oscseq, PauseMergesLikeStop) {
  ObjectId id = make({name("t")});
  in(id, apply("record", {1.0}));
  in(id, apply("start", {100.0}));
  headless::advance(20);
  in(id, m("/p", 1));
  // Command 9 has to merge the take without a separate stop: /p was recorded at 100 + 20 = 120,
  // which the two sends around that time confirm.
  headless::send("sysex", List{127, 0, 6, 9});
  EXPECT_EQ(in(id, apply("send", {119.0})).messages, std::vector<Value>{});
  EXPECT_EQ(in(id, apply("send", {120.0})).messages, std::vector<Value>{m("/p", 1)});
}
