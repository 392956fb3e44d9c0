// The WAV reader of the real-Pd cases' checkers (wavcheck, hosts_check): PCM 16/24/32-bit and
// float 32-bit, as [soundfiler] and [writesf~] write them; a data chunk whose size was never
// patched (a writer stopped early) runs to the end of the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Wav {
  int channels = 0;
  double rate = 0;
  std::vector<std::vector<double>> ch;  // one vector of samples per channel
  std::size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

/// Reads path into w; false with the reason in why when it is not a WAV file of those formats.
inline bool read_wav(const std::string& path, Wav& w, std::string& why) {
  auto u32 = [](const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  auto u16 = [](const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); };
  std::ifstream f(path, std::ios::binary);
  if (!f) return why = "cannot open " + path, false;
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return why = path + ": not a WAV file", false;
  int format = 0, bits = 0;
  for (std::size_t pos = 12; pos + 8 <= b.size();) {
    const unsigned char* c = b.data() + pos;
    std::size_t size = u32(c + 4);
    if (!std::memcmp(c, "fmt ", 4) && pos + 8 + 16 <= b.size()) {
      format = u16(c + 8);
      w.channels = u16(c + 10);
      w.rate = u32(c + 12);
      bits = u16(c + 22);
      if (format == 0xFFFE && size >= 40 && pos + 8 + 26 <= b.size()) format = u16(c + 8 + 24);
    } else if (!std::memcmp(c, "data", 4)) {
      if (!w.channels || !bits) return why = path + ": data before format", false;
      const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
      if (!pcm && !(format == 3 && bits == 32)) return why = path + ": unsupported sample format", false;
      const std::size_t start = pos + 8;
      if (size == 0 || start + size > b.size()) size = b.size() - start;
      const int bytes = bits / 8;
      const std::size_t frames = size / (static_cast<std::size_t>(bytes) * w.channels);
      w.ch.assign(w.channels, std::vector<double>(frames));
      const unsigned char* d = b.data() + start;
      for (std::size_t i = 0; i < frames; ++i)
        for (int k = 0; k < w.channels; ++k, d += bytes) {
          double v;
          if (format == 3) {
            float x;
            std::memcpy(&x, d, 4);
            v = x;
          } else if (bits == 16) {
            v = static_cast<std::int16_t>(u16(d)) / 32768.0;
          } else if (bits == 24) {
            std::int32_t x = d[0] | d[1] << 8 | d[2] << 16;
            if (x & 0x800000) x -= 0x1000000;
            v = x / 8388608.0;
          } else {
            v = static_cast<std::int32_t>(u32(d)) / 2147483648.0;
          }
          w.ch[k][i] = v;
        }
      return true;
    }
    pos += 8 + size + (size & 1);
  }
  return why = path + ": no data", false;
}
