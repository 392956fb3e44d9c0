// Shared pieces of the benchmarks: module paths, test signals, block shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/matrix.h"

namespace bench {

inline constexpr int block = 64;     // samples per DSP block, as Pd runs them
inline constexpr int rate = 44100;

inline std::string module_path(const std::string& name) {
  return std::string(VEXMOR_TEST_MODULE_DIR) + "/" + name;
}

// A rows x block buffer of reproducible noise in [-0.5, 0.5): a reverb fed silence would
// only measure its empty tail.
inline brevane::Buffer noise_block(int rows, std::uint32_t seed = 12345) {
  brevane::Buffer b(rows, block);
  std::uint32_t x = seed;
  for (auto& v : b.store) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<double>(x >> 8) / static_cast<double>(1u << 24) - 0.5;
  }
  return b;
}

}  // namespace bench
