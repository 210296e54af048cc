// A loopback server started as a child process for tests: the canned-response peer or the insurer
// simulator. The child announces its port on the first line of its standard output; that output goes
// to a file, so it stays readable while the child runs and a talkative child never blocks on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace testsupport {

class SpawnedServer {
 public:
  // Starts argv[0] (looked up on PATH) with argv and waits up to 20 s for the first line. port() is 0
  // when the child did not announce a port (it failed to start); firstLine() then holds what it printed.
  // With `errPath` the child's standard error goes to that file, else to the test's own.
  explicit SpawnedServer(const std::vector<std::string>& argv, const std::string& errPath = std::string());
  ~SpawnedServer();  // terminates the child
  SpawnedServer(const SpawnedServer&) = delete;
  SpawnedServer& operator=(const SpawnedServer&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& firstLine() const { return firstLine_; }
  // URL on 127.0.0.1 with the given path.
  std::string url(const std::string& path = "/NVB1/PEXAService") const;
  // Everything the child printed so far, first line included.
  std::string output() const;

  // Stops the child (SIGTERM, SIGKILL if it lingers) and returns everything it printed after the first line.
  std::string stopAndCollectOutput();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  std::string firstLine_;
  std::string collected_;
};

}  // namespace testsupport
