#include "seq/osc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Writes the whole file through `f`, counting in `skipped` the entries the format cannot hold;
// false on any write error.
bool write_all(std::FILE* f, const Sequence& seq, std::size_t& skipped) {
  skipped = 0;
  if (std::fprintf(f, "# written by oscseq %s\n%-11s /oscaddr value\n", now_text().c_str(), "# delta") < 0)
    return false;
  double carried = 0;  // deltas of entries left out move to the next written one
  for (const Entry& e : seq) {
    const std::string* address = nullptr;
    double value = 0;
    if (!writable(e.msg, address, value)) {
      carried += e.delta;
      ++skipped;
      continue;
    }
    if (std::fprintf(f, "%10.2f  %s %g\n", e.delta + carried, address->c_str(), value) < 0) return false;
    carried = 0;
  }
  return true;
}

// Writes the file through `fd` and closes it; false on any error.
bool write_fd(int fd, const Sequence& seq, std::size_t& skipped) {
  std::FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    return false;
  }
  bool ok = write_all(f, seq, skipped);
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  return std::fclose(f) == 0 && ok;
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

enum class Written { done, no_temp, failed };

// Writes into NAME.saving beside `target` and renames it over `target`, so that a failure
// midway (disk full, a kill) leaves the old file untouched. The name is fixed: what a killed
// save left is taken over by the next one instead of piling up.
Written write_beside(const std::string& target, mode_t mode, const Sequence& seq, std::size_t& skipped) {
  const std::string tmp = target + ".saving";
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(tmp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0) fd = open(tmp.c_str(), flags, 0600);
  // Only where the directory may not be written is the file written in place: on a full disk
  // that would empty the old file and then fail.
  if (fd < 0) return errno == EACCES || errno == EPERM ? Written::no_temp : Written::failed;
  fchmod(fd, mode);
  if (write_fd(fd, seq, skipped) && std::rename(tmp.c_str(), target.c_str()) == 0) return Written::done;
  unlink(tmp.c_str());
  return Written::failed;
}

// Where no file may be made beside it (a directory the user may not write): the file itself
// is emptied and written.
bool write_in_place(const std::string& target, const Sequence& seq, std::size_t& skipped) {
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  return write_fd(fd, seq, skipped);
}

// Copies `from` to the first free name NAME.unreadable.EXT, NAME.unreadable-2.EXT, ... beside
// it; the copy's path, or "" when none could be made.
std::string keep_copy(const std::string& from, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return "";
  const std::string base = vexmor::filename(from), ext = vexmor::filetype(from);
  std::string copy;
  int out = -1;
  for (int i = 1; i <= 100 && out < 0; ++i) {
    copy = base + ".unreadable" + (i > 1 ? "-" + std::to_string(i) : "") + ext;
    out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0 && errno != EEXIST) break;
  }
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w > 0)
        done += w;
      else if (w < 0 && errno != EINTR)
        ok = false;
    }
  }
  close(in);
  if (out >= 0) {
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    if (!ok) unlink(copy.c_str());
  }
  return ok ? copy : "";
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
// tested before reading (a device such as /dev/zero would fill memory). On failure `err` is
// the error of a regular file that is there but could not be read, else 0.
bool read_whole(const std::string& path, std::string& text, int& err) {
  err = 0;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (vexmor::is_file(path)) err = e;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  for (;;) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  close(fd);
  return err == 0;
}

}  // namespace

bool osc_save(const std::string& name, const Sequence& seq, bool keep_old) {
  const std::string path = vexmor::libsearch("osc", name);
  auto fail = [&](const std::string& why) {
    brevane::pd_error_s("oscseq: error saving " + path + why);
    return false;
  };
  const std::string target = path.empty() ? "" : save_target(path);
  if (target.empty()) return fail("");
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  // Only a regular file is replaced: not a FIFO (writing would wait for a reader), a device
  // or a directory. The rename would replace even a write-protected file: refuse what opening
  // it for writing would refuse.
  if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
    return fail("");

  // Keep the old file's permissions; a new file gets what creating it would have given.
  mode_t mode;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  if (keep_old && exists) {
    const std::string copy = keep_copy(target, mode);
    if (copy.empty()) return fail(": the old file could not be read and no copy of it could be kept");
    brevane::pd_post("oscseq: kept the unreadable old file as " + vexmor::pfile(copy));
  }

  std::size_t skipped = 0;
  Written w = write_beside(target, mode, seq, skipped);
  if (w == Written::no_temp && !write_in_place(target, seq, skipped)) return fail("");
  if (w == Written::failed) return fail("");
  brevane::pd_post("oscseq: saved " + vexmor::pfile(path));
  if (skipped)
    brevane::pd_error_s("oscseq: " + std::to_string(skipped) + (skipped == 1 ? " entry" : " entries") +
                        " left out of " + vexmor::pfile(path) + ": only an address with one number can be saved");
  return true;
}

Sequence osc_load(const std::string& name) {
  const std::string path = vexmor::libsearch("osc", name);
  std::string text;
  int err = 0;
  if (!read_whole(path, text, err)) {
    // A file that is there but cannot be read must not pass for an empty take.
    if (err) throw vexmor::failure{name + ": " + std::strerror(err)};
    return {};
  }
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
