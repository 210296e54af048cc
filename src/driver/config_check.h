// tavrin -t: a configuration checked without sending anything. One line per finding (where, key,
// what is wrong, how to fix it), then a summary; the exit status says whether the driver would run.
#pragma once

#include <string>

#include "platform/env.h"

namespace driver {

// What -t was asked for.
struct CheckOptions {
  std::string program;                   // argv[0]: the root directory when RootDir is empty or "."
  std::string configPath = "tavrin.ini";
  std::string provider;                  // --provider and --office: the certificate a claim would use
  std::string office;
  bool connect = false;                  // --connect: the handshake and the revocation lists too
};

constexpr unsigned kCheckPassed = 0;
constexpr unsigned kCheckFailed = 1;

// Prints the findings and the summary; kCheckPassed when the driver would run, else kCheckFailed.
unsigned checkConfiguration(platform::Env& env, const CheckOptions& options);

}  // namespace driver
