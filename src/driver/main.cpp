// Process entry: one application object, its whole life, its error code as the exit status.
#include <memory>

#include "driver/tavrin.h"

int main(int argc, char** argv) {
  unsigned result;
  {
    auto application = std::make_unique<CTavrin>();
    result = application->execute(argc, argv);
  }
  // The exit status carries the low eight bits of the code, as Linux keeps them.
  return static_cast<int>(result);
}
