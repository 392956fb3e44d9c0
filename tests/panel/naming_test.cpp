/*
 * Table checks of how control_sym turns an instance name and a control path into one symbol, and
 * how mangle reduces text to ASCII letters and digits joined by dashes.
 */
#include <gtest/gtest.h>

#include "panel/panel.h"

// Leading slashes go but inner and trailing ones stay, so a component that mangles to nothing
// still leaves a//b. An instance that mangles to nothing loses its colon too.
TEST(Naming, ControlSymbols) {
  struct Case {
    const char* instance;
    const char* path;
    const char* sym;
  } cases[] = {
      {"synth 1", "/test/Freq Hz", "synth-1:test/Freq-Hz"},
      {"", "organ/freq", "organ/freq"},
      {"fx", "/organ/freq", "fx:organ/freq"},
      {"fx", "organ/freq", "fx:organ/freq"},
      {"fx", "record", "fx:record"},
      {"-+-", "/organ/freq", "organ/freq"},
      {"fx", "//a//b/", "fx:a//b/"},
      {"fx", "/a/-+-/b", "fx:a//b"},
      {"fx", "", "fx:"},
      {"", "", ""},
      {"Gr\xc3\xbcn", "/S\xc3\xa4ge/Zahn", "Gr-n:S-ge/Zahn"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vexmor::control_sym(c.instance, c.path), c.sym) << c.instance << " | " << c.path;
}

// A run of other characters becomes one dash, with none kept at the ends: the two bytes of ü give
// the single dash in Gr-n.
TEST(Naming, Mangle) {
  struct Case {
    const char* text;
    const char* mangled;
  } cases[] = {
      {"Play Note!", "Play-Note"},
      {"Freq (Hz)", "Freq-Hz"},
      {"a_b c", "a-b-c"},
      {"gain2.5", "gain2-5"},
      {"-+-", ""},
      {"", ""},
      {"Gr\xc3\xbcn", "Gr-n"},
      {"\xc3\xa9t\xc3\xa9", "t"},            // été: only the ASCII t survives
      {"\xe6\x97\xa5\xe6\x9c\xac", ""},      // 日本: nothing ASCII
      {"  lead  ", "lead"},
      {"A1/b2:c3", "A1-b2-c3"},
  };
  for (const Case& c : cases) EXPECT_EQ(vexmor::mangle(c.text), c.mangled) << c.text;
}
