// The five classes and where their creation functions come from.
#pragma once

#include "bridge/brevane.h"

namespace vexmor {

// Each returns the class's creation function with its arity (defined by its subsystem).
brevane::Creator faust_creator();    // "faust~": faust_dsp, varargs (hosts/)
brevane::Creator fdsp_creator();     // "fdsp~": fdsp_dsp (hosts/)
brevane::Creator fsynth_creator();   // "fsynth~": fsynth_dsp (hosts/)
brevane::Creator midiseq_creator();  // "midiseq" (seq/)
brevane::Creator oscseq_creator();   // "oscseq" (seq/)

struct class_entry {
  const char* class_name;  // nullptr ends the table
  brevane::Creator (*creator)();
};

/// The class table, in registration order, ended by an empty entry.
extern const class_entry class_table[];

}  // namespace vexmor
