// Tests of the configuration container and the file reader.
#include "config/config_file.h"

#include "support/fake_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A private directory for the files of one test, removed afterwards.
class ConfigFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; it creates a
  // fresh directory that only the owner can use.
  void SetUp() override {
    char pattern[] = "/tmp/tavrin-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Only files recorded by writeFile are removed, and rmdir succeeds only once the directory is
    // empty.
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }

  // Writes text (bytes as given) to a file in the test directory.
  std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Binary mode writes the text byte for byte, so carriage returns and NUL bytes reach the
    // reader unchanged.
    std::ofstream out(path, std::ios::binary);
    out << text;
    files_.push_back(path);
    return path;
  }

  // Reads text as a configuration file into cfg; the result must be 0.
  void readText(CConfigFile& cfg, const std::string& text) {
    // The file name comes from the number of files written so far (t0.ini, t1.ini, ...), so each
    // call gets a new file.
    ASSERT_EQ(cfg.read(testsupport::systemEnv(), writeFile("t" + std::to_string(files_.size()) + ".ini", text)), 0);
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// The list ends with the empty name that stops the walk. The global section is named "" and sorts
// last, so it shows up only as that final entry; for sections Main and Dest1 plus global the
// result is {"Main", "Dest1", ""}.
std::vector<std::string> walkSections(CConfigFile& cfg) {
  std::vector<std::string> names;
  std::string name = cfg.getFirstSection();
  names.push_back(name);
  while (!name.empty()) {
    name = cfg.getNextSection();
    names.push_back(name);
  }
  return names;
}

std::string dumpText(const CConfigFile& cfg) {
  // dump prints to stdout, so its text is captured there; the format is each section name on its
  // own line followed by its entries as two blanks, key, ": " and value.
  testing::internal::CaptureStdout();
  cfg.dump();
  return testing::internal::GetCapturedStdout();
}

// ------------------------------------------------------------ lookups

TEST_F(ConfigFileTest, NamesCompareCaseInsensitively) {
  // Section and key names are looked up ignoring case.
  CConfigFile cfg;
  readText(cfg, "[Main]\nLogLevel = 5\n");
  EXPECT_EQ(cfg.getInt("Main", "logLevel"), 5);
  EXPECT_EQ(cfg.getInt("MAIN", "LOGLEVEL"), 5);
  EXPECT_TRUE(cfg.hasKey("main", "loglevel"));

  // A later write differing only in case keeps the first spelling.
  cfg.setValue("MAIN", "LOGLEVEL", 6);
  EXPECT_EQ(walkSections(cfg).front(), "Main");
  EXPECT_EQ(dumpText(cfg), "Main\n  LogLevel: 6\n");
}

TEST_F(ConfigFileTest, GlobalKeysAreFoundFromEverySection) {
  // Keys written before any header and keys under [GLOBAL] both go into the single global section
  // named "".
  CConfigFile cfg;
  readText(cfg,
           "top = 1\n"
           "[Main]\n"
           "a = main\n"
           "[GLOBAL]\n"
           "bottom = 2\n"
           "[Other]\n"
           "b = other\n");
  for (const char* section : {"Main", "Other", "Missing", "", "global", "Global"}) {
    // getString falls back to the global section for every section, including a missing one and
    // the global section asked for by any spelling.
    EXPECT_EQ(cfg.getString(section, "top"), "1") << section;
    EXPECT_EQ(cfg.getString(section, "bottom"), "2") << section;
  }
  // "[GLOBAL]" did not create a section of that name.
  EXPECT_EQ(cfg.getSectionCount(), 3u);
  EXPECT_TRUE(cfg.hasKey("", "bottom"));
  // hasKey and getRawValue take the name literally.
  EXPECT_FALSE(cfg.hasKey("global"));
  EXPECT_EQ(cfg.getRawValue("global", "top"), "");
  EXPECT_EQ(cfg.getRawValue("", "top"), "1");
  // getRawValue does not fall back.
  EXPECT_EQ(cfg.getRawValue("Main", "top"), "");
}

TEST_F(ConfigFileTest, InheritanceThenGlobalFallback) {
  // getString searches the section first, then each section named by InheritSection in turn, and
  // finally the global section.
  CConfigFile cfg;
  readText(cfg,
           "X = global\n"
           "Y = gy\n"
           "[A]\nInheritSection = B\n"
           "[B]\nX = 1\nInheritSection = C\n"
           "[C]\nZ = from-c\n");
  EXPECT_EQ(cfg.getString("A", "X"), "1");
  EXPECT_EQ(cfg.getString("A", "Z"), "from-c");  // A -> B -> C
  EXPECT_EQ(cfg.getString("A", "Y"), "gy");      // found nowhere: global
  // C inherits nothing, so its lookup of X goes straight to the global value.
  EXPECT_EQ(cfg.getString("C", "X"), "global");  // a missing section falls through
  EXPECT_EQ(cfg.getString("NoSuch", "X"), "global");
  EXPECT_EQ(cfg.getString("A", "nothing"), "");

  // A key present but empty stops the search.
  cfg.setValue("A", "X", "");
  // A key that exists with an empty value counts as found, so the lookup returns "" and never
  // reaches B or the global section; getInt of "" is 0.
  EXPECT_EQ(cfg.getString("A", "X"), "");
  EXPECT_TRUE(cfg.hasKey("A", std::string("X")));
  EXPECT_EQ(cfg.getInt("A", "X"), 0);
}

TEST_F(ConfigFileTest, InheritSectionIsReadFromTheSectionItself) {
  CConfigFile cfg;
  // The InheritSection value in the global section is not followed for E, so E falls back to the
  // global X and not to D.
  cfg.setValue("global", "InheritSection", "D");
  cfg.setValue("D", "X", "from-d");
  cfg.setValue("global", "X", "from-global");
  cfg.setValue("E", "other", "1");
  EXPECT_EQ(cfg.getString("E", "X"), "from-global");
  // An inheritance naming the global section in any case.
  cfg.setValue("F", "InheritSection", "GLOBAL");
  EXPECT_EQ(cfg.getString("F", "X"), "from-global");
}

TEST_F(ConfigFileTest, InheritanceCyclesEndAndConsultTheGlobalSection) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> inherit;  // section -> parent
  };
  const Case cases[] = {
      {"self", {{"A", "A"}}},
      {"self other case", {{"A", "a"}}},
      {"two", {{"A", "B"}, {"B", "A"}}},
      {"three", {{"A", "B"}, {"B", "C"}, {"C", "A"}}},
      {"tail into loop", {{"A", "B"}, {"B", "C"}, {"C", "B"}}},
  };
  // In each cycle the chain of inheritance ends without looping forever and the global section is
  // still consulted. Found sits in the last section of the chain, so reaching it proves every link
  // was followed.
  for (const Case& c : cases) {
    CConfigFile cfg;
    for (const auto& link : c.inherit) cfg.setValue(link.first, "InheritSection", link.second);
    cfg.setValue("", "X", "global-x");
    cfg.setValue(c.inherit.back().first, "Found", "yes");
    EXPECT_EQ(cfg.getString("A", "X"), "global-x") << c.name;
    EXPECT_EQ(cfg.getString("A", "Nowhere"), "") << c.name;
    EXPECT_EQ(cfg.getString("A", "Found"), "yes") << c.name;
  }
}

