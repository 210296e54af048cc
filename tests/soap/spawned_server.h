// A loopback server started as a child process for the SOAP tests: the canned
// peer or the insurer simulator. The child prints its port on the first line
// of its standard output; the rest of that output stays readable.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace soaptest {

class SpawnedServer {
 public:
  // Starts argv[0] with argv. port() is 0 when the child did not announce a
  // port (it failed to start); firstLine() then holds what it printed.
  explicit SpawnedServer(const std::vector<std::string>& argv);
  ~SpawnedServer();  // terminates the child
  SpawnedServer(const SpawnedServer&) = delete;
  SpawnedServer& operator=(const SpawnedServer&) = delete;

  int port() const { return port_; }
  const std::string& firstLine() const { return firstLine_; }
  std::string url(const std::string& path = "/NVB1/PEXAService") const;

  // Stops the child (SIGTERM) and returns everything it printed after the first line.
  std::string stopAndCollectOutput();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  std::string firstLine_;
  std::string rest_;
};

// Path of the canned peer script in the source tree.
std::string cannedPeerPath();

}  // namespace soaptest
