// Process entry: main composes the program. One environment through which everything reaches the
// system, the frame (signals, crash report, log, error), then the command the line names.
#include "app/commands.h"
#include "app/relay.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  unsigned result;
  {
    platform::SystemEnv env;
    CRelay relay(env);
    result = app::runProgram(env, relay, argc, argv);
  }
  // The exit status carries the low eight bits of the code, as Linux keeps them.
  return static_cast<int>(result);
}
