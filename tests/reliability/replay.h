// Runs a fuzz harness over its committed inputs: the seeds made by fuzz/make_corpus.py
// (fuzz/corpus/NAME) and the inputs of faults once found (fuzz/regressions/NAME).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace replay {

using Harness = int (*)(const std::uint8_t*, std::size_t);

inline void committed_inputs(const char* target, Harness run) {
  namespace fs = std::filesystem;
  const fs::path fuzz_dir = fs::path(VEXMOR_SOURCE_DIR) / "fuzz";
  std::vector<fs::path> inputs;
  for (const fs::path& dir : {fuzz_dir / "corpus" / target, fuzz_dir / "regressions" / target})
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) inputs.push_back(e.path());
  EXPECT_FALSE(inputs.empty()) << "no corpus for " << target;
  for (const fs::path& p : inputs) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run(data.data(), data.size()), 0);
  }
}

}  // namespace replay
