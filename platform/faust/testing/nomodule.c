/* A shared library without the module entry point. */
int vexmor_not_a_module(void) { return 0; }
