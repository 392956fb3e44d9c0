/*
 * Builds small MIDI files as byte vectors, parses them and checks the tracks, ticks and event
 * bytes that come back, or that nothing comes back. Most tests go through parse_exact, which
 * yields a null pointer for refused input, so they assert the result before dereferencing it. The
 * accepting tests fix how events are stored, the refusing ones cut or damage data at chosen
 * places, and one sweep changes a byte at a time and checks only general rules. The last two tests
 * cover the event byte container and loading from disk.
 */
#include "bridge/midifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "seq/midiseq_smf.h"
#include "support/fixtures.h"

namespace {

using smf::Bytes;
using Ints = std::vector<int>;

// Parses a copy in a buffer of exactly the data's size, so that the sanitizer sees any read
// past the end.
std::unique_ptr<midifile::File> parse_exact(const Bytes& b) {
  // The copy is freed when this function returns, while the tests go on to read tracks and events,
  // so the parsed file must own its bytes and not point into its input.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[b.size() ? b.size() : 1]);
  std::copy(b.begin(), b.end(), copy.get());
  return midifile::parse({copy.get(), b.size()});
}

// Flattens a track into ticks and integer lists, so that one comparison covers the number, order,
// timing and content of its events.
std::vector<std::pair<std::int64_t, Ints>> events(const midifile::Track& t) {
  std::vector<std::pair<std::int64_t, Ints>> out;
  for (const midifile::Event& e : t) out.push_back({e.tick, e.bytes.ints()});
  return out;
}

TEST(Midifile, ReadsTracksWithAbsoluteTicksAndResolvedRunningStatus) {
  Bytes f = smf::file(480, {
      smf::track({{0, {0xFF, 0x51, 3, 7, 0xA1, 0x20}}, {0, smf::eot}}),
      smf::track({{0, {0x91, 60, 100}},
                  {240, {62, 90}},                   // running status
                  {240, {0x81, 60, 64}},
                  {0, {62, 0}},                      // running status of the note off
                  {10, {0xC2, 5}},                   // one data byte
                  {0, {0xD3, 70}},
                  {5, {0xF0, 3, 1, 2, 0xF7}},        // system exclusive, length dropped
                  {0, {0xE0, 0, 64}},                // running status survives the sysex
                  {0, {0xFF, 0x01, 2, 'h', 'i'}},
                  {1, {0xB0, 7, 100}},
                  {0, smf::eot}}),
  });
  auto file = parse_exact(f);
  ASSERT_TRUE(file);
  midifile::Info i = midifile::info(*file);
  EXPECT_EQ(i.format, 1);
  // Division is 0 when time counts in ticks per quarter note; resolution then holds those ticks.
  EXPECT_EQ(i.division, 0);
  EXPECT_EQ(i.resolution, 480);
  EXPECT_EQ(i.ntracks, 2);
  const auto& tracks = midifile::get_tracks(*file);
  ASSERT_EQ(tracks.size(), 2u);
  using P = std::pair<std::int64_t, Ints>;
  // The length byte of a meta event is not stored: FF 51 03 07 A1 20 comes back as 255, 81, 7,
  // 161, 32.
  EXPECT_EQ(events(tracks[0]), (std::vector<P>{{0, {255, 81, 7, 161, 32}}, {0, {255, 47}}}));
  // Ticks are running sums of the deltas: 0, 240 and 240 put the third event at 480, and a delta
  // of 0 keeps the next one there. Channel events are padded with zeros to four bytes, so C2 05
  // becomes C2 05 00 00, and an event sent under running status gets its status byte back.
  EXPECT_EQ(events(tracks[1]), (std::vector<P>{{0, {0x91, 60, 100, 0}},
                                                {240, {0x91, 62, 90, 0}},
                                                {480, {0x81, 60, 64, 0}},
                                                {480, {0x81, 62, 0, 0}},
                                                {490, {0xC2, 5, 0, 0}},
                                                {490, {0xD3, 70, 0, 0}},
                                                {495, {240, 1, 2, 247}},
                                                {495, {0xE0, 0, 64, 0}},
                                                {495, {255, 1, 'h', 'i'}},
                                                {496, {0xB0, 7, 100, 0}},
                                                {496, {255, 47}}}));
}

// With SMPTE time the file stores the frame rate negated in the high byte of the division, so 25
// frames of 40 ticks is E7 28. The parser must give the rate back as a positive number, with the
// ticks per frame as the resolution.
TEST(Midifile, ReportsSmpteDivision) {
  struct Case {
    int fps, tpf;
  } cases[] = {{24, 4}, {25, 40}, {29, 100}, {30, 80}};
  for (auto c : cases) {
    auto file = parse_exact(smf::file(smf::smpte(c.fps, c.tpf), {smf::track({{0, smf::eot}})}));
    ASSERT_TRUE(file) << c.fps;
    EXPECT_EQ(midifile::info(*file).division, c.fps);
    EXPECT_EQ(midifile::info(*file).resolution, c.tpf);
  }
}

TEST(Midifile, TakesWhatOtherReadersAccept) {
  // A track without End of Track, an unknown chunk before it, a longer header, a huge delta,
  // and junk after the last declared track.
  Bytes f{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 9, 9};
  Bytes alien{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
  // 0x0FFFFFFF is the largest delta that four bytes of seven bits can hold. With the first event
  // at tick 0, it is also the absolute tick expected of the last one, which also shows that no End
  // of Track event is made up.
  Bytes t = smf::track({{0, {0x90, 60, 64}}, {0x0FFFFFFF, {0x80, 60, 0}}});
  f.insert(f.end(), alien.begin(), alien.end());
  f.insert(f.end(), t.begin(), t.end());
  f.push_back(0);
  auto file = parse_exact(f);
  ASSERT_TRUE(file);
  ASSERT_EQ(midifile::get_tracks(*file).size(), 1u);
  EXPECT_EQ(events(midifile::get_tracks(*file)[0]).back(),
            (std::pair<std::int64_t, Ints>{0x0FFFFFFF, {0x80, 60, 0, 0}}));
  // An empty file of no tracks is a file, with nothing in it.
  auto none = parse_exact(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 1, 0xE0});
  ASSERT_TRUE(none);
  EXPECT_TRUE(midifile::get_tracks(*none).empty());
}

TEST(Midifile, RefusesEveryTruncation) {
  Bytes f = smf::file(480, {smf::track({{0, {0x90, 60, 64}},
                                        {480, {60, 0}},
                                        {0, {0xFF, 0x51, 3, 3, 0xD0, 0x90}},
                                        {10, {0xF0, 3, 1, 2, 0xF7}},
                                        {5, {0xC2, 5}},
                                        {0, smf::eot}})});
  // The whole file must parse first, or the refusals below could have a cause other than the cut.
  ASSERT_TRUE(parse_exact(f));
  // Cuts that fall between two events must fail too. A missing End of Track alone is tolerated,
  // but here the track's declared length reaches past the bytes that are left.
  for (std::size_t n = 0; n < f.size(); ++n)
    EXPECT_FALSE(parse_exact(Bytes(f.begin(), f.begin() + static_cast<long>(n)))) << n << " bytes";
}

TEST(Midifile, RefusesCorruptFiles) {
  // Wraps a body in a valid header for one track at 480 ticks (01 E0) and computes the chunk
  // length from the body, so that only the events can be the reason for a refusal.
  auto with_track = [](Bytes body) {
    Bytes f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k'};
    smf::be(f, static_cast<std::uint32_t>(body.size()), 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}},
      {"RIFF wrapper", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}},
      {"header length past the end", {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 1, 0xE0}},
      {"no ticks per quarter note", smf::file(0, {smf::track({{0, smf::eot}})})},
      {"no ticks per frame", smf::file(smf::smpte(25, 0), {smf::track({{0, smf::eot}})})},
      {"fewer tracks than declared",
       [] {
         Bytes f = smf::file(96, {smf::track({{0, smf::eot}})});
         // Byte 11 is the low byte of the header's track count: two are declared, one follows.
         f[11] = 2;
         return f;
       }()},
      {"track length past the end",
       [] {
         Bytes f = smf::file(96, {smf::track({{0, {0x90, 60, 64}}, {0, smf::eot}})});
         // Byte 21 is the low byte of the first track's length, after 14 header bytes, the chunk's
         // name and three higher length bytes.
         f[21] = 100;
         return f;
       }()},
      {"data byte without a status", with_track({0, 60, 64, 0, 0xFF, 0x2F, 0})},
      {"five-byte delta", with_track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 64})},
      {"status where a data byte belongs", with_track({0, 0x90, 60, 0x90, 0, 0xFF, 0x2F, 0})},
      {"meta length past the chunk", with_track({0, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 0})},
      {"meta without its type", with_track({0, 0xFF})},
      {"sysex length past the chunk", with_track({0, 0xF0, 10, 1, 2, 0xF7})},
      {"real-time byte in a track", with_track({0, 0xF8, 0, 0xFF, 0x2F, 0})},
      {"song position in a track", with_track({0, 0xF2, 1, 2})},
      {"delta without an event", with_track({0, 0x90, 60, 64, 10})},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_exact(c.bytes)) << c.what;
}

