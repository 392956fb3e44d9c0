/*
 * Checks the conversion of controller values 0 to 127 into a control's own range and back, and the
 * comparison that treats nearly equal control values as the same. The small builders make the
 * control descriptors that the tables feed to both conversions.
 */
#include "core/mapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

vexmor::ctrl_descr slider(double init, double min, double max, double step) {
  return {faust::Kind::hslider, {{init, min, max, step}, 4}};
}
vexmor::ctrl_descr nentry(double init, double min, double max, double step) {
  return {faust::Kind::nentry, {{init, min, max, step}, 4}};
}
// Min and max take the first two slots here, where a slider has init and min, and the count is 2
// instead of 4.
vexmor::ctrl_descr bargraph(double min, double max) { return {faust::Kind::vbargraph, {{min, max, 0, 0}, 2}}; }
vexmor::ctrl_descr checkbox() { return {faust::Kind::checkbox, {}}; }

}  // namespace

TEST(Mapping, MapCtrl) {
  const auto freq = slider(440, 20, 2000, 1);
  // Below 127 a slider gives min + (max - min) * v / 128, rounded to the step unless that is 0.
  // For freq at 126 this is 20 + 1980 * 126 / 128 = 1969.0625, so 1969. A checkbox switches at 64,
  // and a bargraph also yields 0 or 1 rather than a point in its range.
  struct Case {
    vexmor::ctrl_descr d;
    double v;
    double x;
  } cases[] = {
      {freq, 0, 20.0},
      {freq, 64, 1010.0},
      {freq, 126, 1969.0},
      {freq, 127, 2000.0},
      {nentry(0, 0, 1, 0), 1, 0.0078125},
      {nentry(0, 0, 1, 0), 127, 1.0},
      {slider(0, 0, 1, 0.25), 70, 0.5},   // 0.546875 moves to the nearest quarter
      {slider(0, -1, 1, 0.5), 32, -0.5},  // -0.5 is already a multiple of the step
      {slider(0, 0, 0.3, 0.1), 127, 0.3}, // 127 is max as given, not rounded to the step
      {checkbox(), 64, 1.0},
      {checkbox(), 63, 0.0},
      {checkbox(), 127, 1.0},
      {bargraph(-70, 6), 100, 1.0},
      {bargraph(-70, 6), 10, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vexmor::map_ctrl(c.d, c.v), c.x) << "map " << c.v;
}

TEST(Mapping, MapCtrlRoundsExactHalvesAwayFromZero) {
  // 0 + 1 * 64 / 128 = 0.5 steps of 1.
  EXPECT_EQ(vexmor::map_ctrl(slider(0, 0, 1, 1), 64), 1.0);
  // -1 + 1 * 64 / 128 = -0.5, which goes to -1; rounding halves upwards would give 0.
  EXPECT_EQ(vexmor::map_ctrl(slider(0, -1, 0, 1), 64), -1.0);
}

TEST(Mapping, RmapCtrl) {
  const auto freq = slider(440, 20, 2000, 1);
  // The inverse is (x - min) * 128 / (max - min), kept within 0 to 127: 1010 gives 990 * 128 /
  // 1980 = 64, and 2000 would give 128 but is held at 127. A checkbox reads as 64 for a nonzero
  // value, even a negative one.
  struct Case {
    vexmor::ctrl_descr d;
    double x;
    int v;
  } cases[] = {
      {freq, 1010, 64},
      {freq, 2000, 127},
      {freq, 20, 0},
      {freq, 0, 0},
      {freq, 1e300, 127},
      {bargraph(-70, 6), -32, 64},
      {checkbox(), 1.0, 64},
      {checkbox(), 0.0, 0},
      {checkbox(), -3.0, 64},
      {slider(5, 5, 5, 1), 5, 0},  // an empty range reads as 0
      {slider(0, 0, 1, 0), std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vexmor::rmap_ctrl(c.d, c.x), c.v) << "rmap " << c.x;
}

TEST(Mapping, RmapUndoesMapOnARange) {
  // With step 0 nothing is rounded, so each value must return exactly. The loop stops before 127,
  // which maps to max by its own rule.
  const auto d = slider(0, -1, 1, 0);
  for (int v = 0; v < 127; ++v) EXPECT_EQ(vexmor::rmap_ctrl(d, vexmor::map_ctrl(d, v)), v) << v;
}

TEST(Mapping, EqCtrl) {
  using brevane::Value;
  // The tolerance grows with the values: 0.005 apart at 1000 is 5e-6 of the size and passes,
  // 0.00002 apart at 1 is 2e-5 and does not. Numbers compare across integer and float, but a name
  // never equals a text here.
  struct Case {
    Value x, y;
    bool same;
  } cases[] = {
      {1000.0, 1000.005, true},
      {Value(0), 0.0, true},
      {Value(1), 1.0, true},
      {0.0, 0.000001, false},
      {-5.0, 5.0, false},
      {1.0, 1.00002, false},
      {Value(), Value(), true},
      {Value(), 0.0, false},
      {brevane::name("a"), brevane::name("a"), true},
      {brevane::name("a"), brevane::text("a"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexmor::eq_ctrl(c.x, c.y), c.same) << brevane::to_string(c.x) << " " << brevane::to_string(c.y);
    EXPECT_EQ(vexmor::eq_ctrl(c.y, c.x), c.same);
  }
}
