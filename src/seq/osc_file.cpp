#include "seq/osc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string_view>

#include "bridge/brevane.h"
#include "core/error.h"
#include "core/files.h"

namespace oscseq {

namespace {

// What an entry is written as: an address without white space and one number.
bool writable(const Value& m, const std::string*& address, double& value) {
  const brevane::Apply* a = brevane::as_apply(m);
  if (!a || a->args.size() != 1 || a->head.empty() || !brevane::to_double(a->args[0], value))
    return false;
  for (unsigned char c : a->head)
    if (std::isspace(c)) return false;
  address = &a->head;
  return true;
}

// The local time as ctime gives it, without its line end.
std::string now_text() {
  std::time_t t = std::time(nullptr);
  char buf[64];
  if (!ctime_r(&t, buf)) return "";
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Writes the whole file through `f`; false on any write error.
bool write_all(std::FILE* f, const Sequence& seq) {
  if (std::fprintf(f, "# written by oscseq %s\n%-11s /oscaddr value\n", now_text().c_str(), "# delta") < 0)
    return false;
  double carried = 0;  // deltas of entries left out move to the next written one
  for (const Entry& e : seq) {
    const std::string* address = nullptr;
    double value = 0;
    if (!writable(e.msg, address, value)) {
      carried += e.delta;
      continue;
    }
    if (std::fprintf(f, "%10.2f  %s %g\n", e.delta + carried, address->c_str(), value) < 0) return false;
    carried = 0;
  }
  return true;
}

// The file a save replaces: through symbolic links to their target, so the links stay, also
// when the target is not there yet. Empty for a loop of links, which opening would refuse.
std::string save_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string link(PATH_MAX, '\0');
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return p;
    link.resize(static_cast<std::size_t>(n));
    std::size_t slash = p.rfind('/');
    p = (link[0] == '/' || slash == std::string::npos) ? link : p.substr(0, slash + 1) + link;
  }
  return "";
}

// Writes into a fresh file beside `path` and renames it over `path`, so that a failure
// midway (disk full, no permission) leaves the old file untouched.
bool replace_file(const std::string& path, const Sequence& seq) {
  if (path.empty()) return false;
  const std::string target = save_target(path);
  if (target.empty()) return false;
  // The rename would replace even a write-protected file; refuse what opening it for
  // writing would refuse.
  if (access(target.c_str(), F_OK) == 0 && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return false;
  std::string tmp = target + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;

  // Keep the old file's permissions; a new file gets what creating it would have given.
  struct stat old {};
  mode_t mode;
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);

  std::FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = write_all(f, seq);
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

const char* skip_space(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Scans "%g %s %g": a number, a run of non-white characters, a number. Text after them is ignored.
bool parse(const std::string& line, Entry& out) {
  const char* p = line.c_str();
  char* end = nullptr;
  double delta = std::strtod(p, &end);
  if (end == p) return false;
  p = skip_space(end);
  const char* a = p;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (p == a) return false;
  std::string address(a, p);
  double value = std::strtod(p, &end);
  if (end == p) return false;
  out = {delta, brevane::apply(std::move(address), {value})};
  return true;
}

// Reads a regular file only: opened without blocking (a FIFO would wait for a writer) and
// tested before reading (a device such as /dev/zero would fill memory).
bool read_whole(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      text.append(buf, static_cast<std::size_t>(n));
    else if (n == 0)
      break;
    else if (errno != EINTR)
      ok = false;
  }
  close(fd);
  return ok;
}

}  // namespace

bool osc_save(const std::string& name, const Sequence& seq) {
  const std::string path = vexmor::libsearch("osc", name);
  if (!replace_file(path, seq)) {
    brevane::pd_error_s("oscseq: error saving " + path);
    return false;
  }
  brevane::pd_post("oscseq: saved " + vexmor::pfile(path));
  return true;
}

Sequence osc_load(const std::string& name) {
  const std::string path = vexmor::libsearch("osc", name);
  std::string text;
  if (!read_whole(path, text)) return {};
  Sequence out;
  std::string_view rest(text);
  for (int lineno = 1;; ++lineno) {
    std::size_t k = rest.find('\n');
    std::string line(rest.substr(0, k));
    if (!line.empty() && line[0] != '#') {
      Entry e;
      if (!parse(line, e)) throw vexmor::failure{name + ": " + std::to_string(lineno) + ": " + line};
      out.push_back(std::move(e));
    }
    if (k == std::string_view::npos) break;
    rest.remove_prefix(k + 1);
  }
  return out;
}

Loaded readerr(const std::string& path, const std::optional<std::string>& failure) {
  brevane::pd_error_s("oscseq: error loading " + path);
  if (failure) brevane::pd_error_s(*failure);
  return {};
}

Loaded load_reporting(const std::string& name, const std::string& path) {
  try {
    return {true, osc_load(name)};
  } catch (const vexmor::failure& f) {
    return readerr(path, f.text);
  } catch (const std::exception&) {
    return readerr(path, std::nullopt);
  }
}

}  // namespace oscseq
