// Stand-ins for the Pd calls the entry point makes, writing into the headless console.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "bridge/pd.h"
#include "support/headless.h"

namespace headless {
void add_line(bool error, std::string text);
namespace {
// Both settings are process-wide, so a changed value stays until the next setter call.
float pd_sr = 44100.0f;
int pd_blk = 64;
std::string format(const char* fmt, va_list ap) {
  char buf[2048];
  // Output is cut to 2047 characters plus the terminator, so a longer message loses its tail.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}
}  // namespace
void set_pd_samplerate(float sr) { pd_sr = sr; }
void set_pd_blocksize(int n) { pd_blk = n; }
}  // namespace headless

extern "C" {
void post(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  headless::add_line(false, headless::format(fmt, ap));
  va_end(ap);
}
void error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Same path as post, but the true flag marks the line as an error.
  headless::add_line(true, headless::format(fmt, ap));
  va_end(ap);
}
// Read afresh on each call, so a setter affects later queries only.
float sys_getsr(void) { return headless::pd_sr; }
int sys_getblksize(void) { return headless::pd_blk; }
}
