// The program's commands, each run with the environment and the frame handed in; each returns the
// exit code.
#pragma once

#include "app/command_line.h"
#include "app/relay.h"
#include "platform/env.h"

namespace app {

// The whole program for one command line: the command it names, run; the exit code (Linux keeps
// its low eight bits).
unsigned runProgram(platform::Env& env, CRelay& relay, int argc, const char* const* argv);

// The driver's run: the configuration read once into the settings, the service host's reports
// when systemd started the process, the log, and the driver's loop until the stop signal.
unsigned runDriver(platform::Env& env, CRelay& relay, const CommandLine& line);
// -i and -u.
unsigned runServiceCommand(platform::Env& env, CRelay& relay, const CommandLine& line);
// journal.
unsigned runJournal(platform::Env& env, const CommandLine& line);

}  // namespace app
