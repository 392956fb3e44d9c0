/*
 * Checks saving a sequence as a text file and loading it again, from the line format to what stays
 * on disk when a save fails. The OscFile fixture gives each test a patch directory of its own,
 * where names are found directly or in the "osc" subdirectory. Results are judged by return
 * values, printed lines and the files themselves. Checks that hang on file permissions run through
 * as_plain_user, since root is not held to them. Later saves in a test often build on the files of
 * earlier ones, so their order matters.
 */
#include "seq/osc_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/fixtures.h"
#include "support/headless.h"

using namespace oscseq;
using brevane::apply;

namespace fs = std::filesystem;

namespace {

// The one kind of message the format can hold: an address with a single number.
Value m(const std::string& address, double v) { return apply(address, {v}); }

class OscFile : public ::testing::Test {
 protected:
  headless::temp_dir tmp{"oscfile"};
  const std::string dir = tmp.path();

  void SetUp() override {
    headless::reset();
    headless::set_patchdir(dir);
  }

  void write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    std::ofstream(dir + "/" + rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(dir + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> read_lines(const std::string& rel) {
    std::vector<std::string> out;
    std::istringstream in(read(rel));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Runs `body` with the rights of a plain user: as it is for one, for root in a child
  // process as "nobody" (the directory made open to all but the subdirectories `read_only`,
  // which nobody may write then). 1 when `body` gave true, 0 when it gave false, -1 when root
  // could not become "nobody".
  int as_plain_user(const std::function<bool()>& body, const std::vector<std::string>& read_only = {}) {
    // Lets "nobody" create, rename and remove files in directories that belong to root.
    if (geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_directory()) chmod(e.path().c_str(), 0777);
      chmod(dir.c_str(), 0777);
    }
    // Has to follow the loop above, which would make these directories writable again.
    for (const std::string& d : read_only) chmod((dir + "/" + d).c_str(), 0555);
    if (geteuid() != 0) return body() ? 1 : 0;
    pid_t pid = fork();
    // The child works on a copy of the memory: lines printed and expectations failed there do not
    // reach the parent. So `body` has to check everything itself and return a single bool.
    if (pid == 0) {
      // The group goes first, because a process that has given up root may no longer change it.
      // Exit code 2 stays apart from the 0 and 1 that report the result of `body`.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      // _exit runs no destructors or exit handlers, so the child leaves the fixture and its
      // temporary directory to the parent.
      _exit(body() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as `body` giving false.
    if (!WIFEXITED(status)) return 0;
    return WEXITSTATUS(status) == 2 ? -1 : WEXITSTATUS(status);
  }
  // Files in the directory, other than `keep`: leftovers of a save.
  std::vector<std::string> others(const std::string& sub, const std::string& keep) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir + "/" + sub))
      if (e.path().filename() != keep) out.push_back(e.path().filename());
    return out;
  }
};

}  // namespace

TEST_F(OscFile, WritesTheHeaderAndOneLinePerEntry) {
  Sequence seq{{0.0, m("/synth:gain", 0.5)}, {250.0, m("/synth:freq", 440.0)}};
  EXPECT_TRUE(osc_save("ex.osc", seq));
  std::vector<std::string> lines = read_lines("ex.osc");
  ASSERT_EQ(lines.size(), 4u) << read("ex.osc");
  EXPECT_EQ(lines[0].rfind("# written by oscseq ", 0), 0u);
  // The text after the prefix is left open; only its presence is checked.
  EXPECT_GT(lines[0].size(), std::string("# written by oscseq ").size());
  EXPECT_EQ(lines[1], "# delta     /oscaddr value");
  // The delta stands right-aligned in ten columns with two decimals, followed by two spaces, the
  // address and the value.
  EXPECT_EQ(lines[2], "      0.00  /synth:gain 0.5");
  EXPECT_EQ(lines[3], "    250.00  /synth:freq 440");
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"oscseq: saved ex.osc"}));
  EXPECT_EQ(osc_load("ex.osc"), seq);
}

