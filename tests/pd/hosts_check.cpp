// Measurements on a WAV file written by a host case ([soundfiler] write -bytes 4, one table
// per channel), for the effect and synth cases:
//   hosts_check FILE CHECK ARGS... [CHECK ARGS...]...
// Times are milliseconds from the start of the file (frames = ms * rate / 1000); channels
// count from 0. Every check prints what it measured on one line of stdout; a check that fails
// also prints why on stderr, and the tool then exits 1 (after running the other checks).
//   frames MIN                    at least MIN frames
//   pitch C FROM TO HZ CENTS      the fundamental of C in FROM..TO lies within CENTS of HZ
//   level C FROM TO MIN MAX       the RMS level of C in FROM..TO lies in MIN..MAX
//   peak C FROM TO MAX            the largest magnitude of C in FROM..TO is at most MAX
//   step C FROM TO MAX            the largest sample-to-sample step of C in FROM..TO is at most MAX
//   scale A B FROM TO K TOL       B = K * A within TOL for every frame in FROM..TO
//   ramp A B K0 K1 FROM TO MS TOL in FROM..TO, B moves from K0 * A to K1 * A: before the move
//                                 B = K0 * A, after it B = K1 * A (within 1e-5), the gain B / A
//                                 never moves backwards, and the move lasts MS within TOL ms
//   echo C FROM TO MS K TOL       C = K * (C as it was MS earlier) within TOL in FROM..TO
//   const C FROM TO V TOL         every sample of C in FROM..TO lies within TOL of V
//   finite C                      no sample of C is NaN or infinite
// The pitch is the strongest peak of the Hann-windowed spectrum between 25 Hz and 4 kHz (or a
// quarter of the rate), located on the exact transform to a small fraction of a cent; a peak
// at a half or a third of it with at least a quarter of its magnitude is taken instead (the
// fundamental of a tone whose second or third harmonic is the loudest).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav.h"

namespace {

// Magnitude of the windowed transform of x at frequency f (Hz), by Goertzel's recurrence.
double magnitude(const std::vector<double>& x, double rate, double f) {
  const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
  return std::sqrt(re * re + im * im);
}

// The frequency of the largest magnitude in lo..hi (one peak there), by golden-section search.
double refine(const std::vector<double>& x, double rate, double lo, double hi) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = lo, b = hi, c = b - g * (b - a), d = a + g * (b - a);
  double mc = magnitude(x, rate, c), md = magnitude(x, rate, d);
  while (b - a > 1e-7 * a) {
    if (mc > md) {
      b = d, d = c, md = mc;
      c = b - g * (b - a), mc = magnitude(x, rate, c);
    } else {
      a = c, c = d, mc = md;
      d = a + g * (b - a), md = magnitude(x, rate, d);
    }
  }
  return (a + b) / 2;
}

