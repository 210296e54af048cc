// cdanet: looks at a CDAnet message the way the driver's payload reads it.
//
//   cdanet inspect [options] FILE      the parsed message as one JSON object (or a table)
//   cdanet translate --to V[:CODE] ... the message rebuilt in another version / transaction
//   cdanet submit DIR FILE ...         a request handed to the driver, its answer awaited
//
// Exit status: 0 when a message object was created, 1 when the payload refused the text, 2 for
// usage errors and unreadable input.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cdanet/cdanet_text.h"
#include "cdanet_report.h"
#include "cdanet_submit.h"
#include "payload/cdanet_payload.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// The largest message read: above the largest version 4 attachment (A07 of 7 digits).
constexpr std::size_t kMaxInput = 16u * 1024u * 1024u;

const char kUsage[] =
    "Usage:\n"
    "  cdanet inspect [--direction request|response] [--versions DIGITS] [--table] [--french] FILE\n"
    "  cdanet translate --to VERSION[:CODE] [--direction request|response] [--versions DIGITS]\n"
    "                   [--json | --table] [--french] FILE\n"
    "  cdanet submit DIR FILE [--ext EXT] [--timeout SECONDS]\n"
    "  cdanet --help\n"
    "\n"
    "FILE is one CDAnet message (Windows-1252 text); - reads standard input. Trailing carriage\n"
    "returns and line feeds are not part of the message.\n"
    "\n"
    "inspect     parses the message as the driver does and prints one JSON object (UTF-8):\n"
    "              {\"version\":4,\"transactionCode\":1,\"length\":N,\"fields\":[[\"A01\",\"value\"],...],\n"
    "               \"errors\":[{\"code\":44,\"line\":0,\"fields\":\"A07\",\"english\":\"...\",\n"
    "               \"french\":\"...\"}],\"text\":\"...\"}\n"
    "            length is that of the message read, fields are in message order with their stored\n"
    "            values, errors in the message's list order (at most ten), text is the message\n"
    "            regenerated from the fields.\n"
    "translate   builds a message of VERSION (2, 3 or 4) from the parsed message, and of transaction\n"
    "            CODE when given (4:11 is the claim acknowledgement of a version 4 claim), and prints\n"
    "            its text followed by a line feed; --json prints the inspect object of the result.\n"
    "\n"
    "Options:\n"
    "  --direction request|response  the direction the message is read in (a request accepts only\n"
    "                                request transaction codes); translate takes the direction of\n"
    "                                the source from its transaction code when not given\n"
    "  --versions DIGITS             the accepted versions, the first the default (432)\n"
    "  --table                       a table of the fields with their names, the errors and the text\n"
    "  --french                      errors in French in the table\n"
    "  --json                        (translate) the JSON object instead of the text\n"
    "\n"
    "Exit status: 0 when a message was created, 1 when the text was refused (shorter than 20\n"
    "bytes, or a version without a message class), 2 for usage errors and unreadable input.\n";

// Everything parseArguments gathers; run only reads it. toVersion and toCode stay 0 for inspect,
// and a toCode of 0 leaves the target's TransactionCode property unset.
struct Options {
  std::string command;
  std::string file;
  std::string direction;   // "REQUEST", "RESPONSE" or "" (any transaction code)
  std::string versions = "432";
  int toVersion = 0;
  int toCode = 0;
  bool json = false;
  bool table = false;
  bool french = false;
};

int usageError(const std::string& message) {
  std::cerr << "cdanet: " << message << "\nRun 'cdanet --help' for the usage.\n";
  return kExitUsage;
}

// True only for a non-empty run of ASCII digits, so "" and "+4" are rejected.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The transaction codes of CDAnet: requests 01-09, responses 11-16, 18, 19, 21, 23, 24.
bool isTransactionCode(int code) {
  // A linear search over twenty codes; 10, 17, 20 and 22 are absent, so "4:17" fails parseTarget.
  static const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 24};
  for (int c : kCodes) {
    if (c == code) return true;
  }
  return false;
}

// "V" or "V:CODE" with V one of 2, 3, 4 and CODE a transaction code.
bool parseTarget(const std::string& text, int* version, int* code) {
  // Without a colon, substr(0, npos) takes the whole text. "4:11" gives version 4 and code 11, and
  // "4" gives code 0; "5", "43", "4:" and "4:123" are refused.
  const std::string::size_type colon = text.find(':');
  const std::string v = text.substr(0, colon);
  if (v.size() != 1 || v[0] < '2' || v[0] > '4') return false;
  *version = v[0] - '0';
  *code = 0;
  if (colon == std::string::npos) return true;
  const std::string c = text.substr(colon + 1);
  if (!allDigits(c) || c.size() > 2) return false;
  *code = std::stoi(c);
  return isTransactionCode(*code);
}

