// Process entry: one application object, its whole life, its error code as the exit status.
#include <memory>

#include "driver/tavrin.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  unsigned result;
  {
    // The one environment of the process: everything below reaches the system through it.
    platform::SystemEnv env;
    auto application = std::make_unique<CTavrin>(env);
    result = application->execute(argc, argv);
  }
  // The exit status carries the low eight bits of the code, as Linux keeps them.
  return static_cast<int>(result);
}