// getInt skips leading blanks, takes an optional sign and as many decimal digits as follow, and
// clamps the result to the int32 range. For "0x10" only the leading "0" is read, giving 0, and
// "2147483648" clamps to INT32_MAX.
TEST_F(ConfigFileTest, GetIntReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"5", 5},
      {"  -3", -3},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"0x10", 0},
      {"- 4", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
  };
  CConfigFile cfg;
  for (const Case& c : cases) {
    cfg.setValue("S", "k", c.text);
    EXPECT_EQ(cfg.getInt("S", "k"), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(cfg.getInt("S", "missing"), 0);

  // Integers are stored as their decimal text, and INT32_MIN is written out in full.
  cfg.setValue("S", "n", -42);
  EXPECT_EQ(cfg.getRawValue("S", "n"), "-42");
  cfg.setValue("S", "n", INT32_MIN);
  EXPECT_EQ(cfg.getString("S", "n"), "-2147483648");
}

TEST_F(ConfigFileTest, HasKeyTellsSectionsAndKeysApart) {
  // Neither hasKey("") nor hasKey for the header-only section finds anything, because a section
  // comes into being only when a key is stored in it.
  CConfigFile cfg;
  readText(cfg, "[Header Only]\n[Main]\nempty =\n");
  EXPECT_FALSE(cfg.hasKey("Header Only"));  // a header alone creates nothing
  EXPECT_TRUE(cfg.hasKey("Main"));
  EXPECT_TRUE(cfg.hasKey("Main", "empty"));
  EXPECT_FALSE(cfg.hasKey("Main", "absent"));
  EXPECT_FALSE(cfg.hasKey("Absent", "empty"));
  EXPECT_FALSE(cfg.hasKey(""));
  EXPECT_EQ(cfg.getSectionCount(), 1u);
}

// ------------------------------------------------------------ ordering

TEST_F(ConfigFileTest, SectionsAndEntriesAreHeldInDescendingOrder) {
  // Sections and keys are held in descending order without regard to case: main, dest2, dest1,
  // then the empty global name. Within dest2 the keys run C, B2, a. The global section is dumped
  // under the name "Global".
  CConfigFile cfg;
  cfg.setValue("Dest1", "b", "1");
  cfg.setValue("global", "g", "x");
  cfg.setValue("Main", "k", "v");
  cfg.setValue("dest2", "B2", "2");
  cfg.setValue("dest2", "a", "3");
  cfg.setValue("dest2", "C", "4");

  EXPECT_EQ(walkSections(cfg), (std::vector<std::string>{"Main", "dest2", "Dest1", ""}));
  // Once at the end, further calls keep returning "" and never wrap back to the first section.
  EXPECT_EQ(cfg.getNextSection(), "");  // stays at the end
  EXPECT_EQ(cfg.getSectionCount(), 4u);
  EXPECT_EQ(dumpText(cfg),
            "Main\n  k: v\n"
            "dest2\n  C: 4\n  B2: 2\n  a: 3\n"
            "Dest1\n  b: 1\n"
            "Global\n  g: x\n");

  CConfigFile empty;
  EXPECT_EQ(empty.getFirstSection(), "");
  EXPECT_EQ(empty.getNextSection(), "");
  EXPECT_EQ(dumpText(empty), "");
}

TEST_F(ConfigFileTest, WalkSurvivesSectionsAddedDuringIt) {
  // Z sorts ahead of M in descending order, so adding it mid-walk neither restarts the walk nor
  // makes it visit Z; the cursor moves on from M to B.
  CConfigFile cfg;
  cfg.setValue("M", "k", "1");
  cfg.setValue("B", "k", "1");
  EXPECT_EQ(cfg.getFirstSection(), "M");
  cfg.setValue("Z", "k", "1");  // inserted before the cursor
  EXPECT_EQ(cfg.getNextSection(), "B");
  EXPECT_EQ(cfg.getNextSection(), "");
}

// ------------------------------------------------------------ file syntax

TEST_F(ConfigFileTest, KeyLineSyntax) {
  // A key line is split at the first '=' and both sides are trimmed of blanks and tabs. ';' and
  // '#' start a comment only at the start of a line, and a line without '=' stores nothing, which
  // leaves the header-only file with zero sections.
  struct Case {
    const char* line;
    const char* key;    // null: the line stores nothing
    const char* value;
  };
  const Case cases[] = {
      {"key=a=b", "key", "a=b"},
      {"   spaced key   =   spaced value   ", "spaced key", "spaced value"},
      {"\tTabbed\t=\tv\t", "Tabbed", "v"},
      {"quoted = \"a b\" ; not a comment # either", "quoted", "\"a b\" ; not a comment # either"},
      {"empty =", "empty", ""},
      {"= anonymous", "", "anonymous"},
      {"no equals sign here", nullptr, nullptr},
      {"; comment = 1", nullptr, nullptr},
      {"   # comment = 1", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"     ", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    CConfigFile cfg;
    readText(cfg, std::string("[S]\n") + c.line + "\n");
    SCOPED_TRACE(std::string("line: '") + c.line + "'");
    if (c.key == nullptr) {
      EXPECT_EQ(cfg.getSectionCount(), 0u);
    } else {
      ASSERT_TRUE(cfg.hasKey("S", c.key));
      EXPECT_EQ(cfg.getRawValue("S", c.key), c.value);
      EXPECT_EQ(dumpText(cfg), std::string("S\n  ") + c.key + ": " + c.value + "\n");
    }
  }
}

// A header may be indented, and its name is what follows '[' with blanks trimmed and every
// trailing ']' and blank removed, so "[a]b]" names "a]b". An empty name or "global" selects the
// global section. A header beginning "[;", "[#" or "[" alone is ignored, and k stays in Before.
TEST_F(ConfigFileTest, SectionLineSyntax) {
  struct Case {
    const char* line;
    const char* section;  // "" = global; null = line ignored (section unchanged)
  };
  const Case cases[] = {
      {"[Main]", "Main"},
      {"  [  Main ] ]  ", "Main"},
      {"[Main]]]", "Main"},
      {"[a]b]", "a]b"},
      {"[Destination Office 1]", "Destination Office 1"},
      {"[x = y]", "x = y"},
      {"[]", ""},
      {"[ ] ", ""},
      {"[global]", ""},
      {"[;x]", nullptr},
      {"[#x]", nullptr},
      {"[", nullptr},
  };
  for (const Case& c : cases) {
    CConfigFile cfg;
    readText(cfg, std::string("[Before]\n") + c.line + "\nk = v\n");
    SCOPED_TRACE(std::string("line: '") + c.line + "'");
    const std::string expected = c.section != nullptr ? c.section : "Before";
    EXPECT_TRUE(cfg.hasKey(expected, "k"));
    // Only one section ever holds a key, because Before receives none once the new header takes
    // effect.
    EXPECT_EQ(cfg.getSectionCount(), 1u);
  }
}

TEST_F(ConfigFileTest, RepeatedKeysAndSections) {
  // A repeated key takes the later value. [a] merges into A, keeping the first spelling of both
  // the section and the key, which gives two sections in all.
  CConfigFile cfg;
  readText(cfg,
           "[A]\nk = first\nj = 1\n"
           "[B]\nk = b\n"
           "[a]\nK = second\n");
  EXPECT_EQ(cfg.getRawValue("A", "k"), "second");
  EXPECT_EQ(cfg.getRawValue("A", "j"), "1");
  EXPECT_EQ(cfg.getSectionCount(), 2u);
  EXPECT_EQ(dumpText(cfg), "B\n  k: b\nA\n  k: second\n  j: 1\n");
}

TEST_F(ConfigFileTest, CarriageReturnLineEnds) {
  CConfigFile cfg;
  // A carriage return before the line end is dropped, and a last line without a line end is still
  // read.
  readText(cfg, "[Main]\r\nkey = value\r\nother=x\r\n;c\r\n\r\nlast=1");
  EXPECT_EQ(cfg.getRawValue("Main", "key"), "value");
  EXPECT_EQ(cfg.getRawValue("Main", "other"), "x");
  EXPECT_EQ(cfg.getRawValue("Main", "last"), "1");  // no final line end
}

// ------------------------------------------------------------ environment

TEST_F(ConfigFileTest, EnvironmentExpansion) {
  // Only the first $(NAME) in a value is expanded. An unset or empty name expands to nothing, and
  // text without a closing ')' or with a blank after '$' is left as written.
  ASSERT_EQ(setenv("TAVRIN_CFG_DIR", "/var/tmp", 1), 0);
  ASSERT_EQ(unsetenv("TAVRIN_CFG_UNSET"), 0);
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"$(TAVRIN_CFG_DIR)\\x", "/var/tmp\\x"},
      {"$(TAVRIN_CFG_UNSET)\\x", "\\x"},
      {"a$(TAVRIN_CFG_DIR)b", "a/var/tmpb"},
      {"$(abc", "$(abc"},
      {"$(TAVRIN_CFG_DIR)/$(TAVRIN_CFG_DIR)", "/var/tmp/$(TAVRIN_CFG_DIR)"},
      {"$()x", "x"},
      {"$ (TAVRIN_CFG_DIR)", "$ (TAVRIN_CFG_DIR)"},
      {") $(TAVRIN_CFG_DIR", ") $(TAVRIN_CFG_DIR"},
  };
  for (const Case& c : cases) {
    CConfigFile cfg;
    readText(cfg, std::string("k = ") + c.value + "\n");
    EXPECT_EQ(cfg.getString("", "k"), c.expected) << c.value;
  }
  // setValue stores text as given: expansion belongs to the file syntax.
  CConfigFile cfg;
  cfg.setValue("", "k", "$(TAVRIN_CFG_DIR)");
  EXPECT_EQ(cfg.getString("", "k"), "$(TAVRIN_CFG_DIR)");
  unsetenv("TAVRIN_CFG_DIR");
}