// Tries six values at each position, among them the edges of the seven-bit range (7F, 80). Either
// outcome is fine; a file that is accepted must have a positive resolution, ticks that never go
// back and no empty event.
TEST(Midifile, AnyChangedByteGivesAWellFormedFileOrNone) {
  Bytes f = smf::file(96, {smf::track({{0, {0x90, 60, 64}}, {3, {61, 70}}, {0, {0xFF, 0x51, 3, 7, 0xA1, 0x20}}}),
                           smf::track({{2, {0xF0, 2, 1, 0xF7}}, {1, {0xC0, 4}}, {0, smf::eot}})});
  for (std::size_t i = 0; i < f.size(); ++i) {
    for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xF7, 0xFF}) {
      Bytes g = f;
      g[i] = v;
      auto file = parse_exact(g);
      if (!file) continue;
      EXPECT_GT(midifile::info(*file).resolution, 0);
      for (const midifile::Track& t : midifile::get_tracks(*file)) {
        std::int64_t tick = 0;
        for (const midifile::Event& e : t) {
          EXPECT_GE(e.tick, tick) << i << " " << int(v);
          tick = e.tick;
          ASSERT_FALSE(e.bytes.empty());
          // Below F0 are the channel messages, which must carry a resolved status and the fixed
          // size of four; system exclusive and meta events vary in length.
          if (e.bytes[0] < 0xF0) {
            EXPECT_GE(e.bytes[0], 0x80);
            EXPECT_EQ(e.bytes.size(), 4u);
          }
        }
      }
    }
  }
}

