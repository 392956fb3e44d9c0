// The Faust DSP module library (platform/faust) as the library sees it: loading compiled
// modules, running them, and reading their UI description and metadata.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bridge/matrix.h"

namespace faust {

/// An ordered list of key => value pairs: an item's [key:value] label metadata, or the
/// module's declare statements, in the module's order.
using Metadata = std::vector<std::pair<std::string, std::string>>;

enum class Kind { button, checkbox, vslider, hslider, nentry, vbargraph, hbargraph, vgroup, hgroup, tgroup };

/// The name of a kind as Faust spells it ("hslider", "vgroup", ...).
const char* kind_name(Kind k);
inline bool is_group(Kind k) { return k == Kind::vgroup || k == Kind::hgroup || k == Kind::tgroup; }
inline bool is_bargraph(Kind k) { return k == Kind::vbargraph || k == Kind::hbargraph; }
inline bool is_slider_like(Kind k) { return k == Kind::vslider || k == Kind::hslider || k == Kind::nentry; }

/// The address of one DSP parameter in single or double precision; valid while its instance lives.
struct ControlRef {
  void* zone = nullptr;
  bool single = false;
  friend bool operator==(const ControlRef&, const ControlRef&) = default;
};

/// One item of a UI description. Controls use ref; sliders and nentries init/min/max/step;
/// bar graphs min/max; groups use items. Labels are the module's labels with metadata removed.
struct Item {
  Kind kind = Kind::vgroup;
  std::string label;
  Metadata meta;
  ControlRef ref;
  double init = 0, min = 0, max = 0, step = 0;
  std::vector<Item> items;
};

/// What faust_info reports of an instance.
struct Info {
  int inputs = 0;
  int outputs = 0;
  Item ui;  // the top group
};

/// One loaded instance of a compiled module (opaque).
struct Dsp;

/// Loads the module at `path` (without extension: ".so", then ".dylib", then ".dll" are tried;
/// with one: taken as it is) at `rate` Hz, as the file is now: instances of an earlier build
/// keep running theirs. nullptr when it cannot be loaded; prints nothing. Main thread.
Dsp* faust_init(const std::string& path, int rate);
/// A new instance of the same build with its own state and controls; nullptr on failure.
/// Stays valid after `d` is released.
Dsp* faust_clone(Dsp* d);
/// Releases an instance; its build is unloaded with its last instance.
void faust_exit(Dsp* d);
/// Runs one block: reads in.rows >= inputs rows and writes out.rows >= outputs rows of
/// out.cols samples, honouring both strides. Audio path: allocates nothing.
void faust_compute(Dsp* d, const brevane::Matrix& in, const brevane::Matrix& out);
/// The instance's input and output counts and its UI tree (the outermost group on top).
Info faust_info(Dsp* d);
/// The module's declare statements, in the module's order.
Metadata faust_meta(Dsp* d);

/// Diagnostics: instances alive now, and builds kept loaded for them (one per distinct file content).
int live_instances();
int loaded_modules();

}  // namespace faust
