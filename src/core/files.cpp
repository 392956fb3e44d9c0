/*
 * Finds files for names given in a patch and takes paths apart as plain text; only is_file, which
 * libsearch runs on each candidate, touches the file system. The patch directory and search path
 * are asked from Pd on every call, so results follow the current patch.
 */
#include "core/files.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "bridge/brevane.h"
#include "core/settings.h"

namespace vexmor {

namespace {

// Cuts at every '/', keeping empty pieces ("/a/b" gives "", "a", "b").
std::vector<std::string_view> components(std::string_view s) {
  // The pieces are views into the caller's characters, so that string must outlive them. An empty
  // input still gives one empty piece.
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t k = s.find('/');
    out.push_back(s.substr(0, k));
    if (k == std::string_view::npos) return out;
    s.remove_prefix(k + 1);
  }
}

// Where the extension of the last component starts, or npos.
std::size_t last_dot(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.d/b" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

std::string libsearch(const std::string& dir, const std::string& name) {
  if (name.empty() || name.starts_with('/') || name.starts_with("./") || name.starts_with("../"))
    return name;
  static const std::vector<std::string> plain{""};
  static const std::vector<std::string> modules{".so", ".dylib", ".dll"};
  // `plain` holds one empty extension, so each base is tried once, exactly as written.
  const std::vector<std::string>& exts = (!filetype(name).empty() || dir != synthdir) ? plain : modules;

  const std::string patch = brevane::pd_getdir();
  const std::vector<std::string> path = brevane::pd_path();
  std::vector<std::string> bases{patch + "/" + name, patch + "/" + dir + "/" + name};
  for (const std::string& e : path) bases.push_back(e + "/" + name);
  for (const std::string& e : path) bases.push_back(e + "/" + dir + "/" + name);

  // Directories take precedence over extensions: a ".dll" in the patch directory wins over a ".so"
  // further along the path.
  for (const std::string& base : bases)
    for (const std::string& ext : exts)
      if (is_file(base + ext)) return base;
  return patch + "/" + name;
}

std::string filename(const std::string& path) {
  std::size_t dot = last_dot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string filetype(const std::string& path) {
  std::size_t dot = last_dot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string pfile(const std::string& path) {
  const std::string patch = brevane::pd_getdir();
  std::vector<std::string_view> p = components(path);
  std::vector<std::string_view> d = components(patch);
  // The directory's components must all lie before the file's last one.
  if (p.size() < d.size() + 1) return path;
  // Whole components are compared, not characters: with patch directory "/a/b", "/a/b/c/d.mid"
  // becomes "c/d.mid", while "/a/bc/d.mid" comes back unchanged.
  for (std::size_t i = 0; i < d.size(); ++i)
    if (p[i] != d[i]) return path;
  std::string out;
  for (std::size_t i = d.size(); i < p.size(); ++i) {
    if (i > d.size()) out += '/';
    out += p[i];
  }
  return out;
}

}  // namespace vexmor