TEST_F(OscFile, RoundsDeltasAndValues) {
  // Deltas are rounded to two decimals, so 0.004 becomes 0.00 and 0.005001 becomes 0.01;
  // 1000000.00 just fills the ten columns. Values keep six significant digits. A load therefore
  // gives back the rounded numbers, not the saved ones.
  osc_save("r.osc", {{0.004, m("/a", 0.123456789)}, {1e6, m("/b", 1e6)}, {0.005001, m("/c", -2.5e-7)}});
  std::vector<std::string> lines = read_lines("r.osc");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "      0.00  /a 0.123457");
  EXPECT_EQ(lines[3], "1000000.00  /b 1e+06");
  EXPECT_EQ(lines[4], "      0.01  /c -2.5e-07");
  EXPECT_EQ(osc_load("r.osc"),
            (Sequence{{0.0, m("/a", 0.123457)}, {1000000.0, m("/b", 1000000.0)}, {0.01, m("/c", -2.5e-7)}}));
}

TEST_F(OscFile, LeavesOutWhatTheFormatCannotHoldButKeepsItsTimeAndSaysSo) {
  // The bang, the message with two numbers and the address with a space are left out. Their deltas
  // pass to the next entry that is kept, 5 + 7 + 3 = 15, so "/b" still comes at its time. The
  // final 4 has no entry after it and is lost.
  Sequence seq{{10, m("/a", 1)}, {5, brevane::name("bang")}, {7, apply("f", {1.0, 2.0})},
               {3, m("/b", 2)}, {4, apply("/has space", {1.0})}};
  EXPECT_TRUE(osc_save("k.osc", seq));
  EXPECT_EQ(osc_load("k.osc"), (Sequence{{10, m("/a", 1)}, {15, m("/b", 2)}}));
  // A save whose only entry is left out still succeeds, with "entry" in the singular in its line.
  EXPECT_TRUE(osc_save("one.osc", {{1, apply("/y", {brevane::name("two")})}}));
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{
                "oscseq: saved k.osc",
                "E: oscseq: 3 entries left out of k.osc: only an address with one number can be saved",
                "oscseq: saved one.osc",
                "E: oscseq: 1 entry left out of one.osc: only an address with one number can be saved"}));
}

TEST_F(OscFile, AnEmptySequenceWritesTheHeaderAlone) {
  osc_save("e.osc", {});
  EXPECT_EQ(read_lines("e.osc").size(), 2u);
  EXPECT_TRUE(osc_load("e.osc").empty());
}

// A data line is a delta, an address and a number, separated by any white space. Whatever follows
// the number is ignored.
TEST_F(OscFile, ReadsDataLinesAndSkipsComments) {
  struct Case {
    const char* what;
    const char* text;
    Sequence seq;
  } cases[] = {
      {"empty file", "", {}},
      {"comments only", "# one\n#two\n", {}},
      {"comments and empty lines between data", "1 /a 2\n# c\n\n3.5 /b -4\n", {{1, m("/a", 2)}, {3.5, m("/b", -4)}}},
      {"any white space, no final line end", "  12.5 \t/x:y   1e+06", {{12.5, m("/x:y", 1e6)}}},
      {"text after the value", "1 /a 2 extra\n", {{1, m("/a", 2)}}},
  };
  for (const Case& c : cases) {
    write("osc/t.osc", c.text);
    EXPECT_EQ(osc_load("t.osc"), c.seq) << c.what;
  }
  // A missing file is no failure: it loads as an empty sequence and prints nothing.
  EXPECT_TRUE(osc_load("missing.osc").empty());
  EXPECT_TRUE(headless::lines().empty());
}

TEST_F(OscFile, OnlyRegularFilesAreRead) {
  // Each would block (a FIFO without a writer) or never end (a device) if it were read.
  fs::create_directories(dir + "/osc/dir.osc");
  ASSERT_EQ(mkfifo((dir + "/osc/fifo.osc").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir + "/osc/zero.osc");
  // The target is relative to the link's own directory, so this leads to the FIFO beside it. The
  // type that counts is that of the file behind the link.
  fs::create_symlink("fifo.osc", dir + "/osc/tofifo.osc");
  for (const char* n : {"dir.osc", "fifo.osc", "zero.osc", "tofifo.osc"}) {
    EXPECT_TRUE(osc_load(n).empty()) << n;
    // The absolute path tries the same file without relying on the search by name.
    EXPECT_TRUE(osc_load(dir + "/osc/" + n).empty()) << n;
  }
  EXPECT_TRUE(headless::lines().empty());
}

TEST_F(OscFile, ALineThatDoesNotScanFailsTheWholeLoad) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 /a 2\n1 /a\n", "t.osc: 2: 1 /a"},
      {"# h\n   \n", "t.osc: 2:    "},
      {"  # word\n", "t.osc: 1:   # word"},
      {"1 /a 2\n# c\n\nx /b 1\n", "t.osc: 4: x /b 1"},
      {"1 /a x\n", "t.osc: 1: 1 /a x"},
  };
  for (const Case& c : cases) {
    write("t.osc", c.text);
    try {
      osc_load("t.osc");
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const vexmor::failure& f) {
      EXPECT_EQ(f.text, c.error);
    }
  }
}

