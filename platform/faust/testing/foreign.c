/* A shared library that is not a module and whose loading ends the process, as some real
 * libraries do when they are opened into Pd (a sanitizer runtime that does not come first):
 * the loader must refuse it without ever opening it. */
#include <stdlib.h>

__attribute__((constructor)) static void end_the_process(void) { abort(); }

int vexmor_foreign(void) { return 0; }
