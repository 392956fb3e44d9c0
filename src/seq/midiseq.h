// "midiseq": plays a Standard MIDI File as timed MIDI messages, with positioning and looping.
#pragma once

#include <optional>
#include <string>

#include "bridge/brevane.h"
#include "seq/midiseq_convert.h"

namespace midiseq {

/// The file name of a creation argument: a symbol (any characters) with ".mid" added, a text
/// unchanged, "" for anything else.
std::string file_name(const brevane::Value& arg);

/// The message handler of a player over `seq`; idle, not looping, at the start.
brevane::Handler player(Sequence seq);

/// The creation function (one argument, the file name): searches the file in "midi", loads
/// it and returns the handler; a file that cannot be read gives an error line and an inert
/// object.
std::optional<brevane::Object> midiseq(const brevane::List& args);

}  // namespace midiseq

namespace vexmor {
/// The creation function of "midiseq" with its arity (one argument), for the class table.
brevane::Creator midiseq_creator();
}  // namespace vexmor