TEST_F(OscFile, AFailedLoadIsReportedWithThePath) {
  write("osc/bad.osc", "1 /a\n");
  // The failure is turned into two lines, the path first and then the failure's own text. The flag
  // tells this empty sequence from that of a file without entries.
  Loaded r = load_reporting("bad.osc", dir + "/osc/bad.osc");
  EXPECT_FALSE(r.loaded);
  EXPECT_TRUE(r.seq.empty());
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"E: oscseq: error loading " + dir + "/osc/bad.osc", "E: bad.osc: 1: 1 /a"}));
  headless::take_lines();
  write("osc/good.osc", "1 /a 2\n");
  r = load_reporting("good.osc", dir + "/osc/good.osc");
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.seq.size(), 1u);
  EXPECT_TRUE(headless::lines().empty());
}

TEST_F(OscFile, OverwritesTheFileTheSearchFinds) {
  write("osc/song.osc", "5 /old 1\n");
  // An uncommon mode, so that a replacement made with default permissions would show in the check
  // below.
  chmod((dir + "/osc/song.osc").c_str(), 0640);
  osc_save("song.osc", {{1, m("/new", 2)}});
  EXPECT_EQ(osc_load("song.osc"), (Sequence{{1, m("/new", 2)}}));
  // A name found in "osc" is saved there, with no second file made beside it.
  EXPECT_FALSE(fs::exists(dir + "/song.osc"));
  EXPECT_EQ(others("osc", "song.osc"), std::vector<std::string>{});
  struct stat st {};
  ASSERT_EQ(stat((dir + "/osc/song.osc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"oscseq: saved osc/song.osc"}));
}

TEST_F(OscFile, ASaveThatCannotBeWrittenIsAnError) {
  EXPECT_FALSE(osc_save("nodir/x.osc", {{1, m("/a", 1)}}));
  EXPECT_FALSE(osc_save("", {{1, m("/a", 1)}}));
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: oscseq: error saving " + dir + "/nodir/x.osc",
                                                              "E: oscseq: error saving "}));
}

TEST_F(OscFile, InADirectoryThatCannotBeWrittenTheFileIsWrittenInPlace) {
  // The directory takes no new files, but both old ones are writable, so keep.osc can still be
  // saved by writing into it.
  write("ro/keep.osc", "5 /old 1\n");
  write("ro/bad.osc", "5 /old\n");
  chmod((dir + "/ro/keep.osc").c_str(), 0666);
  chmod((dir + "/ro/bad.osc").c_str(), 0666);
  // The && chain fixes the order of the saves and so the order of the lines compared at its end.
  // With a last argument of true the old file has to be copied before it is replaced; no copy can
  // be made here, so bad.osc stays as it was.
  int r = as_plain_user([&] {
    const std::string e = "E: oscseq: error saving " + dir + "/ro/";
    // A new file cannot be made there; an unreadable old one cannot be copied there.
    return osc_save("ro/keep.osc", {{1, m("/new", 2)}}) && osc_load("ro/keep.osc") == Sequence{{1, m("/new", 2)}} &&
           !osc_save("ro/new.osc", {{1, m("/new", 2)}}) && !osc_save("ro/bad.osc", {{1, m("/new", 2)}}, true) &&
           read("ro/bad.osc") == "5 /old\n" && others("ro", "keep.osc") == std::vector<std::string>{"bad.osc"} &&
           headless::line_texts() ==
               std::vector<std::string>{"oscseq: saved ro/keep.osc", e + "new.osc",
                                        e + "bad.osc: the old file could not be read and no copy of it could be kept"};
  }, {"ro"});
  // In a directory without write permission a plain user could not delete the files during
  // cleanup.
  chmod((dir + "/ro").c_str(), 0777);
  ASSERT_GE(r, 0) << "root could not act as nobody";
  EXPECT_EQ(r, 1);
}

