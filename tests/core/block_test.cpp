/*
 * Checks the block primitives on small matrices, mostly with numbered samples, so that an expected
 * value shows which input sample it came from. mix and fill are judged by the output buffer alone,
 * and a prefill of -1 reveals a write where none may happen. crossfade gets record in place of a
 * DSP function; it logs the views it is handed in calls, which has to be cleared before each run.
 */
#include "util/block.h"

#include <gtest/gtest.h>

#include <vector>

using brevane::Buffer;
using brevane::Matrix;

namespace {

Buffer filled(int rows, int cols, double v) {
  Buffer b(rows, cols);
  for (double& x : b.store) x = v;
  return b;
}

// Counts up from `from`: numbered(3, 10) gives 10, 11, 12.
std::vector<double> numbered(int n, double from) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = from + i;
  return v;
}

}  // namespace

TEST(Mix, SumsEquallySizedBlocks) {
  Buffer a = filled(2, 4, 1.0), b = filled(2, 4, 2.0);
  std::vector<double> out(8, -1.0);
  Matrix xs[] = {a.m, b.m};
  vexmor::mix(xs, out.data());
  EXPECT_EQ(out, std::vector<double>(8, 3.0));
}

TEST(Mix, SumsSampleBySampleAndMayWriteOverTheFirstBlock) {
  std::vector<double> a = numbered(6, 0), b = numbered(6, 10), c = numbered(6, 100);
  // Six samples each, shaped 2 by 3, 3 by 2 and 1 by 6: mix compares sample counts, not shapes.
  Matrix xs[] = {{a.data(), 2, 3, 3}, {b.data(), 3, 2, 2}, {c.data(), 1, 6, 6}};
  vexmor::mix(xs, a.data());
  // The third sample, for instance, is 2 + 12 + 102 = 116.
  EXPECT_EQ(a, (std::vector<double>{110, 113, 116, 119, 122, 125}));
}

TEST(Mix, LeavesTheOutputAloneWhenTheBlocksDoNotFit) {
  // Sixteen samples, enough for the views of two rows lying 8 apart.
  std::vector<double> store = numbered(16, 1);
  struct Case {
    const char* what;
    std::vector<Matrix> xs;
  } cases[] = {
      {"no blocks", {}},
      {"second block has 6 samples", {{store.data(), 2, 4, 4}, {store.data(), 2, 3, 3}}},
      {"first block is a view", {{store.data(), 2, 4, 8}, {store.data(), 2, 4, 4}}},
      {"a later block is a view", {{store.data(), 2, 4, 4}, {store.data(), 2, 4, 8}}},
  };
  for (const Case& c : cases) {
    std::vector<double> out(8, -1.0);
    vexmor::mix(c.xs, out.data());
    EXPECT_EQ(out, std::vector<double>(8, -1.0)) << c.what;
  }
}

TEST(Fill, CopiesEachRowIntoTheSecondHalfOfTheBufferRow) {
  std::vector<double> x = numbered(2 * 3, 1);
  std::vector<double> out(12, 0.0);
  vexmor::fill({x.data(), 2, 3, 3}, out.data());
  EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6}));
}

TEST(Fill, ReadsTheBlockWithItsRowStride) {
  std::vector<double> x = numbered(2 * 5, 1);  // rows of 3 samples, 5 apart
  std::vector<double> out(12, 0.0);
  vexmor::fill({x.data(), 2, 3, 5}, out.data());
  // With a stride of 5 the second row begins at the sixth sample, so 4 and 5 are skipped.
  EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 1, 2, 3, 0, 0, 0, 6, 7, 8}));
}

TEST(Fill, AnEmptyBlockWritesNothing) {
  std::vector<double> x = numbered(6, 1);
  // One block without rows, one without columns.
  for (Matrix m : {Matrix{x.data(), 0, 3, 3}, Matrix{x.data(), 2, 0, 0}}) {
    std::vector<double> out(12, -1.0);
    vexmor::fill(m, out.data());
    EXPECT_EQ(out, std::vector<double>(12, -1.0));
  }
}

namespace {

// One logged call. The views are copied as well as pointed to, because crossfade overwrites the
// shared ones for the next instance and their contents would otherwise be lost.
struct Call {
  const vexmor::faust_t* dsp;
  const Matrix* a;
  Matrix a_seen, b_seen;
  const Matrix* b;
};
std::vector<Call> calls;

void record(const vexmor::faust_t& d, const Matrix& a, const Matrix& b) { calls.push_back({&d, &a, a, b, &b}); }

}  // namespace

TEST(Crossfade, RunsEachInstanceOnItsRowThroughTheSharedViews) {
  const int b = 4;
  Buffer in(3, 2 * b), out(3, b);
  // Empty instances are enough, since record takes their address and computes nothing.
  std::vector<vexmor::faust_t> xs(3);  // told apart by their addresses
  calls.clear();
  vexmor::crossfade(record, xs, in.m, out.m);
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Call& c = calls[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.dsp, &xs[static_cast<std::size_t>(i)]);
    EXPECT_EQ(c.a_seen.data, in.m.row(i));
    EXPECT_EQ(c.a_seen.rows, 2);
    EXPECT_EQ(c.a_seen.cols, b);
    EXPECT_EQ(c.a_seen.stride, b);  // second row: the unprocessed half
    EXPECT_EQ(c.b_seen.data, out.m.row(i));
    EXPECT_EQ(c.b_seen.rows, 1);
    EXPECT_EQ(c.b_seen.cols, b);
    EXPECT_EQ(c.b_seen.stride, b);
    EXPECT_EQ(c.a, calls[0].a);  // one view for every call
    EXPECT_EQ(c.b, calls[0].b);
  }

  // A second object with other sizes reuses the same views, resized.
  Buffer in2(1, 6), out2(1, 3);
  calls.clear();
  vexmor::crossfade(record, std::span(xs).first(1), in2.m, out2.m);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a_seen.cols, 3);
  EXPECT_EQ(calls[0].a_seen.stride, 3);
  EXPECT_EQ(calls[0].b_seen.data, out2.m.data);
}

TEST(Crossfade, NeverGoesPastTheRowsItIsGiven) {
  Buffer in(2, 8), out(2, 4), narrow(3, 6);
  std::vector<vexmor::faust_t> xs(3);
  calls.clear();
  vexmor::crossfade(record, xs, in.m, out.m);  // three instances, two rows
  // The smallest of the instance and row counts wins; a third call would get views beyond both
  // buffers.
  EXPECT_EQ(calls.size(), 2u);
  calls.clear();
  vexmor::crossfade(record, xs, narrow.m, out.m);  // input rows shorter than 2 * 4
  EXPECT_EQ(calls.size(), 0u);
}
