/*
 * Checks that the two configured base names give every file of a transaction its own name, and
 * that no name the driver writes would be listed as a request or as a claim. It also tests whether
 * an extension's bytes fit the response record and a path. conflict() first rejects a base name
 * that begins with "_" or holds "/". It then builds the six names of one transaction with a
 * placeholder extension and compares every pair, ignoring case. Last, it matches each name against
 * the request and claim listing patterns and returns the first problem as text.
 */
#include "driver/handoff_names.h"

#include <fnmatch.h>
#include <strings.h>

namespace driver {

std::string HandoffNames::conflict() const {
  const struct {
    const char* key;
    const std::string& value;
  } bases[] = {{"InputFilename", inputBase_}, {"OutputFilename", outputBase_}};
  for (const auto& base : bases) {
    // The processed and temporary names swap the first character for "_". An input base "_x" would
    // make the processed name "_x.E" equal the request "_x.E".
    if (base.value[0] == '_') return std::string(base.key) + " \"" + base.value + "\" must not begin with \"_\"";
    // A "/" would put the derived names into another directory than the one listed.
    if (base.value.find('/') != std::string::npos) {
      return std::string(base.key) + " \"" + base.value + "\" must not hold \"/\"";
    }
  }
  // Any extension gives the same comparisons; one that no base name holds keeps them honest.
  const std::string extension = "E";
  const struct {
    const char* what;
    std::string name;
  } names[] = {
      {"request", request(extension)},          {"processed request", processed(extension)},
      {"response", response(extension)},        {"temporary response", temporary(extension)},
      {"send dump", sendDump(extension)},       {"receive dump", receiveDump(extension)},
  };
  const std::string bases_text = "InputFilename \"" + inputBase_ + "\" and OutputFilename \"" + outputBase_ + "\"";
  // Each unordered pair is compared once, since j starts after i.
  for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    for (std::size_t j = i + 1; j < sizeof names / sizeof names[0]; ++j) {
      if (strcasecmp(names[i].name.c_str(), names[j].name.c_str()) == 0) {
        return bases_text + " give the " + names[i].what + " and the " + names[j].what + " the same name \"" +
               names[i].name + "\"";
      }
    }
    // i > 0 skips the request, which sits at index 0 and matches its own pattern by construction.
    // For example, OutputFilename "input.x" gives the response "input.x.E", which "input.*" lists
    // as a request.
    if (i > 0 && fnmatch(requestPattern().c_str(), names[i].name.c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0) {
      return bases_text + " make the " + std::string(names[i].what) + " \"" + names[i].name +
             "\" look like a request";
    }
    // The claim itself is left out by comparing its name, since it always matches its own pattern.
    if (names[i].name != temporary(extension) &&
        fnmatch(temporaryPattern().c_str(), names[i].name.c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0) {
      return bases_text + " make the " + std::string(names[i].what) + " \"" + names[i].name +
             "\" look like a temporary response";
    }
  }
  return std::string();
}

// Bytes below 32 and 127 are the ASCII control characters. Reading each char as unsigned keeps
// bytes of 128 and above, such as UTF-8, out of that test. An empty extension passes.
bool HandoffNames::isUsableExtension(const std::string& extension) {
  for (const char c : extension) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == ',' || c == '/' || byte < 32 || byte == 127) return false;
  }
  return true;
}

}  // namespace driver
