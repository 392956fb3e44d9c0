// The five classes and where their creation functions come from: each unit declares its own.
#pragma once

#include "bridge/brevane.h"
#include "hosts/faust_obj.h"  // faust_creator: "faust~"
#include "hosts/fdsp.h"       // fdsp_creator: "fdsp~"
#include "hosts/fsynth.h"     // fsynth_creator: "fsynth~"
#include "seq/midiseq.h"      // midiseq_creator: "midiseq"
#include "seq/oscseq.h"       // oscseq_creator: "oscseq"

namespace vexmor {

struct class_entry {
  const char* class_name;  // nullptr ends the table
  brevane::Creator (*creator)();
};

/// The class table, in registration order, ended by an empty entry.
extern const class_entry class_table[];

}  // namespace vexmor
