// Checks on a WAV file that a test patch wrote ([soundfiler] write):
//   wavcheck FILE CHECK ARGS... [CHECK ARGS...]...
//   frames MIN            at least MIN frames
//   channels N            exactly N channels
//   silent C              channel C (from 0) is all zeros
//   nonsilent C           channel C has a sample above 1e-3 in magnitude
//   scale A B K           channel B = K * channel A (within 1e-5)
//   sum A B C             channel C = channel A + channel B (within 1e-5)
//   equal A B             channel B = channel A (exact)
// Prints what failed and exits 1; prints nothing and exits 0 when every check holds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "wavcheck: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: wavcheck FILE CHECK ARGS...");
  Wav w;
  std::string why;
  if (!read_wav(argv[1], w, why)) return fail(why);
  auto channel = [&](const char* s, int& c) {
    c = std::atoi(s);
    return c >= 0 && c < w.channels;
  };
  auto compare = [&](const std::vector<double>& want, int c, double tol, const std::string& what) -> int {
    for (std::size_t i = 0; i < w.frames(); ++i)
      if (std::fabs(w.ch[c][i] - want[i]) > tol) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: frame %zu: %.9g, expected %.9g", what.c_str(), i, w.ch[c][i], want[i]);
        return fail(buf);
      }
    return 0;
  };
  for (int i = 2; i < argc;) {
    const std::string check = argv[i];
    auto need = [&](int n) { return i + n < argc; };
    int a = 0, b = 0, c = 0;
    if (check == "frames" && need(1)) {
      if (w.frames() < std::strtoul(argv[i + 1], nullptr, 10))
        return fail("only " + std::to_string(w.frames()) + " frames");
      i += 2;
    } else if (check == "channels" && need(1)) {
      if (w.channels != std::atoi(argv[i + 1])) return fail(std::to_string(w.channels) + " channels");
      i += 2;
    } else if ((check == "silent" || check == "nonsilent") && need(1)) {
      if (!channel(argv[i + 1], a)) return fail("no channel " + std::string(argv[i + 1]));
      double peak = 0;
      for (double v : w.ch[a]) peak = std::max(peak, std::fabs(v));
      if (check == "silent" && peak != 0) return fail("channel " + std::to_string(a) + " is not silent");
      if (check == "nonsilent" && peak <= 1e-3) return fail("channel " + std::to_string(a) + " is silent");
      i += 2;
    } else if ((check == "scale" && need(3)) || (check == "sum" && need(3)) || (check == "equal" && need(2))) {
      if (!channel(argv[i + 1], a) || !channel(argv[i + 2], b)) return fail("no such channel in " + check);
      std::vector<double> want(w.frames());
      int target = b;
      for (std::size_t k = 0; k < w.frames(); ++k) {
        if (check == "scale") want[k] = std::atof(argv[i + 3]) * w.ch[a][k];
        if (check == "equal") want[k] = w.ch[a][k];
      }
      if (check == "sum") {
        if (!channel(argv[i + 3], c)) return fail("no such channel in sum");
        for (std::size_t k = 0; k < w.frames(); ++k) want[k] = w.ch[a][k] + w.ch[b][k];
        target = c;
      }
      if (int r = compare(want, target, check == "equal" ? 0.0 : 1e-5, check)) return r;
      i += check == "equal" ? 3 : 4;
    } else {
      return fail("unknown check or missing arguments: " + check);
    }
  }
  return 0;
}