// The expanded value is cut to 511 characters, so "ab" leaves room for 509 of the 5000 'e's and
// "tail" is lost; the next line is still read normally.
TEST_F(ConfigFileTest, ExpansionLongerThanTheLineIsCut) {
  const std::string huge(5000, 'e');
  ASSERT_EQ(setenv("TAVRIN_CFG_HUGE", huge.c_str(), 1), 0);
  CConfigFile cfg;
  readText(cfg, "k = ab$(TAVRIN_CFG_HUGE)tail\nnext = 1\n");
  EXPECT_EQ(cfg.getRawValue("", "k"), "ab" + std::string(509, 'e'));
  EXPECT_EQ(cfg.getRawValue("", "next"), "1");
  unsetenv("TAVRIN_CFG_HUGE");
}

// ------------------------------------------------------------ sizes

TEST_F(ConfigFileTest, LongNamesAndValuesAreCut) {
  // Section and key names are cut to 127 characters and values to 511.
  const std::string longSection(200, 'S');
  const std::string longKey(300, 'k');
  const std::string longValue(600, 'v');
  CConfigFile cfg;
  readText(cfg, "[" + longSection + "]\n" + longKey + " = " + longValue + "\n");
  ASSERT_EQ(cfg.getSectionCount(), 1u);
  EXPECT_EQ(cfg.getFirstSection(), std::string(127, 'S'));
  EXPECT_EQ(dumpText(cfg), std::string(127, 'S') + "\n  " + std::string(127, 'k') + ": " +
                               std::string(511, 'v') + "\n");
  // Lookups with the uncut names find what the cut names stored, and a
  // second write reuses the entry instead of adding a twin.
  EXPECT_EQ(cfg.getString(longSection, longKey), std::string(511, 'v'));
  EXPECT_TRUE(cfg.hasKey(longSection, longKey));
  cfg.setValue(longSection + "tail", longKey + "tail", "new");
  EXPECT_EQ(cfg.getSectionCount(), 1u);
  EXPECT_EQ(cfg.getRawValue(std::string(127, 's'), std::string(127, 'K')), "new");
}

