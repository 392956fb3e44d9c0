// The MIDI file library (platform/midifile) as the library sees it: a Standard MIDI File read
// whole into its header information and its tracks of timed events.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace midifile {

/// The bytes of one event, as integers 0..255: up to 8 held in place (every channel event, Set
/// Tempo, End of Track), longer ones (texts, system exclusive) on the heap. So an event costs
/// tens of bytes, not a heap block of its own.
class Bytes {
 public:
  Bytes() noexcept {}
  Bytes(std::initializer_list<int> b) { assign(b.begin(), b.size(), {}); }
  /// `head` followed by `tail`.
  Bytes(std::initializer_list<int> head, std::span<const unsigned char> tail) { assign(head.begin(), head.size(), tail); }
  Bytes(const Bytes& o) { assign(o.begin(), o.size(), {}); }
  Bytes(Bytes&& o) noexcept : u_(o.u_), n_(o.n_) { o.n_ = 0; }
  Bytes& operator=(Bytes o) noexcept {
    std::swap(u_, o.u_);
    std::swap(n_, o.n_);
    return *this;
  }
  ~Bytes() {
    if (n_ > in_place) delete[] u_.heap;
  }

  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  const unsigned char* begin() const noexcept { return n_ > in_place ? u_.heap : u_.small; }
  const unsigned char* end() const noexcept { return begin() + n_; }
  int operator[](std::size_t i) const noexcept { return begin()[i]; }
  /// The bytes as a vector of integers.
  std::vector<int> ints() const { return {begin(), end()}; }
  friend bool operator==(const Bytes& a, const Bytes& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  static constexpr std::size_t in_place = 8;
  template <class It>
  void assign(It head, std::size_t nhead, std::span<const unsigned char> tail) {
    const std::size_t n = nhead + tail.size();
    unsigned char* p = u_.small;
    if (n > in_place) p = u_.heap = new unsigned char[n];
    n_ = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < nhead; ++i, ++head) p[i] = static_cast<unsigned char>(*head);
    if (!tail.empty()) std::memcpy(p + nhead, tail.data(), tail.size());
  }
  union Store {
    unsigned char small[in_place];
    unsigned char* heap;
  } u_{};
  std::uint32_t n_ = 0;
};

/// Header information of a file.
struct Info {
  int format = 0;      ///< 0, 1 or 2 as the file says (not checked)
  int division = 0;    ///< SMPTE frames per second when above 0; 0 for metrical timing
  int resolution = 0;  ///< ticks per frame (SMPTE) or per quarter note (metrical); above 0
  int ntracks = 0;     ///< tracks read
};

/// One event at an absolute tick (counted from the start of the file).
/// Channel events are exactly four integers: status (kind and channel), data 1, data 2 (0 for
/// the one-data-byte kinds 0xC0 and 0xD0) and 0; running status is resolved. Meta events are
/// 255, type, then the data bytes without the length. System exclusive events are 240 (or 247
/// for an escape) followed by their data bytes as stored, without the length.
struct Event {
  std::int64_t tick = 0;
  Bytes bytes;
};

/// A track's events in file order, which is non-decreasing tick order.
using Track = std::vector<Event>;

/// A file read.
struct File {
  Info info;
  std::vector<Track> tracks;
};

/// Reads and parses a whole file; nullptr when it cannot be opened or read, or when it is not
/// a complete, well-formed Standard MIDI File. Never prints.
std::unique_ptr<File> load(const std::string& path);
/// Parses the bytes of a file, as load does; nullptr on any fault. Never reads outside `data`.
std::unique_ptr<File> parse(std::span<const unsigned char> data);
/// The header information of a file read.
Info info(const File& f);
/// The tracks of a file read, in file order.
const std::vector<Track>& get_tracks(const File& f);
/// The same, moved out of a file that is not used any more (no copy of its events).
std::vector<Track> get_tracks(File&& f);

}  // namespace midifile
