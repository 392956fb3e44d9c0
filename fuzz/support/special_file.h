// What the file search, the readers and the savers must pass over: files that are not regular.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

/// Puts at `path` what `kind` picks of what is not a regular file: nothing, a FIFO (an open
/// would wait for a writer), a directory, a link to a device that never ends, a dangling link,
/// a link to a FIFO. Whatever was there before goes first.
inline void special_file(const std::string& path, unsigned kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::remove_all(path + ".fifo", ec);
  fs::remove_all(path + ".nowhere", ec);  // what a save through the dangling link made
  switch (kind % 6) {
    case 1: mkfifo(path.c_str(), 0644); break;
    case 2: fs::create_directories(path, ec); break;
    case 3: fs::create_symlink("/dev/zero", path, ec); break;
    case 4: fs::create_symlink(path + ".nowhere", path, ec); break;
    case 5:
      mkfifo((path + ".fifo").c_str(), 0644);
      fs::create_symlink(path + ".fifo", path, ec);
      break;
    default: break;
  }
}

}  // namespace fuzz
