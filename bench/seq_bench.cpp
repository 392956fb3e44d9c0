// Loading a Standard MIDI File for "midiseq": the time per event should stay flat as the file
// grows tenfold, up to a million events, and the memory per event should stay in the tens of
// bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "seq/midiseq_convert.h"
#include "support/fixtures.h"

namespace {

void put_be(std::vector<unsigned char>& b, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_varlen(std::vector<unsigned char>& b, std::uint32_t v) {
  unsigned char tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<unsigned char>(v & 0x7f);
    v >>= 7;
  } while (v);
  while (n > 1) b.push_back(static_cast<unsigned char>(tmp[--n] | 0x80));
  b.push_back(tmp[0]);
}

void put_track(std::vector<unsigned char>& file, const std::vector<unsigned char>& body) {
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  put_be(file, static_cast<std::uint32_t>(body.size() + 4), 4);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {0x00, 0xff, 0x2f, 0x00});  // end of track
}

// A format 1 file at 480 ticks per quarter note: a tempo track with a tempo change every 64
// beats, and four tracks of n / 4 channel events each (notes on and off, a controller every
// 16th event), 60 ticks apart and staggered, so that the merge interleaves them.
std::vector<unsigned char> generate(int n) {
  constexpr int tracks = 4;
  std::vector<unsigned char> file = {'M', 'T', 'h', 'd'};
  put_be(file, 6, 4);
  put_be(file, 1, 2);
  put_be(file, tracks + 1, 2);
  put_be(file, 480, 2);

  const std::uint32_t per_track = static_cast<std::uint32_t>(n / tracks);
  const std::uint32_t length = per_track * 60;
  std::vector<unsigned char> tempo;
  for (std::uint32_t t = 0, i = 0; t < length; t += 64 * 480, ++i) {
    put_varlen(tempo, t == 0 ? 0 : 64 * 480);
    const std::uint32_t us = i % 2 ? 400000 : 500000;
    tempo.insert(tempo.end(), {0xff, 0x51, 0x03});
    put_be(tempo, us, 3);
  }
  put_track(file, tempo);

  for (int k = 0; k < tracks; ++k) {
    std::vector<unsigned char> body;
    body.reserve(per_track * 4);
    const unsigned char ch = static_cast<unsigned char>(k);
    for (std::uint32_t i = 0; i < per_track; ++i) {
      put_varlen(body, i == 0 ? static_cast<std::uint32_t>(15 * k) : 60);
      const unsigned char note = static_cast<unsigned char>(48 + (i / 2 + 7 * k) % 24);
      if (i % 16 == 15)
        body.insert(body.end(), {static_cast<unsigned char>(0xb0 | ch), 7, static_cast<unsigned char>(i % 128)});
      else if (i % 2 == 0)
        body.insert(body.end(), {static_cast<unsigned char>(0x90 | ch), note, 100});
      else
        body.insert(body.end(), {static_cast<unsigned char>(0x80 | ch), note, 0});
    }
    put_track(file, body);
  }
  return file;
}

// The generated files live for the whole run, one per size.
class Files {
 public:
  std::string path(int n) {
    if (!dir_) dir_.emplace("seq-bench");
    const std::string p = dir_->path() + "/events" + std::to_string(n) + ".mid";
    if (!std::filesystem::exists(p)) {
      const auto bytes = generate(n);
      std::FILE* f = std::fopen(p.c_str(), "wb");
      if (!f) return "";
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }

 private:
  std::optional<headless::temp_dir> dir_;
};
Files files;

void BM_MidiseqLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = files.path(n);
  for (auto _ : state) {
    auto evs = midiseq::load(path);
    if (!evs) return state.SkipWithError("the generated file did not load");
    benchmark::DoNotOptimize(evs->data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MidiseqLoad)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// load and decode: the whole conversion a "midiseq" makes at creation.
void BM_MidiseqLoadDecode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = files.path(n);
  for (auto _ : state) {
    auto evs = midiseq::load(path);
    if (!evs) return state.SkipWithError("the generated file did not load");
    midiseq::Sequence seq = midiseq::decode(*evs);
    benchmark::DoNotOptimize(seq.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MidiseqLoadDecode)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
double status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
  return -1;
}

// The memory a "midiseq" creation takes, as the machine sees it (resident pages): the peak
// while the file is loaded and decoded, and what the sequence keeps afterwards, per event and
// per byte of the file. The peak of resident memory is reset before each load (clear_refs).
void BM_MidiseqMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = files.path(n);
  const double file_bytes = static_cast<double>(std::filesystem::file_size(path));
  double peak = 0, kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double base = status_bytes("VmRSS");
    state.ResumeTiming();
    midiseq::Sequence seq;
    {
      auto evs = midiseq::load(path);
      if (!evs) return state.SkipWithError("the generated file did not load");
      seq = midiseq::decode(*evs);
    }
    state.PauseTiming();
    malloc_trim(0);
    const double hwm = status_bytes("VmHWM"), now = status_bytes("VmRSS");
    if (base < 0 || hwm < 0) return state.SkipWithError("no /proc/self/status");
    peak = std::max(peak, hwm - base);
    kept = std::max(kept, now - base);
    benchmark::DoNotOptimize(seq.data());
    seq = {};
    state.ResumeTiming();
  }
  state.counters["peak_bytes_per_event"] = peak / n;
  state.counters["peak_bytes_per_file_byte"] = peak / file_bytes;
  state.counters["kept_bytes_per_event"] = kept / n;
}
BENCHMARK(BM_MidiseqMemory)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