TEST_F(OscFile, AnUnreadableOldFileIsKeptBeforeItIsReplaced) {
  write("osc/t.osc", "1 /a 2\nbroken\n");
  chmod((dir + "/osc/t.osc").c_str(), 0640);
  EXPECT_TRUE(osc_save("t.osc", {{1, m("/new", 2)}}, true));
  // The flag alone asks for a copy: the file can be read by now, yet it is kept as well.
  EXPECT_TRUE(osc_save("t.osc", {{1, m("/newer", 3)}}, true));  // the next copy takes the next name
  EXPECT_TRUE(osc_save("t.osc", {{1, m("/newest", 4)}}));
  EXPECT_EQ(read("osc/t.unreadable.osc"), "1 /a 2\nbroken\n");
  EXPECT_EQ(osc_load("osc/t.unreadable-2.osc"), (Sequence{{1, m("/new", 2)}}));
  EXPECT_EQ(osc_load("t.osc"), (Sequence{{1, m("/newest", 4)}}));
  struct stat st {};
  // The copy has to carry the permissions of the original, 0640.
  ASSERT_EQ(stat((dir + "/osc/t.unreadable.osc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{
                                        "oscseq: kept the unreadable old file as osc/t.unreadable.osc",
                                        "oscseq: saved osc/t.osc",
                                        "oscseq: kept the unreadable old file as osc/t.unreadable-2.osc",
                                        "oscseq: saved osc/t.osc",
                                        "oscseq: saved osc/t.osc",
                                    }));
  // Nothing there to keep: a plain save.
  EXPECT_TRUE(osc_save("fresh.osc", {}, true));
  EXPECT_FALSE(fs::exists(dir + "/fresh.unreadable.osc"));
}

TEST_F(OscFile, WhatAKilledSaveLeftIsTakenOverByTheNextSave) {
  write("osc/t.osc", "5 /old 1\n");
  // This is the name a save writes to before the finished file takes its place. The name is fixed,
  // so the next save meets whatever was left there.
  write("osc/t.osc.saving", "half a fi");
  EXPECT_TRUE(osc_save("t.osc", {{1, m("/new", 2)}}));
  EXPECT_EQ(others("osc", "t.osc"), std::vector<std::string>{});
  EXPECT_EQ(osc_load("t.osc"), (Sequence{{1, m("/new", 2)}}));
  // A link in its place is removed, not followed.
  write("elsewhere", "keep\n");
  fs::create_symlink(dir + "/elsewhere", dir + "/osc/t.osc.saving");
  EXPECT_TRUE(osc_save("t.osc", {{1, m("/newer", 3)}}));
  EXPECT_EQ(others("osc", "t.osc"), std::vector<std::string>{});
  EXPECT_EQ(read("elsewhere"), "keep\n");
}

TEST_F(OscFile, OnlyARegularFileIsReplaced) {
  // Opening a FIFO for writing can block until a reader comes, and a rename onto it would put a
  // plain file in its place.
  ASSERT_EQ(mkfifo((dir + "/fifo.osc").c_str(), 0644), 0);
  fs::create_directories(dir + "/dir.osc");
  for (const char* n : {"fifo.osc", "dir.osc"}) {
    headless::take_lines();
    EXPECT_FALSE(osc_save(n, {{1, m("/a", 1)}})) << n;
    EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: oscseq: error saving " + dir + "/" + n}));
  }
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo.osc"));
  EXPECT_TRUE(fs::is_directory(dir + "/dir.osc"));
}

