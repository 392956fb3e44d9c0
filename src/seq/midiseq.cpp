// Placeholder until the class is built: no creation function yet.
#include "pdloader/classes.h"

brevane::Creator vexmor::midiseq_creator() { return {}; }
