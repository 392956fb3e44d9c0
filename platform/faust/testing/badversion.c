/* A module entry point announcing an interface version the loader does not know. */
#include "vexmor_module.h"

static const vexmor_module_v1 table = {
    .version = VEXMOR_MODULE_VERSION + 1, .size = sizeof(vexmor_module_v1), .sample_size = sizeof(double)};

const vexmor_module_v1* vexmor_module(void) { return &table; }
