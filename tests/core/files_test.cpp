/*
 * Checks how paths are searched, split and shortened, mostly against real files in a scratch tree.
 * Building a Tree creates the directories, resets the headless state and points the patch
 * directory and search path at them; a test then adds files and compares the returned string
 * exactly. The two settings reach libsearch through shared headless state, not its arguments, so a
 * Tree must exist before the first search.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree standing for the patch directory /p and the search path [/lib1, /lib2].
struct Tree {
  headless::temp_dir tmp{"vexmor-files"};
  // Built from tmp, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string root = tmp.path();
  Tree() {
    for (const char* d : {"p/dsp", "lib1/dsp", "lib2/dsp"}) fs::create_directories(root + "/" + d);
    headless::reset();
    headless::set_patchdir(P());
    headless::set_path({root + "/lib1", root + "/lib2"});
  }
  std::string P() const { return root + "/p"; }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
  // The parent directory must exist, since fopen creates only the file. A failed ASSERT leaves
  // touch, not the calling test.
  void touch(const std::string& rel) const {
    std::FILE* f = std::fopen(at(rel).c_str(), "w");
    ASSERT_NE(f, nullptr) << rel;
    std::fclose(f);
  }
};

}  // namespace

TEST(Libsearch, DspModulesFollowTheCandidateOrderAndLoseTheirExtension) {
  // Each step adds a file earlier in the order; the search must move to it.
  struct Step {
    const char* add;
    const char* found;
  } steps[] = {
      {"lib2/dsp/organ.dll", "lib2/dsp/organ"}, {"lib1/dsp/organ.so", "lib1/dsp/organ"},
      {"lib2/organ.dylib", "lib2/organ"},       {"lib1/organ.dll", "lib1/organ"},
      {"p/dsp/organ.dll", "p/dsp/organ"},       {"p/organ.dll", "p/organ"},
  };
  Tree t;
  // A miss still yields a path, the name joined to the patch directory.
  EXPECT_EQ(vexmor::libsearch("dsp", "organ"), t.P() + "/organ");
  // Read backwards, the steps give the order: p/organ, p/dsp/organ, lib1/organ, lib2/organ,
  // lib1/dsp/organ, lib2/dsp/organ. Files stay in place, so each new hit also beats all the
  // earlier ones.
  for (const Step& s : steps) {
    t.touch(s.add);
    EXPECT_EQ(vexmor::libsearch("dsp", "organ"), t.at(s.found)) << "after adding " << s.add;
  }
}

TEST(Libsearch, ExtensionsAreTriedInOrderWithinOneBase) {
  Tree t;
  t.touch("lib1/dsp/organ.dll");
  t.touch("lib1/dsp/organ.so");
  t.touch("lib2/organ.so");
  // A base earlier in the order wins over any extension of a later one.
  EXPECT_EQ(vexmor::libsearch("dsp", "organ"), t.at("lib2/organ"));
}

TEST(Libsearch, NamesWithAnExtensionAndOtherDirectoriesTryTheNameAlone) {
  Tree t;
  t.touch("p/dsp/organ.dsp");
  t.touch("lib1/dsp/organ.dsp");
  EXPECT_EQ(vexmor::libsearch("dsp", "organ.dsp"), t.at("p/dsp/organ.dsp"));

  fs::create_directories(t.at("lib1/midi"));
  EXPECT_EQ(vexmor::libsearch("midi", "song.mid"), t.P() + "/song.mid");
  t.touch("lib1/midi/song.so");
  // Outside "dsp" no extension is added, so song.so does not satisfy "song" and the fallback comes
  // back.
  EXPECT_EQ(vexmor::libsearch("midi", "song"), t.P() + "/song");
  t.touch("lib1/midi/song");
  EXPECT_EQ(vexmor::libsearch("midi", "song"), t.at("lib1/midi/song"));
}

TEST(Libsearch, AbsoluteAndEmptyNamesComeBackUnchanged) {
  Tree t;
  t.touch("p/x");  // would be found if these names were searched
  for (const char* n : {"", "/abs/x", "./x", "../x"}) EXPECT_EQ(vexmor::libsearch("osc", n), n);
  // Only "/", "./" and "../" mark a name as absolute.
  EXPECT_EQ(vexmor::libsearch("osc", ".x"), t.P() + "/.x");
  EXPECT_EQ(vexmor::libsearch("osc", "C:x"), t.P() + "/C:x");
}

TEST(Libsearch, JoinsWithOneSeparatorAndFixesNothing) {
  Tree t;
  headless::set_path({t.root + "/lib1/"});
  t.touch("lib1/take.osc");
  EXPECT_EQ(vexmor::libsearch("osc", "take.osc"), t.root + "/lib1//take.osc");
}

TEST(Libsearch, UsesTheDirectoryOfThePatchBeingServed) {
  Tree t;
  t.touch("lib1/take.osc");
  headless::set_patchdir("/nowhere");
  headless::set_path({});
  EXPECT_EQ(vexmor::libsearch("osc", "take.osc"), "/nowhere/take.osc");
}

TEST(Libsearch, OnlyRegularFilesExist) {
  Tree t;
  t.touch("lib2/take.osc");
  // A directory and a link to a device sit at two earlier candidates; both must be passed over to
  // reach lib2.
  fs::create_directories(t.at("p/take.osc"));
  fs::create_directories(t.at("p/osc"));
  fs::create_symlink("/dev/null", t.at("p/osc/take.osc"));
  EXPECT_EQ(vexmor::libsearch("osc", "take.osc"), t.at("lib2/take.osc"));
  struct Case {
    const char* rel;
    bool file;
  } cases[] = {{"lib2/take.osc", true}, {"p/take.osc", false}, {"p/osc/take.osc", false}, {"p/none", false}};
  for (const Case& c : cases) EXPECT_EQ(vexmor::is_file(t.at(c.rel)), c.file) << c.rel;
}

TEST(Paths, FilenameAndFiletype) {
  // The split is at the last dot after the last slash, and name plus type always gives back the
  // path: "x.tar.gz" is "x.tar" and ".gz", while the dot in "a.b/c" does not count.
  struct Case {
    const char* path;
    const char* name;
    const char* type;
  } cases[] = {
      {"", "", ""},
      {"osc/take.osc", "osc/take", ".osc"},
      {"take.osc", "take", ".osc"},
      {"x.tar.gz", "x.tar", ".gz"},
      {"a.b/c", "a.b/c", ""},
      {".osc", "", ".osc"},
      {"x.", "x", "."},
      {"/p/dsp/organ", "/p/dsp/organ", ""},
      {"dir/", "dir/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexmor::filename(c.path), c.name) << c.path;
    EXPECT_EQ(vexmor::filetype(c.path), c.type) << c.path;
  }
}

// The prefix must end at a slash: with "/p", "/p/song.mid" is shortened but "/pq/x" and "/p"
// itself stay whole.
TEST(Paths, PfileIsRelativeOnlyBelowThePatchDirectory) {
  struct Case {
    const char* dir;
    const char* path;
    const char* shown;
  } cases[] = {
      {"/p", "/p/dsp/organ", "dsp/organ"},
      {"/p", "/p/song.mid", "song.mid"},
      {"/p", "/p", "/p"},
      {"/p", "/q/x", "/q/x"},
      {"/p", "/pq/x", "/pq/x"},
      {"/p", "p/x", "p/x"},
      {"/p", "", ""},
      {"/a/b", "/a/b/c/d.osc", "c/d.osc"},
      {"/a/b", "/a/c/d.osc", "/a/c/d.osc"},
  };
  for (const Case& c : cases) {
    headless::reset();
    headless::set_patchdir(c.dir);
    EXPECT_EQ(vexmor::pfile(c.path), c.shown) << c.dir << " " << c.path;
  }
}