TEST_F(ConfigFileTest, OverlongLinesAreReadInPiecesOfTheLineBuffer) {
  // The first 1023 bytes are one line; the rest of the physical line is
  // read as a line of its own.
  const std::string first = "k=" + std::string(1021, 'a');
  // first is exactly 1023 bytes, so "x = 1", which continues the same physical line, is read as a
  // line of its own. The k value is then cut to 511 characters. The 3000 'z' line has no '=', so
  // none of its pieces stores anything.
  CConfigFile cfg;
  readText(cfg, "[S]\n" + first + "x = 1\n" + first + "\n" + "after = 2\n" +
                    std::string(3000, 'z') + "\n");
  EXPECT_EQ(cfg.getRawValue("S", "k"), std::string(511, 'a'));
  EXPECT_EQ(cfg.getRawValue("S", "x"), "1");
  EXPECT_EQ(cfg.getRawValue("S", "after"), "2");
  // A line of exactly 1023 bytes leaves an empty piece; nothing else is stored.
  const std::string dump = dumpText(cfg);
  // The four lines of the dump are S, k, x and after.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4) << dump.substr(0, 200);
}

TEST_F(ConfigFileTest, PathIsCutAndReplacedByRead) {
  // Without a path, or with a null one, the path defaults to "config.ini".
  EXPECT_EQ(CConfigFile().getPath(), "config.ini");
  EXPECT_EQ(CConfigFile(static_cast<const char*>(nullptr)).getPath(), "config.ini");
  EXPECT_EQ(CConfigFile(std::string("tavrin.ini")).getPath(), "tavrin.ini");

  CConfigFile cfg;
  cfg.setPath(std::string(400, 'p'));
  // Paths are cut to 259 characters.
  EXPECT_EQ(cfg.getPath(), std::string(259, 'p'));
  cfg.setPath("relay.ini");
  EXPECT_EQ(cfg.getPath(), "relay.ini");

  const std::string path = writeFile("path.ini", "k=1\n");
  // A read given a path stores it, a read without one reads the stored path, and a null path
  // counts as none.
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), path), 0);
  EXPECT_EQ(cfg.getPath(), path);
  EXPECT_EQ(cfg.read(testsupport::systemEnv()), 0);  // the stored path
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(cfg.getPath(), path);
}