TEST_F(OscFile, AFileThatIsThereButCannotBeReadFailsTheLoad) {
  write("osc/locked.osc", "1 /a 2\n");
  // With write permission alone, the file exists but a plain user cannot open it for reading.
  chmod((dir + "/osc/locked.osc").c_str(), 0200);
  int r = as_plain_user([&] {
    try {
      // Unlike a missing file, this one has to throw; a load that simply returns ends in false
      // below.
      osc_load("locked.osc");
    } catch (const vexmor::failure& f) {
      return f.text == "locked.osc: Permission denied";
    }
    return false;
  });
  ASSERT_GE(r, 0) << "root could not act as nobody";
  EXPECT_EQ(r, 1);
}

TEST_F(OscFile, ASaveThatFailsMidwayKeepsTheOldFile) {
  write("osc/big.osc", "5 /old 1\n");
  Sequence seq;
  // A line takes at least 17 bytes, so the whole file would exceed 34000 bytes, far beyond the
  // limit of 4096 set below.
  for (int i = 0; i < 2000; ++i) seq.push_back({1, m("/a", i)});
  // A file size limit makes the write fail after some bytes, as a full disk would.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, since a plain user could not raise a lowered hard limit again.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. While it is ignored, the write returns an error that the
  // save can handle.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = osc_save("big.osc", seq);
  // Restored before the checks, so that the output of the tests does not fall under the limit, and
  // while the signal is still ignored.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(saved);
  EXPECT_EQ(read("osc/big.osc"), "5 /old 1\n");
  EXPECT_EQ(others("osc", "big.osc"), std::vector<std::string>{});
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: oscseq: error saving " + dir + "/osc/big.osc"}));
}

// The directory is writable, so a rename onto the file would succeed in spite of its mode 0444.
// The save therefore has to respect the permission of the file itself.
TEST_F(OscFile, AWriteProtectedFileIsNotReplaced) {
  write("osc/keep.osc", "5 /old 1\n");
  chmod((dir + "/osc/keep.osc").c_str(), 0444);
  int r = as_plain_user([&] {
    return !osc_save("keep.osc", {{1, m("/new", 2)}}) && read("osc/keep.osc") == "5 /old 1\n" &&
           others("osc", "keep.osc").empty() &&
           headless::line_texts() == std::vector<std::string>{"E: oscseq: error saving " + dir + "/osc/keep.osc"};
  });
  if (r < 0) GTEST_SKIP() << "root cannot act as a plain user here";
  EXPECT_EQ(r, 1);
  EXPECT_EQ(read("osc/keep.osc"), "5 /old 1\n");
}

TEST_F(OscFile, ASaveThroughASymbolicLinkWritesItsTargetAndKeepsTheLink) {
  struct Case {
    const char* what;
    const char* link;    // in "osc", pointing to "real/<target>"
    const char* target;  // in "osc/real"
    bool exists;
  } cases[] = {
      {"to an existing file", "song.osc", "song.osc", true},
      {"to a file not yet there", "new.osc", "gone.osc", false},
      {"to a link to a file", "twice.osc", "hop.osc", true},
  };
  write("osc/real/song.osc", "5 /old 1\n");
  write("osc/real/last.osc", "5 /old 1\n");
  // Link targets are relative to the directory of the link, so hop.osc leads to osc/real/last.osc,
  // and twice.osc reaches it through two links.
  fs::create_symlink("last.osc", dir + "/osc/real/hop.osc");
  for (const Case& c : cases) {
    fs::create_symlink(std::string("real/") + c.target, dir + "/osc/" + c.link);
    // exists follows links, so the link to gone.osc, which is not there yet, gives false.
    EXPECT_EQ(fs::exists(dir + "/osc/" + c.link), c.exists) << c.what;
    // Replacing the name itself would turn the link into a plain file and leave the old data at
    // its target, so the save has to work on the end of the chain.
    EXPECT_TRUE(osc_save(std::string("osc/") + c.link, {{1, m("/new", 2)}})) << c.what;
    EXPECT_TRUE(fs::is_symlink(dir + "/osc/" + c.link)) << c.what;
    EXPECT_EQ(osc_load(std::string("osc/") + c.link), (Sequence{{1, m("/new", 2)}})) << c.what;
  }
  // The link in the middle has survived too, and the new entry is in the file at the end.
  EXPECT_TRUE(fs::is_symlink(dir + "/osc/real/hop.osc"));
  EXPECT_EQ(osc_load("osc/real/last.osc"), (Sequence{{1, m("/new", 2)}}));
}
