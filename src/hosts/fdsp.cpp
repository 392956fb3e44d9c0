// Placeholder until the class is built: no creation function yet.
#include "pdloader/classes.h"

brevane::Creator vexmor::fdsp_creator() { return {}; }