// ------------------------------------------------------------ read results

TEST_F(ConfigFileTest, DefaultsSurviveAndFilesAddAndOverride) {
  // Values set before a read stay unless the file sets the same key, whatever the case of its
  // names, and a second read adds to the first.
  CConfigFile cfg;
  cfg.setValue("global", "logLevel", 1);
  cfg.setValue("Main", "SleepSeconds", 10);
  cfg.setValue("Main", "Keep", "default");
  readText(cfg, "[main]\nsleepseconds = 3\nNew = n\n");
  EXPECT_EQ(cfg.getInt("Main", "SleepSeconds"), 3);
  EXPECT_EQ(cfg.getString("Main", "Keep"), "default");
  EXPECT_EQ(cfg.getInt("Main", "logLevel"), 1);
  readText(cfg, "logLevel = 4\n[Main]\nKeep=second\n");
  EXPECT_EQ(cfg.getInt("Main", "logLevel"), 4);
  EXPECT_EQ(cfg.getString("Main", "Keep"), "second");
  EXPECT_EQ(cfg.getString("Main", "New"), "n");
}

TEST_F(ConfigFileTest, FilesThatCannotBeReadLeaveTheContainerUnchanged) {
  CConfigFile cfg;
  cfg.setValue("Main", "k", "default");
  const std::string before = dumpText(cfg);

  // A failed read returns the errno value and stores nothing from the file, but it still replaces
  // the stored path.
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), dir_ + "/missing.ini"), ENOENT);
  EXPECT_EQ(cfg.getPath(), dir_ + "/missing.ini");
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), dir_), EISDIR);
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), ""), ENOENT);
  // A named pipe without a writer is refused at once instead of holding the start.
  const std::string pipe = dir_ + "/pipe.ini";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A FIFO is refused with EINVAL instead of blocking open until a writer appears.
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), pipe), EINVAL);
  if (geteuid() != 0) {  // root reads regardless of the mode
    const std::string locked = writeFile("locked.ini", "[Main]\nk = file\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(cfg.read(testsupport::systemEnv(), locked), EACCES);
  }
  EXPECT_EQ(dumpText(cfg), before);
}

