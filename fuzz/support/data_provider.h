// libFuzzer's FuzzedDataProvider. clang has it on its include path; other compilers (the replay
// of the committed inputs in the normal builds) take clang's copy, when there is one:
// VEXMOR_HAVE_DATA_PROVIDER says whether it was found.
#pragma once

#if __has_include(<fuzzer/FuzzedDataProvider.h>)
#include <fuzzer/FuzzedDataProvider.h>
#define VEXMOR_HAVE_DATA_PROVIDER 1
#elif __has_include("/usr/lib/llvm-14/lib/clang/14.0.6/include/fuzzer/FuzzedDataProvider.h")
#include "/usr/lib/llvm-14/lib/clang/14.0.6/include/fuzzer/FuzzedDataProvider.h"
#define VEXMOR_HAVE_DATA_PROVIDER 1
#endif
