// Checks on a WAV file that a test patch wrote with [writesf~]:
//   wavcheck FILE CHECK ARGS... [CHECK ARGS...]...
//   frames MIN            at least MIN frames
//   channels N            exactly N channels
//   silent C              channel C (from 0) is all zeros
//   nonsilent C           channel C has a sample above 1e-3 in magnitude
//   scale A B K           channel B = K * channel A (within 1e-5)
//   sum A B C             channel C = channel A + channel B (within 1e-5)
//   equal A B             channel B = channel A (exact)
// Prints what failed and exits 1; prints nothing and exits 0 when every check holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Wav {
  int channels = 0;
  std::vector<std::vector<double>> ch;  // one vector of samples per channel
  std::size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

std::uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// PCM 16/24/32-bit and float 32-bit; a data chunk whose size was never patched (writesf~
// stopped early) runs to the end of the file.
bool read_wav(const std::string& path, Wav& w, std::string& why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return why = "cannot open " + path, false;
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return why = path + ": not a WAV file", false;
  int format = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const unsigned char* c = b.data() + pos;
    std::size_t size = u32(c + 4);
    if (!std::memcmp(c, "fmt ", 4) && pos + 8 + 16 <= b.size()) {
      format = u16(c + 8);
      w.channels = u16(c + 10);
      bits = u16(c + 22);
      if (format == 0xFFFE && size >= 40) format = u16(c + 8 + 24);
    } else if (!std::memcmp(c, "data", 4)) {
      if (!w.channels || !bits) return why = path + ": data before format", false;
      const std::size_t start = pos + 8;
      if (size == 0 || start + size > b.size()) size = b.size() - start;
      const int bytes = bits / 8;
      const std::size_t frames = size / (static_cast<std::size_t>(bytes) * w.channels);
      w.ch.assign(w.channels, std::vector<double>(frames));
      const unsigned char* d = b.data() + start;
      for (std::size_t i = 0; i < frames; ++i)
        for (int k = 0; k < w.channels; ++k, d += bytes) {
          double v = 0;
          if (format == 3 && bits == 32) {
            float x;
            std::memcpy(&x, d, 4);
            v = x;
          } else if (format == 1 && bits == 16) {
            v = static_cast<std::int16_t>(u16(d)) / 32768.0;
          } else if (format == 1 && bits == 24) {
            std::int32_t x = d[0] | d[1] << 8 | d[2] << 16;
            if (x & 0x800000) x -= 0x1000000;
            v = x / 8388608.0;
          } else if (format == 1 && bits == 32) {
            v = static_cast<std::int32_t>(u32(d)) / 2147483648.0;
          } else {
            return why = path + ": unsupported sample format", false;
          }
          w.ch[k][i] = v;
        }
      return true;
    }
    pos += 8 + size + (size & 1);
  }
  return why = path + ": no data", false;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "wavcheck: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: wavcheck FILE CHECK ARGS...");
  Wav w;
  std::string why;
  if (!read_wav(argv[1], w, why)) return fail(why);
  auto channel = [&](const char* s, int& c) {
    c = std::atoi(s);
    return c >= 0 && c < w.channels;
  };
  auto compare = [&](const std::vector<double>& want, int c, double tol, const std::string& what) -> int {
    for (std::size_t i = 0; i < w.frames(); ++i)
      if (std::fabs(w.ch[c][i] - want[i]) > tol) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: frame %zu: %.9g, expected %.9g", what.c_str(), i, w.ch[c][i], want[i]);
        return fail(buf);
      }
    return 0;
  };
  for (int i = 2; i < argc;) {
    const std::string check = argv[i];
    auto need = [&](int n) { return i + n < argc; };
    int a = 0, b = 0, c = 0;
    if (check == "frames" && need(1)) {
      if (w.frames() < std::strtoul(argv[i + 1], nullptr, 10))
        return fail("only " + std::to_string(w.frames()) + " frames");
      i += 2;
    } else if (check == "channels" && need(1)) {
      if (w.channels != std::atoi(argv[i + 1])) return fail(std::to_string(w.channels) + " channels");
      i += 2;
    } else if ((check == "silent" || check == "nonsilent") && need(1)) {
      if (!channel(argv[i + 1], a)) return fail("no channel " + std::string(argv[i + 1]));
      double peak = 0;
      for (double v : w.ch[a]) peak = std::max(peak, std::fabs(v));
      if (check == "silent" && peak != 0) return fail("channel " + std::to_string(a) + " is not silent");
      if (check == "nonsilent" && peak <= 1e-3) return fail("channel " + std::to_string(a) + " is silent");
      i += 2;
    } else if ((check == "scale" && need(3)) || (check == "sum" && need(3)) || (check == "equal" && need(2))) {
      if (!channel(argv[i + 1], a) || !channel(argv[i + 2], b)) return fail("no such channel in " + check);
      std::vector<double> want(w.frames());
      int target = b;
      for (std::size_t k = 0; k < w.frames(); ++k) {
        if (check == "scale") want[k] = std::atof(argv[i + 3]) * w.ch[a][k];
        if (check == "equal") want[k] = w.ch[a][k];
      }
      if (check == "sum") {
        if (!channel(argv[i + 3], c)) return fail("no such channel in sum");
        for (std::size_t k = 0; k < w.frames(); ++k) want[k] = w.ch[a][k] + w.ch[b][k];
        target = c;
      }
      if (int r = compare(want, target, check == "equal" ? 0.0 : 1e-5, check)) return r;
      i += check == "equal" ? 3 : 4;
    } else {
      return fail("unknown check or missing arguments: " + check);
    }
  }
  return 0;
}
