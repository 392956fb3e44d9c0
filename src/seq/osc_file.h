// OSC sequence files: two "#" header lines, then one line "delta  /address value" per entry.
#pragma once

#include <optional>
#include <string>

#include "seq/seqops.h"

namespace oscseq {

/// Writes `seq` to the file found for `name` in "osc" (or a new one in the patch directory),
/// replacing the old file only once the new one is complete (in place where the directory may
/// not be written). Posts "oscseq: saved <file>", or prints "oscseq: error saving <path>" and
/// leaves the old file as it was. With `keep_old` (the old file could not be read) the old file
/// is first copied to NAME.unreadable.osc (or -2, -3, ...) and the copy posted; no copy, no
/// save. Only a regular file is replaced. True when saved.
/// note: entries that are not an address with one number are left out (their delta is kept)
/// and counted in an error line.
bool osc_save(const std::string& name, const Sequence& seq, bool keep_old = false);

/// The sequence in the file found for `name` in "osc"; empty when there is no regular file.
/// A line that does not scan as "delta address value" fails the whole load: throws
/// vexmor::failure with "<name>: <line number>: <line>"; so does a file that is there but
/// cannot be read, with "<name>: <system error>".
Sequence osc_load(const std::string& name);

/// A load's outcome: whether the file was loaded, and its sequence.
struct Loaded {
  bool loaded = false;
  Sequence seq;
};

/// Reports a failed load of `path`: "oscseq: error loading <path>", then the failure's text when
/// there is one. Gives (not loaded, empty sequence).
Loaded readerr(const std::string& path, const std::optional<std::string>& failure);

/// osc_load (name) under readerr (path): the loaded sequence, or the report and an empty one.
Loaded load_reporting(const std::string& name, const std::string& path);

}  // namespace oscseq
