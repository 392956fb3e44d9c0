#include "seq/midiseq_convert.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"

namespace midiseq {

namespace {

// Times stay within what a double holds exactly, so that a crafted file of huge deltas at the
// slowest tempo cannot overflow the integer times or the deltas taken between them.
constexpr double max_ms = 0x1p53;
std::int64_t round_ms(double x) { return std::llround(std::clamp(x, -max_ms, max_ms)); }

bool is_set_tempo(const midifile::Bytes& b) { return b.size() >= 5 && b[0] == 0xFF && b[1] == 0x51; }

// The entry of a channel event; throws (no line) for anything else.
Entry entry(std::int64_t delta, const midifile::Bytes& b) {
  if (b.size() < 3 || b[0] < 0x80 || b[0] > 0xEF) throw vexmor::failure{};
  return {delta, static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]), static_cast<std::uint8_t>(b[2])};
}

}  // namespace

std::optional<TimedEvents> load(const std::string& path) {
  std::unique_ptr<midifile::File> f = midifile::load(path);
  if (!f) return std::nullopt;
  const midifile::Info info = midifile::info(*f);
  // Neighbours merged pairwise, round by round: the same order as folding the tracks one by one
  // into the list so far (ties go to the earlier track either way), but a file of many small
  // tracks no longer costs time quadratic in their number. The tracks are moved out of the
  // file, and each pair is dropped as soon as it is merged, so that at most two copies of the
  // events exist at any time.
  std::vector<midifile::Track> runs = midifile::get_tracks(std::move(*f));
  f.reset();
  while (runs.size() > 1) {
    std::vector<midifile::Track> next;
    next.reserve((runs.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      next.push_back(mix(runs[i], runs[i + 1]));
      midifile::Track().swap(runs[i]);
      midifile::Track().swap(runs[i + 1]);
    }
    if (runs.size() % 2) next.push_back(std::move(runs.back()));
    runs = std::move(next);
  }
  midifile::Track merged = runs.empty() ? midifile::Track{} : std::move(runs.front());
  runs = {};
  // The reader guarantees a resolution above 0, and a frame rate above 0 means SMPTE.
  TimedEvents out = info.division > 0
                        ? convert_smpte(static_cast<double>(info.division) * info.resolution, merged)
                        : convert_ppqn(info.resolution, Tempo{}, merged);
  merged = {};
  // Only now: the conversion needs the Set Tempo events.
  std::erase_if(out, [](const TimedEvent& e) { return !not_meta(e); });
  return out;
}

midifile::Track mix(const midifile::Track& sofar, const midifile::Track& track) {
  midifile::Track out;
  out.reserve(sofar.size() + track.size());
  auto a = sofar.begin(), b = track.begin();
  while (a != sofar.end() && b != track.end()) out.push_back(a->tick <= b->tick ? *a++ : *b++);
  out.insert(out.end(), a, sofar.end());
  out.insert(out.end(), b, track.end());
  return out;
}

TimedEvents convert_smpte(double d, const midifile::Track& events) {
  TimedEvents out;
  out.reserve(events.size());
  for (const midifile::Event& e : events) {
    std::int64_t ms = d == 1000 ? e.tick : round_ms(static_cast<double>(e.tick) / d * 1000);
    out.push_back({ms, e.bytes});
  }
  return out;
}

TimedEvents convert_ppqn(int ppqn, Tempo s, const midifile::Track& events) {
  TimedEvents out;
  out.reserve(events.size());
  for (const midifile::Event& e : events) {
    std::int64_t ms =
        round_ms(static_cast<double>(s.ms0) + s.tempo / ppqn * static_cast<double>(e.tick - s.t0) / 1000);
    out.push_back({ms, e.bytes});
    const midifile::Bytes& b = e.bytes;
    if (is_set_tempo(b)) s.tempo = (b[2] << 16) + (b[3] << 8) + b[4];
    s.t0 = e.tick;
    s.ms0 = ms;
  }
  return out;
}

bool not_meta(const TimedEvent& e) { return e.bytes.empty() || e.bytes[0] != 0xFF; }

bool valid(const TimedEvent& e) { return !e.bytes.empty() && (e.bytes[0] & 0xF0) != 0xF0; }

Sequence decode(const TimedEvents& events) {
  Sequence out;
  out.reserve(static_cast<std::size_t>(std::count_if(events.begin(), events.end(), valid)));
  std::int64_t prev = 0;
  for (const TimedEvent& e : events) {
    if (!valid(e)) continue;
    out.push_back(entry(out.empty() ? 0 : e.ms - prev, e.bytes));
    prev = e.ms;
  }
  return out;
}

brevane::Value decode(const midifile::Bytes& b) { return entry(0, b).message(); }

brevane::Value Entry::message() const {
  using brevane::apply;
  const std::int64_t ch = (status & 15) + 1, d1 = this->d1, d2 = this->d2;
  switch (status & 0xF0) {
    case 0x80: return apply("note", {d1, std::int64_t{0}, ch});
    case 0x90: return apply("note", {d1, d2, ch});
    case 0xA0: return apply("polytouch", {d1, d2, ch});
    case 0xB0: return apply("ctl", {d2, d1, ch});
    case 0xC0: return apply("pgm", {d1 + 1, ch});
    case 0xD0: return apply("touch", {d1, ch});
    default: return apply("bend", {d1 + 128 * d2, ch});
  }
}

}  // namespace midiseq
