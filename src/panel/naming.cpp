// Control symbols: the Pd names on which panel widgets and host objects meet.
#include <string_view>

#include "panel/panel.h"

namespace vexmor {

namespace {
// ASCII only: bytes of a multi-byte character are separators like any other.
bool alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string mangle(const std::string& s) {
  std::string out;
  bool gap = false;
  for (char c : s) {
    if (!alnum(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  }
  return out;
}

std::string control_sym(const std::string& instance, const std::string& path) {
  std::string_view p(path);
  // Leading empty components go, so "/organ/freq" and "organ/freq" name the same control;
  // empty components further on stay.
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  std::string part;
  for (;;) {
    std::size_t cut = p.find('/');
    part += mangle(std::string(p.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    part += '/';
    p.remove_prefix(cut + 1);
  }
  std::string inst = mangle(instance);
  return inst.empty() ? part : inst + ":" + part;
}

}  // namespace vexmor
