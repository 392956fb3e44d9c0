// Writes the demo's MIDI file: a short phrase on channel 1 at 480 ticks per quarter note and
// 100 quarter notes per minute. Usage: make_demo_mid <output.mid>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Emits the low n bytes of v, highest first, so 480 in two bytes becomes 0x01 0xE0.
void put_be(Bytes& out, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Seven bits per byte, built from the low end: the last byte has its top bit clear, and each
// higher group goes in front with it set. 420 gives 0x83 0x24, and 0 still gives one byte.
void put_vlq(Bytes& out, std::uint32_t n) {
  Bytes b{static_cast<unsigned char>(n & 0x7F)};
  while (n >>= 7) b.insert(b.begin(), static_cast<unsigned char>((n & 0x7F) | 0x80));
  out.insert(out.end(), b.begin(), b.end());
}

void event(Bytes& track, std::uint32_t delta, Bytes bytes) {
  put_vlq(track, delta);
  track.insert(track.end(), bytes.begin(), bytes.end());
}

Bytes demo() {
  constexpr int ppqn = 480;
  constexpr std::uint32_t tempo = 600000;  // microseconds per quarter note: 100 bpm
  struct Note {
    unsigned char key;
    int quarters;
  };
  const Note phrase[] = {{60, 1}, {64, 1}, {67, 1}, {72, 1}, {71, 1}, {67, 1}, {64, 1}, {62, 1}, {60, 2}};

  Bytes t;
  const char title[] = "vexmor demo";
  // The length leaves out the terminating NUL (11 here). The text itself must follow at once,
  // before any further event.
  event(t, 0, {0xFF, 0x03, sizeof title - 1});
  t.insert(t.end(), title, title + sizeof title - 1);
  event(t, 0, {0xFF, 0x51, 3, static_cast<unsigned char>(tempo >> 16), static_cast<unsigned char>(tempo >> 8),
               static_cast<unsigned char>(tempo)});
  event(t, 0, {0xFF, 0x58, 4, 4, 2, 24, 8});  // 4/4
  std::uint32_t rest = 0;
  for (const Note& n : phrase) {
    const std::uint32_t len = static_cast<std::uint32_t>(n.quarters * ppqn);
    // A quarter is held for 420 ticks, and the other 60 become the delta of the next note-on, so
    // notes still start on multiples of 480.
    const std::uint32_t held = len - ppqn / 8;  // slightly detached
    event(t, rest, {0x90, n.key, 96});
    event(t, held, {0x80, n.key, 64});
    rest = len - held;
  }
  // Carrying the last rest here makes the track last the full ten quarters.
  event(t, rest, {0xFF, 0x2F, 0});

  Bytes f{'M', 'T', 'h', 'd'};
  put_be(f, 6, 4);
  put_be(f, 0, 2);  // format 0
  put_be(f, 1, 2);
  put_be(f, ppqn, 2);
  f.insert(f.end(), {'M', 'T', 'r', 'k'});
  put_be(f, static_cast<std::uint32_t>(t.size()), 4);
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_mid <output.mid>\n");
    return 2;
  }
  const Bytes f = demo();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // can also report a failed flush.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
