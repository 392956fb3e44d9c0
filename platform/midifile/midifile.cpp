// A Standard MIDI File reader. Every read is bounds-checked against the chunk it belongs to,
// and any fault (truncation, a bad length, a data byte without a status, a status that has no
// place in a file) rejects the whole file rather than delivering part of it.
#include "bridge/midifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace midifile {

namespace {

// A cursor over [p, end).
struct Reader {
  const unsigned char* p;
  const unsigned char* end;

  std::size_t left() const { return static_cast<std::size_t>(end - p); }

  bool byte(int& out) {
    if (p == end) return false;
    out = *p++;
    return true;
  }
  bool big_endian(int n, std::uint32_t& out) {
    if (left() < static_cast<std::size_t>(n)) return false;
    out = 0;
    for (int i = 0; i < n; ++i) out = (out << 8) | *p++;
    return true;
  }
  // A variable-length quantity: at most four bytes of seven bits each.
  bool vlq(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int b;
      if (!byte(b)) return false;
      out = (out << 7) | static_cast<std::uint32_t>(b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // `head` followed by the next `n` bytes.
  bool bytes(std::initializer_list<int> head, std::uint32_t n, Bytes& out) {
    if (left() < n) return false;
    out = Bytes(head, {p, n});
    p += n;
    return true;
  }
};

int data_bytes(int kind) { return kind == 0xC0 || kind == 0xD0 ? 1 : 2; }

// One MTrk chunk's body. The track ends at End of Track or at the end of the chunk.
bool parse_track(Reader r, Track& out) {
  // Events take at least two bytes (a delta, a data byte under running status) and mostly
  // three: reserved so, the track is not copied as it grows.
  out.reserve(r.left() / 3 + 1);
  std::int64_t tick = 0;
  int running = 0;  // kept across meta and system exclusive events, as lenient readers do
  while (r.left() > 0) {
    std::uint32_t delta;
    int b;
    if (!r.vlq(delta) || !r.byte(b)) return false;
    tick += delta;
    Event e{tick, {}};
    if (b == 0xFF) {
      int type;
      std::uint32_t len;
      if (!r.byte(type) || !r.vlq(len)) return false;
      if (!r.bytes({0xFF, type}, len, e.bytes)) return false;
      out.push_back(std::move(e));
      if (type == 0x2F) return true;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      std::uint32_t len;
      if (!r.vlq(len)) return false;
      if (!r.bytes({b}, len, e.bytes)) return false;
      out.push_back(std::move(e));
      continue;
    }
    if (b >= 0xF0) return false;  // real-time and common messages are not file events
    int status = running;
    int d[2] = {0, 0};
    int first = 0;
    if (b & 0x80) {
      status = b;
    } else {
      if (!status) return false;
      d[0] = b;
      first = 1;
    }
    running = status;
    for (int i = first; i < data_bytes(status & 0xF0); ++i) {
      if (!r.byte(d[i])) return false;
    }
    if ((d[0] | d[1]) & 0x80) return false;
    e.bytes = {status, d[0], d[1], 0};
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

std::unique_ptr<File> parse(std::span<const unsigned char> data) {
  Reader r{data.data(), data.data() + data.size()};
  std::uint32_t hlen = 0, format = 0, ntracks = 0, division = 0;
  if (r.left() < 8 || std::memcmp(r.p, "MThd", 4) != 0) return nullptr;
  r.p += 4;
  if (!r.big_endian(4, hlen) || hlen < 6 || r.left() < hlen) return nullptr;
  Reader h{r.p, r.p + hlen};
  r.p += hlen;
  h.big_endian(2, format);
  h.big_endian(2, ntracks);
  h.big_endian(2, division);

  auto f = std::make_unique<File>();
  f->info.format = static_cast<int>(format);
  if (division & 0x8000) {
    // The high byte is the negated frame rate (-24, -25, -29, -30), the low byte ticks per frame.
    f->info.division = -static_cast<int>(static_cast<signed char>(division >> 8));
    f->info.resolution = static_cast<int>(division & 0xFF);
  } else {
    f->info.division = 0;
    f->info.resolution = static_cast<int>(division);
  }
  if (f->info.resolution <= 0) return nullptr;  // no tick could be converted to a time

  // Chunks of other types are skipped; bytes after the last declared track are ignored.
  while (f->tracks.size() < ntracks) {
    std::uint32_t len = 0;
    if (r.left() < 8) return nullptr;
    bool is_track = std::memcmp(r.p, "MTrk", 4) == 0;
    r.p += 4;
    r.big_endian(4, len);
    if (r.left() < len) return nullptr;
    Reader body{r.p, r.p + len};
    r.p += len;
    if (!is_track) continue;
    Track t;
    if (!parse_track(body, t)) return nullptr;
    f->tracks.push_back(std::move(t));
  }
  f->info.ntracks = static_cast<int>(f->tracks.size());
  return f;
}

std::unique_ptr<File> load(const std::string& path) {
  // Opened without blocking, as a FIFO would wait for a writer; then only regular files: a
  // device such as /dev/zero would be read until memory runs out.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::vector<unsigned char> data;
  if (ok) data.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      data.insert(data.end(), buf, buf + n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      ok = false;
  }
  close(fd);
  if (!ok) return nullptr;
  return parse(data);
}

Info info(const File& f) { return f.info; }

const std::vector<Track>& get_tracks(const File& f) { return f.tracks; }

std::vector<Track> get_tracks(File&& f) { return std::move(f.tracks); }

}  // namespace midifile
