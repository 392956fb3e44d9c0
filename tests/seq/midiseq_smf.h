// Standard MIDI Files built byte by byte for the tests of the reader, the conversion and the
// player.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace smf {

using Bytes = std::vector<unsigned char>;

/// A variable-length quantity.
inline Bytes vlq(std::uint32_t n) {
  Bytes out{static_cast<unsigned char>(n & 0x7F)};
  while (n >>= 7) out.insert(out.begin(), static_cast<unsigned char>((n & 0x7F) | 0x80));
  return out;
}

inline void be(Bytes& out, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

/// One event of a track: delta ticks and the bytes that follow it in the file.
struct Ev {
  std::uint32_t delta;
  Bytes bytes;
};

inline const Bytes eot{0xFF, 0x2F, 0x00};

/// An MTrk chunk of the events, in order (no End of Track added).
inline Bytes track(std::initializer_list<Ev> events) {
  Bytes body;
  for (const Ev& e : events) {
    Bytes d = vlq(e.delta);
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  Bytes out{'M', 'T', 'r', 'k'};
  be(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// A whole file: header with the division word, then the track chunks.
inline Bytes file(std::uint16_t division, std::initializer_list<Bytes> tracks) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  be(out, tracks.size() > 1 ? 1 : 0, 2);
  be(out, static_cast<std::uint32_t>(tracks.size()), 2);
  be(out, division, 2);
  for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
  return out;
}

/// The division word of SMPTE timing.
inline std::uint16_t smpte(int fps, int ticks_per_frame) {
  return static_cast<std::uint16_t>(((256 - fps) << 8) | ticks_per_frame);
}

inline void write(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}

}  // namespace smf
