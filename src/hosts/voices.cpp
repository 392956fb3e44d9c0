/*
 * Hands out synth voices to notes with three lists that change together: the sorted notes, the
 * used voices by age and the free voices as a queue. alloc and dealloc move a voice between the
 * lists, and initvoc must have set them up first.
 */
#include "hosts/voices.h"

#include <algorithm>

namespace vexmor {

namespace {

// Gives the first entry not below k, possibly end(), so callers compare the key themselves.
auto find_key(std::vector<std::pair<voice_key, int>>& notes, voice_key k) {
  return std::lower_bound(notes.begin(), notes.end(), k,
                          [](const std::pair<voice_key, int>& e, voice_key key) { return e.first < key; });
}

// Inserts in key order; the caller knows the key is absent.
void insert_note(std::vector<std::pair<voice_key, int>>& notes, voice_key k, int v) {
  notes.insert(find_key(notes, k), {k, v});
}

// v must be present, since erasing end() is undefined.
void remove_value(std::vector<int>& xs, int v) { xs.erase(std::find(xs.begin(), xs.end(), v)); }

}  // namespace

voices initvoc(int n) {
  voices s;
  const auto size = static_cast<std::size_t>(std::max(n, 0));
  s.notes.reserve(size);
  s.used.reserve(size);
  s.free.reserve(size);
  for (int i = 0; i < n; ++i) s.free.push_back(i);
  return s;
}

int alloc(voices& s, voice_key k) {
  if (auto it = find_key(s.notes, k); it != s.notes.end() && it->first == k) return it->second;
  if (!s.free.empty()) {
    const int v = s.free.front();
    s.free.erase(s.free.begin());
    insert_note(s.notes, k, v);
    s.used.push_back(v);
    return v;
  }
  if (s.used.empty()) return -1;  // no voices at all; creation never makes such a state
  const int u = s.used.front();
  // Erasing before inserting keeps notes within its reserved size. With used 0, 1, a third note
  // takes voice 0 and leaves used 1, 0.
  s.notes.erase(std::find_if(s.notes.begin(), s.notes.end(), [u](const auto& e) { return e.second == u; }));
  insert_note(s.notes, k, u);
  s.used.erase(s.used.begin());
  s.used.push_back(u);
  return u;
}

std::optional<int> dealloc(voices& s, voice_key k) {
  auto it = find_key(s.notes, k);
  if (it == s.notes.end() || it->first != k) return std::nullopt;
  const int v = it->second;
  s.notes.erase(it);
  remove_value(s.used, v);
  s.free.push_back(v);
  return v;
}

void get_notes(const voices& s, int chan, std::vector<note_voice>& out) {
  out.clear();
  for (const auto& [k, v] : s.notes)
    if (k.chan == chan) out.push_back({k.note, v});
}

}  // namespace vexmor
