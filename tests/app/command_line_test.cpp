// The command line parsed into its value: every command, and every line that is an error.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::Command;

// Builds an argv whose first entry is the fixed program path. The count passed to the parser
// excludes the trailing null entry, as with a real argv, where argv[argc] is null.
app::CommandLine parse(const std::vector<std::string>& args, bool asService = false) {
  std::vector<const char*> argv{"/usr/bin/tavrin"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return app::parseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), asService);
}

// Each row gives the arguments, whether the process runs as a service, and the expected command
// and configuration fields. Every row also checks that the program path and the raw arguments come
// back unchanged.
TEST(CommandLine, EveryCommandAndError) {
  const struct {
    std::vector<std::string> args;
    bool asService;
    Command command;
    const char* configPath;
    // In these rows it is true only where "-c" stands as its own argument outside a journal
    // command. It is false for the joined "-cname" form.
    bool configNamed;
    // True only in the rows where "-c" is the last argument, which leaves the default
    // configuration path in place.
    bool configNameMissing;
  } cases[] = {
      {{}, false, Command::kRun, "tavrin.ini", false, false},
      {{"-c", "other.ini"}, false, Command::kRun, "other.ini", true, false},
      {{"-cother.ini", "X"}, false, Command::kRun, "other.ini", false, false},
      {{"-cother.ini"}, false, Command::kUsage, "other.ini", false, false},  // the joined form takes one more
      {{"-config"}, false, Command::kUsage, "onfig", false, false},          // "-c" is a prefix
      {{"-c"}, false, Command::kRun, "tavrin.ini", true, true},
      {{"-c", "a.ini", "-c", "b.ini"}, false, Command::kUsage, "b.ini", true, false},  // the last wins
      {{"-v"}, false, Command::kVersion, "tavrin.ini", false, false},
      {{"-version"}, false, Command::kVersion, "tavrin.ini", false, false},
      {{"-v", "X"}, false, Command::kUsage, "tavrin.ini", false, false},
      {{"-h"}, false, Command::kUsage, "tavrin.ini", false, false},
      {{"-x"}, false, Command::kUsage, "tavrin.ini", false, false},
      {{"a", "b", "c"}, false, Command::kUsage, "tavrin.ini", false, false},
      {{"-x"}, true, Command::kRun, "tavrin.ini", false, false},  // a service runs whatever its unit says
      {{"-i"}, false, Command::kInstall, "tavrin.ini", false, false},
      {{"-I", "-c", "svc.ini", "-U"}, false, Command::kInstall, "svc.ini", true, false},
      {{"-u", "-csvc.ini"}, false, Command::kUninstall, "svc.ini", false, false},
      {{"-i", "-c"}, false, Command::kInstall, "tavrin.ini", true, true},
      {{"x", "-i"}, false, Command::kUsage, "tavrin.ini", false, false},  // a command only in first place
      {{"journal", "-c", "j.ini", "list"}, false, Command::kJournal, "tavrin.ini", false, false},
      {{"-t"}, false, Command::kCheck, "tavrin.ini", false, false},
  };
  // The joined arguments label each failure, so failing rows can be told apart. The row with no
  // arguments gets an empty label.
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    const app::CommandLine line = parse(c.args, c.asService);
    EXPECT_EQ(c.command, line.command) << label;
    EXPECT_EQ(c.configPath, line.configPath) << label;
    EXPECT_EQ(c.configNamed, line.configNamed) << label;
    EXPECT_EQ(c.configNameMissing, line.configNameMissing) << label;
    EXPECT_EQ("/usr/bin/tavrin", line.program) << label;
    // arguments excludes argv[0] and keeps every argument given, even those a service ignores.
    EXPECT_EQ(c.args, line.arguments) << label;
  }
}

// The fillers place "-c" as the last argument a service still reads and put its name just past
// that limit.
TEST(CommandLine, ServiceCountsOnlyItsStartArguments) {
  std::vector<std::string> args;
  for (int i = 0; i < app::kMaxStartArguments - 2; ++i) args.push_back("x");
  args.push_back("-c");
  args.push_back("late.ini");  // beyond the start arguments a service takes
  // Run from a console, the same line has no such limit and takes the late name.
  EXPECT_EQ("late.ini", parse(args).configPath);
  const app::CommandLine service = parse(args, true);
  EXPECT_EQ(Command::kRun, service.command);
  // A missing name with the default path shows that "-c" was seen but its name was not.
  EXPECT_TRUE(service.configNameMissing);
  EXPECT_EQ("tavrin.ini", service.configPath);
}

// Everything after "journal" is handed to the journal command, while "-t" gets its own option
// parsing and its own error texts.
TEST(CommandLine, CheckAndJournalOptions) {
  const app::CommandLine journal = parse({"journal", "-c", "j.ini", "list"});
  // Only the word "journal" is dropped. The "-c" that follows belongs to the journal, which is why
  // the table expects the default configPath for that line.
  EXPECT_EQ((std::vector<std::string>{"-c", "j.ini", "list"}), journal.journalArguments);

  const app::CommandLine check = parse({"-t", "-c", "c.ini", "--provider", "123", "--office", "456", "--connect"});
  EXPECT_EQ("", check.checkError);
  EXPECT_EQ("c.ini", check.check.configPath);
  EXPECT_EQ("123", check.check.provider);
  EXPECT_EQ("456", check.check.office);
  EXPECT_TRUE(check.check.connect);
  // check.program repeats argv[0], the same path the check usage text below names.
  EXPECT_EQ("/usr/bin/tavrin", check.check.program);
  // Without "-c" the check uses the same default file, and --connect stays off unless it is given.
  EXPECT_EQ("tavrin.ini", parse({"-t"}).check.configPath);
  EXPECT_FALSE(parse({"-t"}).check.connect);

  const std::string usage = "Usage: /usr/bin/tavrin -t [-c configFile] [--provider N --office N] [--connect]\n";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } errors[] = {
      {{"-t", "-x"}, usage},
      {{"-t", "-c"}, usage},
      {{"-t", "--provider"}, usage},
      {{"-t", "--provider", "1"}, "--provider and --office go together\n"},
      {{"-t", "--office", "2"}, "--provider and --office go together\n"},
  };
  // A malformed check line still yields kCheck, with the reason in checkError. A missing option
  // value gives the usage line, and only one of --provider and --office gives the pairing message.
  for (const auto& e : errors) {
    const app::CommandLine line = parse(e.args);
    EXPECT_EQ(Command::kCheck, line.command);
    // The last argument labels each row, since every row starts with "-t".
    EXPECT_EQ(e.error, line.checkError) << e.args.back();
  }
}

// Requiring find() to return 0 checks that the text starts with the newline and banner and lists
// each form in this exact order.
TEST(CommandLine, UsageNamesEveryForm) {
  const std::string usage = app::usageText("tavrin", "Banner");
  EXPECT_EQ(0u, usage.find("\nBanner\n\nUsage:\n\n  tavrin [-c <configFile>]\n  tavrin -h\n  tavrin -v\n"
                           "  tavrin -i [-c <configFile>]\n  tavrin -u [-c <configFile>]\n\nOptions:\n\n"))
      << usage;
}

}  // namespace
