// Standard MIDI Files from fuzz bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

using Bytes = std::vector<unsigned char>;

inline void be(Bytes& out, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

/// Bytes with an even first byte are track bodies framed into a file with correct chunk
/// lengths (the next two bytes the division word, the third the track count), so that the
/// fuzzer reaches the event parser and the conversion without guessing lengths; the others
/// are the file as it is, after the first byte.
inline Bytes midi_file(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] & 1)) return Bytes(data + 1, data + size);
  if (size < 4) return Bytes(data, data + size);
  const std::uint16_t division = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  const int ntracks = 1 + data[3] % 4;
  data += 4;
  size -= 4;
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  be(out, ntracks > 1 ? 1 : 0, 2);
  be(out, static_cast<std::uint32_t>(ntracks), 2);
  be(out, division, 2);
  const std::size_t part = size / static_cast<std::size_t>(ntracks);
  for (int t = 0; t < ntracks; ++t) {
    const std::size_t n = t == ntracks - 1 ? size - part * static_cast<std::size_t>(t) : part;
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    be(out, static_cast<std::uint32_t>(n), 4);
    out.insert(out.end(), data, data + n);
    data += n;
  }
  return out;
}

}  // namespace fuzz