// The configuration is the operator's own file: it may be a link (to a shared copy, say).
TEST_F(ConfigFileTest, ConfigurationThroughALinkIsRead) {
  const std::string target = writeFile("shared.ini", "[Main]\nk = linked\n");
  const std::string link = dir_ + "/tavrin.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  CConfigFile cfg;
  // The configuration path is followed through a symbolic link.
  EXPECT_EQ(cfg.read(testsupport::systemEnv(), link), 0);
  EXPECT_EQ(cfg.getString("Main", "k"), "linked");
}

TEST_F(ConfigFileTest, ArbitraryBytesNeverBreakTheReader) {
  // Deterministic noise with the characters the syntax cares about, NUL
  // bytes and long runs; the reader must store only bounded names and values.
  const char alphabet[] = "[]=;#$() \t\r\nabcXYZ\0\xff";
  // A fixed seed and linear congruential step produce the same noise on every run.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20; ++round) {
    std::string text;
    const std::size_t length = 1000 + static_cast<std::size_t>(round) * 700;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      const std::uint32_t r = (state >> 16) & 0x7fff;
      // About one draw in 50 inserts a run of 1500 'q's, which is longer than the 1023-byte line
      // buffer.
      if (r % 50 == 0) {
        text.append(1500, 'q');
      } else {
        // sizeof minus one leaves out the string's terminating NUL but keeps the NUL written
        // inside the alphabet.
        text.push_back(alphabet[r % (sizeof(alphabet) - 1)]);
      }
    }
    CConfigFile cfg;
    readText(cfg, text);
    // The size is checked before the break, so the final empty name is checked too.
    for (std::string s = cfg.getFirstSection();; s = cfg.getNextSection()) {
      EXPECT_LE(s.size(), CConfigFile::kMaxNameLength);
      if (s.empty()) break;
    }
    testing::internal::CaptureStdout();
    cfg.dump();
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t lineStart = 0;
    for (std::size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', lineStart)) {
      // Each dump line is at most two blanks of indent, a 127-character key, ": " and a
      // 511-character value.
      EXPECT_LE(nl - lineStart, 2 + 127 + 2 + 511u) << "round " << round;
      lineStart = nl + 1;
    }
  }
}

}  // namespace
