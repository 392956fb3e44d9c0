/*
 * Checks which symbols count as names (letters, digits and underscores, no leading digit) and how
 * values are written as text.
 */
#include <gtest/gtest.h>

#include "bridge/value.h"

using namespace brevane;

TEST(Value, SymbolsAreNamesOnlyWhenPlainIdentifiers) {
  struct Case {
    const char* s;
    bool is_name;
  } cases[] = {{"organ", true}, {"_x1", true}, {"organ.so", false}, {"fx:gain", false},
               {"/fx:gain", false}, {"1abc", false}, {"", false}, {"a-b", false}};
  for (const Case& c : cases) EXPECT_EQ(is_name(symbol(c.s)), c.is_name) << c.s;
}

TEST(Value, RendersEveryKind) {
  EXPECT_EQ(to_string(apply("ctl", {64.0, 7.0, 1.0})), "ctl(64.0, 7.0, 1.0)");
  // Texts are quoted, names stay bare, and the empty value shows as ().
  EXPECT_EQ(to_string(list({Value(3), text("/a"), name("bang"), Value()})), "[3, \"/a\", bang, ()]");
}