// The fundamental of the frames of x (see the header).
double pitch(const std::vector<double>& raw, double rate) {
  const std::size_t n = raw.size();
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = raw[i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
  const double bin = rate / n, step = bin / 2;
  double best = 0, bestf = 0;
  for (double f = 25; f < std::min(rate / 4, 4000.0); f += step)
    if (double m = magnitude(x, rate, f); m > best) best = m, bestf = f;
  if (bestf == 0) return 0;
  double f0 = refine(x, rate, bestf - step, bestf + step);
  const double top = magnitude(x, rate, f0);
  for (int k = 3; k >= 2; --k) {
    const double sub = f0 / k;
    if (sub < 25) continue;
    double sf = 0, sm = 0;
    for (double f = sub - 2 * bin; f <= sub + 2 * bin; f += step)
      if (double m = magnitude(x, rate, f); m > sm) sm = m, sf = f;
    if (sm >= top / 4) {
      sf = refine(x, rate, sf - step, sf + step);
      if (std::fabs(sf - sub) < bin) return sf;
    }
  }
  return f0;
}

int failures = 0;
void fail(const char* fmt, double a = 0, double b = 0, double c = 0, double d = 0) {
  std::fprintf(stderr, "hosts_check: ");
  std::fprintf(stderr, fmt, a, b, c, d);
  std::fprintf(stderr, "\n");
  ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hosts_check FILE CHECK ARGS...\n");
    return 2;
  }
  Wav w;
  std::string why;
  if (!read_wav(argv[1], w, why)) {
    std::fprintf(stderr, "hosts_check: %s\n", why.c_str());
    return 1;
  }
  auto frame = [&](const char* ms) {
    const double f = std::atof(ms) * w.rate / 1000;
    return static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(w.frames())));
  };
  auto channel = [&](const char* s) {
    const int c = std::atoi(s);
    if (c < 0 || c >= w.channels) {
      std::fprintf(stderr, "hosts_check: no channel %s (%d channels)\n", s, w.channels);
      std::exit(2);
    }
    return c;
  };
  for (int i = 2; i < argc;) {
    const std::string check = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) {
        std::fprintf(stderr, "hosts_check: %s needs %d arguments\n", check.c_str(), n);
        std::exit(2);
      }
    };
    if (check == "frames") {
      need(1);
      const double min = std::atof(argv[i + 1]);
      std::printf("frames: %zu at %g Hz\n", w.frames(), w.rate);
      if (w.frames() < min) fail("only %g frames, want %g", w.frames(), min);
      i += 2;
    } else if (check == "pitch") {
      need(5);
      const int c = channel(argv[i + 1]);
      const std::size_t a = frame(argv[i + 2]), b = frame(argv[i + 3]);
      const double want = std::atof(argv[i + 4]), tol = std::atof(argv[i + 5]);
      const std::vector<double> x(w.ch[c].begin() + a, w.ch[c].begin() + b);
      const double f = x.size() > 16 ? pitch(x, w.rate) : 0;
      const double cents = f > 0 ? 1200 * std::log2(f / want) : -1e9;
      std::printf("pitch %d %s-%s ms: %.4f Hz (%+.3f cents from %g Hz)\n", c, argv[i + 2], argv[i + 3], f, cents, want);
      if (!(std::fabs(cents) <= tol)) fail("pitch %.4f Hz is %.3f cents from %g Hz", f, cents, want);
      i += 6;
    } else if (check == "level" || check == "peak" || check == "step") {
      const bool level = check == "level";
      need(level ? 5 : 4);
      const int c = channel(argv[i + 1]);
      const std::size_t a = frame(argv[i + 2]), b = frame(argv[i + 3]);
      double sum = 0, peak = 0, step = 0;
      for (std::size_t k = a; k < b; ++k) {
        sum += w.ch[c][k] * w.ch[c][k];
        peak = std::max(peak, std::fabs(w.ch[c][k]));
        if (k > a) step = std::max(step, std::fabs(w.ch[c][k] - w.ch[c][k - 1]));
      }
      if (level) {
        const double rms = b > a ? std::sqrt(sum / (b - a)) : 0;
        const double lo = std::atof(argv[i + 4]), hi = std::atof(argv[i + 5]);
        std::printf("level %d %s-%s ms: %.6g\n", c, argv[i + 2], argv[i + 3], rms);
        if (!(rms >= lo && rms <= hi)) fail("RMS level %.6g outside %g..%g", rms, lo, hi);
        i += 6;
      } else {
        const double v = check == "peak" ? peak : step, max = std::atof(argv[i + 4]);
        std::printf("%s %d %s-%s ms: %.6g\n", check.c_str(), c, argv[i + 2], argv[i + 3], v);
        if (!(v <= max)) fail(check == "peak" ? "peak %.6g above %g" : "step %.6g above %g", v, max);
        i += 5;
      }
    } else if (check == "scale") {
      need(6);
      const int ca = channel(argv[i + 1]), cb = channel(argv[i + 2]);
      const std::size_t a = frame(argv[i + 3]), b = frame(argv[i + 4]);
      const double k = std::atof(argv[i + 5]), tol = std::atof(argv[i + 6]);
      double worst = 0;
      std::size_t at = a;
      for (std::size_t n = a; n < b; ++n)
        if (double e = std::fabs(w.ch[cb][n] - k * w.ch[ca][n]); e > worst) worst = e, at = n;
      std::printf("scale %d %d %s-%s ms by %g: largest error %.3g\n", ca, cb, argv[i + 3], argv[i + 4], k, worst);
      if (!(worst <= tol) || b <= a) fail("channel %g is not %g x channel %g: error %.3g", cb, k, ca, worst), (void)at;
      i += 7;
    } else if (check == "ramp") {
      need(8);
      const int ca = channel(argv[i + 1]), cb = channel(argv[i + 2]);
      const double k0 = std::atof(argv[i + 3]), k1 = std::atof(argv[i + 4]);
      const std::size_t a = frame(argv[i + 5]), b = frame(argv[i + 6]);
      const double ms = std::atof(argv[i + 7]), tol = std::atof(argv[i + 8]);
      const std::vector<double>& x = w.ch[ca];
      const std::vector<double>& y = w.ch[cb];
      // Where B leaves K0 * A and where it arrives at K1 * A.
      std::size_t start = b, end = b;
      for (std::size_t n = a; n < b && start == b; ++n)
        if (std::fabs(y[n] - k0 * x[n]) > 1e-5) start = n;
      for (std::size_t n = b; n-- > start;)
        if (std::fabs(y[n] - k1 * x[n]) > 1e-5) {
          end = n + 1;
          break;
        }
      if (start == b) end = b;
      // The position of the move, 0 at K0 and 1 at K1, where A is large enough to tell.
      double last = 0, back = 0;
      for (std::size_t n = start; n < end; ++n)
        if (std::fabs(x[n]) > 0.2) {
          const double pos = (y[n] / x[n] - k0) / (k1 - k0);
          back = std::max(back, last - pos);
          last = std::max(last, pos);
        }
      const double len = (static_cast<double>(end) - start) * 1000 / w.rate;
      std::printf("ramp %d %d from %g to %g: %.3f ms from %.3f ms to %.3f ms\n", ca, cb, k0, k1, len,
                  start * 1000 / w.rate, end * 1000 / w.rate);
      if (start == b) fail("no move from %g x A in the range", k0);
      if (std::fabs(len - ms) > tol) fail("the move lasts %.3f ms, want %g +- %g", len, ms, tol);
      if (back > 1e-3) fail("the move goes back by %.4g of its way", back);
      i += 9;
    } else if (check == "echo") {
      need(6);
      const int c = channel(argv[i + 1]);
      const std::size_t a = frame(argv[i + 2]), b = frame(argv[i + 3]), lag = frame(argv[i + 4]);
      const double k = std::atof(argv[i + 5]), tol = std::atof(argv[i + 6]);
      double worst = 0;
      for (std::size_t n = std::max(a, lag); n < b; ++n)
        worst = std::max(worst, std::fabs(w.ch[c][n] - k * w.ch[c][n - lag]));
      std::printf("echo %d %s-%s ms of %s ms earlier times %g: largest error %.3g\n", c, argv[i + 2], argv[i + 3],
                  argv[i + 4], k, worst);
      if (b <= std::max(a, lag) || !(worst <= tol)) fail("channel %g is not %g x itself earlier: error %.3g", c, k, worst);
      i += 7;
    } else if (check == "const") {
      need(5);
      const int c = channel(argv[i + 1]);
      const std::size_t a = frame(argv[i + 2]), b = frame(argv[i + 3]);
      const double v = std::atof(argv[i + 4]), tol = std::atof(argv[i + 5]);
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (std::size_t n = a; n < b; ++n) lo = std::min(lo, w.ch[c][n]), hi = std::max(hi, w.ch[c][n]);
      std::printf("const %d %s-%s ms: %.9g..%.9g\n", c, argv[i + 2], argv[i + 3], lo, hi);
      if (b <= a || !(std::fabs(lo - v) <= tol && std::fabs(hi - v) <= tol))
        fail("channel %g runs %.9g..%.9g, want %.9g", c, lo, hi, v);
      i += 6;
    } else if (check == "finite") {
      need(1);
      const int c = channel(argv[i + 1]);
      std::size_t bad = 0;
      for (double v : w.ch[c]) bad += !std::isfinite(v);
      std::printf("finite %d: %zu bad samples\n", c, bad);
      if (bad) fail("%g samples are not finite", bad);
      i += 2;
    } else {
      std::fprintf(stderr, "hosts_check: unknown check %s\n", check.c_str());
      return 2;
    }
  }
  return failures ? 1 : 0;
}