// Inside this test Bytes means midifile::Bytes and hides the alias at the top, so bytes meant for
// a file are spelled smf::Bytes.
TEST(Midifile, EventBytesAreHeldInPlaceOrOnTheHeap) {
  using midifile::Bytes;
  const std::vector<unsigned char> text(300, 'a');
  // The sizes run from 0 through 4 and 5 to 302. Each value is copied, moved, overwritten by a
  // one-byte value and then assigned back, so the container has to shrink and grow again in place.
  for (const Bytes& b : {Bytes{}, Bytes{0x90, 60, 64, 0}, Bytes{0xFF, 0x51, 7, 161, 32}, Bytes({0xFF, 1}, text)}) {
    Bytes copy = b, moved_from = b;
    Bytes moved = std::move(moved_from);
    EXPECT_EQ(copy, b);
    EXPECT_EQ(moved, b);
    copy = Bytes{1};
    EXPECT_EQ(copy.ints(), std::vector<int>{1});
    copy = moved;
    EXPECT_EQ(copy, b);
  }
  Bytes long_one({0xFF, 1}, text);
  ASSERT_EQ(long_one.size(), 302u);
  EXPECT_EQ(long_one[0], 0xFF);
  EXPECT_EQ(long_one[301], 'a');
  // A shared beginning is not enough for equality; the length counts too.
  EXPECT_NE(long_one, (Bytes{0xFF, 1}));
  // Data bytes above 127 (in meta and system exclusive events) stay what they were.
  EXPECT_EQ((Bytes{0xF0, 200, 255}).ints(), (std::vector<int>{0xF0, 200, 255}));
  // A long meta event read from a file is there whole.
  smf::Bytes track_text{0xFF, 1, 20};
  for (int i = 0; i < 20; ++i) track_text.push_back(static_cast<unsigned char>('a' + i));
  auto f = midifile::parse(smf::file(96, {smf::track({{0, track_text}, {0, smf::eot}})}));
  ASSERT_TRUE(f);
  // This reference points into the parsed file, so f has to stay alive for the checks below.
  const Bytes& got = midifile::get_tracks(*f)[0][0].bytes;
  ASSERT_EQ(got.size(), 22u);
  EXPECT_EQ(got[2], 'a');
  EXPECT_EQ(got[21], 'a' + 19);
}

TEST(Midifile, LoadsOnlyRegularFiles) {
  headless::temp_dir tmp{"midifile"};
  const std::string dir = tmp.path();
  smf::write(dir + "/ok.mid", smf::file(96, {smf::track({{0, {0x90, 60, 64}}, {0, smf::eot}})}));
  smf::write(dir + "/empty.mid", {});
  // The relative target resolves against the link's own directory. Links are followed, so the kind
  // of file that matters is the target's: this one loads, while the link to a device below does
  // not.
  std::filesystem::create_symlink("ok.mid", dir + "/link.mid");
  EXPECT_TRUE(midifile::load(dir + "/ok.mid"));
  EXPECT_TRUE(midifile::load(dir + "/link.mid"));
  EXPECT_FALSE(midifile::load(dir + "/empty.mid"));
  EXPECT_FALSE(midifile::load(dir + "/missing.mid"));
  // A directory, a FIFO without a writer (opening it must not wait for one) and a device that
  // never ends are refused rather than read.
  ASSERT_EQ(mkfifo((dir + "/fifo.mid").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.mid");
  // The empty name gives the temporary directory itself. A loader that opened the FIFO in blocking
  // mode, or read the device to its end, would hang here instead of failing an expectation.
  for (const char* n : {"", "/fifo.mid", "/zero.mid"}) EXPECT_FALSE(midifile::load(dir + n)) << n;
}

}  // namespace