// Fills options from the arguments; returns an empty text or the usage error.
std::string parseArguments(const std::vector<std::string>& args, Options* options) {
  // args[0] must be the command; main dispatches submit before this runs.
  if (args.empty()) return "no command given";
  options->command = args[0];
  if (options->command != "inspect" && options->command != "translate") {
    return "unknown command '" + options->command + "'";
  }
  bool haveTarget = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and advances i past it, so the value is never
    // read as an option or as FILE; returns false when the option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--direction") {
      if (!value(&v)) return "--direction needs request or response";
      if (cdanet_text::equalsNoCase(v, "request")) {
        options->direction = "REQUEST";
      } else if (cdanet_text::equalsNoCase(v, "response")) {
        options->direction = "RESPONSE";
      } else {
        return "--direction needs request or response, not '" + v + "'";
      }
    } else if (a == "--versions") {
      if (!value(&v) || !allDigits(v)) return "--versions needs version digits, such as 432";
      options->versions = v;
    } else if (a == "--to" && options->command == "translate") {
      if (!value(&v) || !parseTarget(v, &options->toVersion, &options->toCode)) {
        return "--to needs VERSION (2, 3 or 4) or VERSION:CODE with a transaction code, such as 4:11";
      }
      haveTarget = true;
    } else if (a == "--json" && options->command == "translate") {
      options->json = true;
    } else if (a == "--table") {
      options->table = true;
    } else if (a == "--french") {
      options->french = true;
    } else if (a == "-" || a.compare(0, 1, "-") != 0) {
      if (!options->file.empty()) return "more than one FILE given";
      options->file = a;
    } else {
      return "unknown option '" + a + "'";
    }
  }
  // These checks need every argument seen: FILE present, --to for translate, and --json with
  // --table refused whichever came first.
  if (options->file.empty()) return "no FILE given";
  if (options->command == "translate" && !haveTarget) return "translate needs --to";
  if (options->json && options->table) return "--json and --table exclude each other";
  return std::string();
}

// Reads in 64 KiB chunks; the last read fails at end of file, but its gcount still holds the tail,
// which the loop appends before stopping.
bool readInput(const std::string& file, std::string* text) {
  std::istream* in = &std::cin;
  std::ifstream stream;
  if (file != "-") {
    stream.open(file, std::ios::binary);
    if (!stream) return false;
    in = &stream;
  }
  std::string data;
  char buffer[65536];
  while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
    data.append(buffer, static_cast<std::size_t>(in->gcount()));
    // Stops as soon as the total passes kMaxInput, so an oversized input fails without being read
    // to its end.
    if (data.size() > kMaxInput) return false;
  }
  if (in->bad()) return false;
  *text = std::move(data);
  return true;
}

// fwrite writes the bytes as they are, NUL bytes included.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void printMessage(CPayloadCDAnet& payload, std::size_t length, const Options& options) {
  if (options.table) {
    print(cdanet_tool::renderTable(payload, length, options.french ? 'F' : 'E'));
  } else {
    print(cdanet_tool::renderJson(payload, length));
  }
}

int run(const Options& options) {
  std::string text;
  if (!readInput(options.file, &text)) {
    std::cerr << "cdanet: cannot read " << (options.file == "-" ? "standard input" : options.file)
              << " (missing, unreadable or larger than " << kMaxInput << " bytes)\n";
    return kExitUsage;
  }

  // ValidVersions and MessageDirection are set before parse, so the text is read under the chosen
  // versions and direction; an empty direction accepts any transaction code.
  CPayloadCDAnet source(0, nullptr, nullptr, "cdanet");
  source.setProperty("ValidVersions", options.versions);
  source.setProperty("MessageDirection", options.direction);
  const int result = source.parse(text);
  // Either a non-zero parse result or a missing message object counts as refused (exit 1).
  if (result != 0 || source.getMessage() == nullptr) {
    std::cerr << "cdanet: the text is not a CDAnet message the payload accepts (error " << result
              << ": shorter than 20 bytes or no usable version)\n";
    return kExitRefused;
  }
  // The reported length is the size of the payload's str() after the parse.
  const std::size_t length = source.str().size();

  if (options.command == "inspect") {
    printMessage(source, length, options);
    return kExitOk;
  }

  // The source's direction decides, with the target's, whether the response fill-ins apply.
  if (options.direction.empty()) {
    source.setProperty("MessageDirection", source.getMessage()->isRequestCode() ? "REQUEST" : "RESPONSE");
  }
  std::string targetDirection = source.getPropertyStr("MessageDirection");
  // An explicit target code fixes the target direction, with codes below 10 as requests; for
  // example, 4:11 gives RESPONSE even when the source is a REQUEST.
  if (options.toCode != 0) targetDirection = options.toCode < 10 ? "REQUEST" : "RESPONSE";

  CPayloadCDAnet target(0, nullptr, nullptr, "cdanet");
  // The target version is prepended to the accepted digits, so --to 2 with the default gives
  // "2432" and version 2 comes first.
  target.setProperty("ValidVersions", std::to_string(options.toVersion) + options.versions);
  target.setProperty("MessageDirection", targetDirection);
  if (options.toCode != 0) target.setProperty("TransactionCode", std::to_string(options.toCode));
  // setVersion must succeed before translate runs; a failure of either is reported as exit 1.
  if (target.setVersion(options.toVersion) != 0 || target.translate(source) != 0) {
    std::cerr << "cdanet: no version " << options.toVersion << " message could be built\n";
    return kExitRefused;
  }
  // --json and --table print the target through the same renderers as inspect, with the size of
  // the target's text; otherwise only its text and a line feed are printed.
  if (options.json || options.table) {
    printMessage(target, target.str().size(), options);
  } else {
    print(target.str() + "\n");
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // --help or -h anywhere in the arguments wins, even after submit or next to other errors.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      print(std::string(kUsage) + "\nSubmitting:\n" + cdanet_tool::kSubmitUsage);
      return kExitOk;
    }
  }
  // submit has its own parser and exit codes, so it is dispatched before parseArguments, which
  // would reject it as unknown.
  if (!args.empty() && args[0] == "submit") return cdanet_tool::runSubmit({args.begin() + 1, args.end()});
  Options options;
  const std::string problem = parseArguments(args, &options);
  if (!problem.empty()) return usageError(problem);
  return run(options);
}
