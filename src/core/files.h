// File search and path functions shared by every object.
#pragma once

#include <string>

namespace vexmor {

/// The first regular file (is_file) for `name`: the patch directory, its subdirectory `dir`, each
/// entry of Pd's search path, then `dir` under each entry; DSP modules (dir == synthdir, no
/// extension in name) are tried with ".so", ".dylib", ".dll" and returned without it.
/// Absolute and ./ ../ names come back unchanged; nothing found gives patchdir + "/" + name.
std::string libsearch(const std::string& dir, const std::string& name);
/// The path without the last extension of its last component.
std::string filename(const std::string& path);
/// The extension of the last component with its dot, or "".
std::string filetype(const std::string& path);
/// The path relative to the patch directory when it lies at or below it (console lines only).
std::string pfile(const std::string& path);
/// Whether `path` names a regular file (after links). Tested with stat, never by opening, so
/// a FIFO cannot block Pd and a device or directory never counts as a file.
bool is_file(const std::string& path);

}  // namespace vexmor
