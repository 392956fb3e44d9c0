#include <gtest/gtest.h>

#include "bridge/value.h"

using namespace brevane;

TEST(Value, EveryPdSymbolIsAName) {
  // File arguments, selectors and addresses alike: none of them may turn into a text.
  for (const char* s : {"organ", "_x1", "organ.so", "fx:gain", "/fx:gain", "1abc", "", "a-b", "song+1", "take.v2"})
    EXPECT_EQ(symbol(s), name(s)) << s;
}

TEST(Value, RendersEveryKind) {
  EXPECT_EQ(to_string(apply("ctl", {64.0, 7.0, 1.0})), "ctl(64.0, 7.0, 1.0)");
  // Texts are quoted, names stay bare, and the empty value shows as ().
  EXPECT_EQ(to_string(list({Value(3), text("/a"), name("bang"), Value()})), "[3, \"/a\", bang, ()]");
}
