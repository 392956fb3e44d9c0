// Internal to pd-brevane: the sends a block handler makes, held in a buffer made beforehand
// until a clock sends them outside Pd's DSP routine. Appending neither allocates nor looks up
// a symbol; records keep the messages as convert() walks them, receiver first.
//
// When a block's sends do not fit, that send and every later one of the block are dropped,
// so what arrives is the block's first sends, in order; the drop is counted and, outside the
// audio path, the buffer grows to what the block wanted (up to max_bytes) for the blocks after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert.h"

namespace brevane::pd {

class SendQueue {
 public:
  static constexpr std::size_t initial_bytes = 16 * 1024;
  static constexpr std::size_t max_bytes = 1024 * 1024;

  SendQueue() = default;
  /// Allocates the buffer (at creation, never on the audio path).
  explicit SendQueue(std::size_t bytes) : buf_(bytes) {}

  /// Appends one send to `receiver`; nothing for the empty value. False when it was dropped.
  /// Never allocates.
  bool push(const char* receiver, const Value& v) {
    Measure m;
    m.bytes = header + std::strlen(receiver) + 1;
    if (!convert(v, m)) return true;
    wanted_ += m.bytes;
    if (full_ || used_ + m.bytes > buf_.size()) {
      full_ = true;
      ++dropped_;
      return false;
    }
    Writer w{buf_.data() + used_, 0, receiver, 0};
    convert(v, w);
    put32(buf_.data() + used_, static_cast<std::uint32_t>(m.bytes));
    put32(buf_.data() + used_ + 5, w.atoms);
    used_ += m.bytes;
    return true;
  }

  bool empty() const { return used_ == 0 && dropped_ == 0; }
  std::size_t used() const { return used_; }
  std::size_t capacity() const { return buf_.size(); }
  /// Sends dropped since the last clear().
  std::size_t dropped() const { return dropped_; }

  /// Reads the record at `pos` into `out` (begin, then its atoms) and moves `pos` past it;
  /// returns its receiver (inside the buffer), or nullptr at the end.
  template <class Sink>
  const char* next(std::size_t& pos, Sink& out) const {
    if (pos >= used_) return nullptr;
    const unsigned char* r = buf_.data() + pos;
    const std::uint32_t size = get32(r);
    const auto kind = static_cast<Kind>(r[4]);
    const std::uint32_t atoms = get32(r + 5);
    const char* receiver = reinterpret_cast<const char*>(r + header);
    const char* selector = receiver + std::strlen(receiver) + 1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(selector + std::strlen(selector) + 1);
    out.begin(kind, selector);
    for (std::uint32_t k = 0; k < atoms; ++k) {
      if (*a++ == 'f') {
        float f;
        std::memcpy(&f, a, sizeof f);
        a += sizeof f;
        out.number(f);
      } else {
        const char* s = reinterpret_cast<const char*>(a);
        out.symbol(s);
        a += std::strlen(s) + 1;
      }
    }
    pos += size;
    return receiver;
  }

  /// Empties the queue; when sends were dropped, grows the buffer (this allocates: call it
  /// outside the audio path) to what the block wanted, within max_bytes. True if it grew.
  bool clear() {
    bool grew = false;
    if (dropped_ > 0 && buf_.size() < max_bytes) {
      std::size_t want = buf_.size() ? buf_.size() : initial_bytes;
      while (want < wanted_ && want < max_bytes) want *= 2;
      if (want > max_bytes) want = max_bytes;
      if (want > buf_.size()) {
        buf_.assign(want, 0);
        grew = true;
      }
    }
    used_ = wanted_ = dropped_ = 0;
    full_ = false;
    return grew;
  }

 private:
  // A record: size (u32), kind (u8), atom count (u32), receiver, selector (NUL-terminated,
  // empty unless the kind is anything), then per atom 'f' and a float or 's' and a text.
  static constexpr std::size_t header = 9;

  static void put32(unsigned char* p, std::uint32_t x) { std::memcpy(p, &x, sizeof x); }
  static std::uint32_t get32(const unsigned char* p) {
    std::uint32_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
  }

  struct Measure {
    std::size_t bytes = 0;
    void begin(Kind, const char* sel) { bytes += std::strlen(sel) + 1; }
    void number(float) { bytes += 1 + sizeof(float); }
    void symbol(const char* s) { bytes += std::strlen(s) + 2; }
  };

  struct Writer {
    unsigned char* rec;
    std::size_t at;  // write position within the record
    const char* receiver;
    std::uint32_t atoms;
    void text(const char* s) {
      const std::size_t n = std::strlen(s) + 1;
      std::memcpy(rec + at, s, n);
      at += n;
    }
    void begin(Kind k, const char* sel) {
      rec[4] = static_cast<unsigned char>(k);
      at = header;
      text(receiver);
      text(sel);
    }
    void number(float f) {
      rec[at++] = 'f';
      std::memcpy(rec + at, &f, sizeof f);
      at += sizeof f;
      ++atoms;
    }
    void symbol(const char* s) {
      rec[at++] = 's';
      text(s);
      ++atoms;
    }
  };

  std::vector<unsigned char> buf_;
  std::size_t used_ = 0;
  std::size_t wanted_ = 0;
  std::size_t dropped_ = 0;
  bool full_ = false;
};

}  // namespace brevane::pd
