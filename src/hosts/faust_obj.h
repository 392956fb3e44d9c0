// "faust~": takes a module and becomes its effect host or its synth host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/brevane.h"
#include "bridge/faust.h"

namespace vexmor {

/// What the creation arguments of "faust~" say. No voices: the module's "nvoices" decides.
struct faust_args {
  std::string name;
  std::string instance;
  std::int64_t chan = 0;
  std::optional<std::int64_t> voices;
};

/// Reads the arguments: dsp-name [instance-name] [channel [voices]]. Nothing for no arguments;
/// throws vexmor::failure (usage, name or channel error) for anything else that does not fit.
std::optional<faust_args> faust_arguments(const brevane::List& args);

/// The voice count a module declares: its last "nvoices" entry, 0 without one. Throws
/// vexmor::failure when the entry is not a whole number of at least 0.
std::int64_t declared_voices(const faust::Metadata& meta);

/// The creation of "faust~": the synth host for a voice count above 0, else the effect host;
/// the inert object after an error (printed once).
brevane::Object load_plugin(const brevane::List& args);
/// The creation function of "faust~" (variable arguments: the bridge calls load_plugin with
/// the list of them), for the class table.
brevane::Creator faust_creator();

}  // namespace vexmor
