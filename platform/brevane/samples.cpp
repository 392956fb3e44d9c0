// The sample conversions, all rows in one call. A block of 64 (Pd's usual) is converted in
// straight-line code, other lengths 32 samples a step and the rest one by one. SSE2 is every
// x86-64's baseline; the AVX versions convert twice as wide.
#include "samples.h"

#if defined(__x86_64__) && PD_FLOATSIZE == 32
#define BREVANE_X86 1
#include <immintrin.h>
#endif

namespace brevane::pd {

namespace {

using Widen = void (*)(t_sample* const*, int, double*, std::ptrdiff_t, int, int);
using Narrow = void (*)(const double*, std::ptrdiff_t, t_sample* const*, int, int, int);

inline void widen_row_plain(const t_sample* src, double* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}
inline void narrow_row_plain(const double* src, t_sample* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = static_cast<t_sample>(src[k]);
}

#ifndef BREVANE_X86
void widen_plain(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  for (int r = 0; r < rows; ++r) widen_row_plain(src[r] + off, dst + r * stride, n);
}
void narrow_plain(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  for (int r = 0; r < rows; ++r) narrow_row_plain(src + r * stride, dst[r] + off, n);
}
#endif

#ifdef BREVANE_X86
// A block of 64 in straight-line code; other lengths (the _any versions) 32 a step and the rest
// one by one. The 4-sample steps are the only difference between the two instruction sets.

inline void widen4_sse2(const float* s, double* d) {
  const __m128 f = _mm_loadu_ps(s);
  _mm_storeu_pd(d, _mm_cvtps_pd(f));
  _mm_storeu_pd(d + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
}
inline void narrow4_sse2(const double* s, float* d) {
  _mm_storeu_ps(d, _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s)), _mm_cvtpd_ps(_mm_loadu_pd(s + 2))));
}

__attribute__((noinline))
void widen_any_sse2(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  for (int r = 0; r < rows; ++r) {
    const float* s = src[r] + off;
    double* d = dst + r * stride;
    int k = 0;
    for (; k + 32 <= n; k += 32)
#pragma GCC unroll 8
      for (int j = 0; j < 32; j += 4) widen4_sse2(s + k + j, d + k + j);
    widen_row_plain(s + k, d + k, n - k);
  }
}
void widen_sse2(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  if (n != 64) return widen_any_sse2(src, off, dst, stride, rows, n);
  for (int r = 0; r < rows; ++r) {
    const float* s = src[r] + off;
    asm("" : "+r"(s));  // else GCC keeps 16 offsets from `off` in registers
    double* d = dst + r * stride;
#pragma GCC unroll 16
    for (int j = 0; j < 64; j += 4) widen4_sse2(s + j, d + j);
  }
}
__attribute__((noinline))
void narrow_any_sse2(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  for (int r = 0; r < rows; ++r) {
    const double* s = src + r * stride;
    float* d = dst[r] + off;
    int k = 0;
    for (; k + 32 <= n; k += 32)
#pragma GCC unroll 8
      for (int j = 0; j < 32; j += 4) narrow4_sse2(s + k + j, d + k + j);
    narrow_row_plain(s + k, d + k, n - k);
  }
}
void narrow_sse2(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  if (n != 64) return narrow_any_sse2(src, stride, dst, off, rows, n);
  for (int r = 0; r < rows; ++r) {
    const double* s = src + r * stride;
    float* d = dst[r] + off;
    asm("" : "+r"(d));  // else GCC keeps 16 offsets from `off` in registers
#pragma GCC unroll 16
    for (int j = 0; j < 64; j += 4) narrow4_sse2(s + j, d + j);
  }
}

// GCC and clang both take the attribute (clang has no #pragma GCC target).
#define BREVANE_AVX __attribute__((target("avx")))

BREVANE_AVX inline void widen4_avx(const float* s, double* d) { _mm256_storeu_pd(d, _mm256_cvtps_pd(_mm_loadu_ps(s))); }
BREVANE_AVX inline void narrow4_avx(const double* s, float* d) { _mm_storeu_ps(d, _mm256_cvtpd_ps(_mm256_loadu_pd(s))); }

__attribute__((noinline)) BREVANE_AVX
void widen_any_avx(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  for (int r = 0; r < rows; ++r) {
    const float* s = src[r] + off;
    double* d = dst + r * stride;
    int k = 0;
    for (; k + 32 <= n; k += 32)
#pragma GCC unroll 8
      for (int j = 0; j < 32; j += 4) widen4_avx(s + k + j, d + k + j);
    widen_row_plain(s + k, d + k, n - k);
  }
}
BREVANE_AVX void widen_avx(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  if (n != 64) return widen_any_avx(src, off, dst, stride, rows, n);
  for (int r = 0; r < rows; ++r) {
    const float* s = src[r] + off;
    asm("" : "+r"(s));  // else GCC keeps 16 offsets from `off` in registers
    double* d = dst + r * stride;
#pragma GCC unroll 16
    for (int j = 0; j < 64; j += 4) widen4_avx(s + j, d + j);
  }
}
__attribute__((noinline)) BREVANE_AVX
void narrow_any_avx(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  for (int r = 0; r < rows; ++r) {
    const double* s = src + r * stride;
    float* d = dst[r] + off;
    int k = 0;
    for (; k + 32 <= n; k += 32)
#pragma GCC unroll 8
      for (int j = 0; j < 32; j += 4) narrow4_avx(s + k + j, d + k + j);
    narrow_row_plain(s + k, d + k, n - k);
  }
}
BREVANE_AVX void narrow_avx(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  if (n != 64) return narrow_any_avx(src, stride, dst, off, rows, n);
  for (int r = 0; r < rows; ++r) {
    const double* s = src + r * stride;
    float* d = dst[r] + off;
    asm("" : "+r"(d));  // else GCC keeps 16 offsets from `off` in registers
#pragma GCC unroll 16
    for (int j = 0; j < 64; j += 4) narrow4_avx(s + j, d + j);
  }
}
#endif

// The first call of either picks both.
void pick() {
#ifdef BREVANE_X86
  __builtin_cpu_init();
  const bool avx = __builtin_cpu_supports("avx");
  widen = avx ? Widen(widen_avx) : Widen(widen_sse2);
  narrow = avx ? Narrow(narrow_avx) : Narrow(narrow_sse2);
#else
  widen = widen_plain;
  narrow = narrow_plain;
#endif
}
void widen_first(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n) {
  pick();
  widen(src, off, dst, stride, rows, n);
}
void narrow_first(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n) {
  pick();
  narrow(src, stride, dst, off, rows, n);
}

}  // namespace

Widen widen = widen_first;
Narrow narrow = narrow_first;

}  // namespace brevane::pd
