/*
 * Turns argv into a CommandLine value without touching any file. A first argument of "journal" or
 * "-t" hands the rest to its own parsing. Otherwise every "-c" form is scanned for the
 * configuration path before install, uninstall, version, run or usage is chosen. A bad -t line is
 * reported in checkError rather than by failing.
 */
#include "app/command_line.h"

#include <strings.h>

#include <algorithm>

namespace app {

namespace {

const char kJournalCommand[] = "journal";
const char kCheckOption[] = "-t";
const char kDefaultConfigPath[] = "tavrin.ini";

// rfind starting at position 0 can only match at the front, so this is a prefix test.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// -t's own options.
void parseCheckOptions(const std::vector<std::string>& arguments, CommandLine* line) {
  driver::CheckOptions& check = line->check;
  check.program = line->program;
  check.configPath = kDefaultConfigPath;
  std::string file;
  // Starts at 1 to skip "-t". A valued option given last, with nothing after it, falls to the
  // usage error, and that error returns with configPath still the default.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool valued = argument == "-c" || argument == "--provider" || argument == "--office";
    if (valued && i + 1 < arguments.size()) {
      (argument == "-c" ? file : argument == "--provider" ? check.provider : check.office) = arguments[++i];
    } else if (argument == "--connect") {
      check.connect = true;
    } else {
      line->checkError = "Usage: " + line->program + " -t [-c configFile] [--provider N --office N] [--connect]\n";
      return;
    }
  }
  // Giving only one of the two is an error; both empty or both set passes.
  if (check.provider.empty() != check.office.empty()) {
    line->checkError = "--provider and --office go together\n";
    return;
  }
  // Applied only after the whole line parsed, so with repeated -c the last wins.
  if (!file.empty()) check.configPath = file;
}

}  // namespace

bool isServiceCommand(const std::string& argument) {
  return strcasecmp(argument.c_str(), "-i") == 0 || strcasecmp(argument.c_str(), "-u") == 0;
}

CommandLine parseCommandLine(int argc, const char* const* argv, bool asService) {
  CommandLine line;
  line.program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) line.arguments.emplace_back(argv[i]);
  const std::vector<std::string>& args = line.arguments;
  const std::string first = args.empty() ? std::string() : args.front();

  if (first == kJournalCommand) {
    line.command = Command::kJournal;
    line.journalArguments.assign(args.begin() + 1, args.end());
    return line;
  }
  if (first == kCheckOption) {
    line.command = Command::kCheck;
    parseCheckOptions(args, &line);
    return line;
  }

  // "-c": the last one wins; every argument that begins with it counts.
  const std::size_t counted =
      asService ? std::min(args.size(), static_cast<std::size_t>(kMaxStartArguments - 1)) : args.size();
  for (std::size_t i = 0; i < counted; ++i) {
    if (args[i] == "-c") line.configNamed = true;
    if (!startsWith(args[i], "-c")) continue;
    // "-cfoo.ini" names foo.ini. Any argument with the -c prefix counts here.
    if (args[i].size() > 2) {
      line.configPath = args[i].substr(2);
    } else if (i + 1 < counted) {
      line.configPath = args[i + 1];
    } else {
      line.configNameMissing = true;
    }
  }

  if (!first.empty() && isServiceCommand(first)) {
    line.command = strcasecmp(first.c_str(), "-i") == 0 ? Command::kInstall : Command::kUninstall;
    return line;
  }
  // Needs exactly one argument starting with "-v". "-v x" reaches the run check and becomes usage.
  if (args.size() == 1 && startsWith(first, "-v")) {
    line.command = Command::kVersion;
    return line;
  }
  // A run takes "-c NAME", "-cNAME" and one more argument, or nothing.
  bool valid = true;
  // Traced: "-c a.ini" and "-cA x" run; "-cA" alone and any three arguments give usage, unless
  // running as a service.
  if (args.size() > 2) {
    valid = false;
  } else if (!args.empty()) {
    valid = startsWith(first, "-c") && !(first.size() > 2 && args.size() != 2);
  }
  line.command = valid || asService ? Command::kRun : Command::kUsage;
  return line;
}

std::string usageText(const std::string& program, const std::string& banner) {
  static const char* const kForms[] = {" [-c <configFile>]\n", " -h\n", " -v\n", " -i [-c <configFile>]\n",
                                       " -u [-c <configFile>]\n"};
  std::string text = "\n" + banner + "\n\nUsage:\n\n";
  for (const char* form : kForms) text += "  " + program + form;
  text +=
      "\n"
      "Options:\n\n"
      "  -c: use the given configuration file\n"
      "  -h: display usage message and exit\n"
      "  -v: display version information and exit\n"
      "  -i: install as a service\n"
      "  -u: uninstall the service\n"
      "\n";
  return text;
}

}  // namespace app
