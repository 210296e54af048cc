/*
 * Runs a test server as a child process with its standard output on a pipe, reads the first line
 * the child prints to learn its port, and keeps the rest for later. stopAndCollectOutput sends
 * SIGTERM, drains the pipe, reaps the child and closes the pipe. It resets pid_ and outFd_, so the
 * destructor's call after an explicit one only returns the collected text.
 */
#include "spawned_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace soaptest {
namespace {

// Reads until a line end or until the child closes its output (or 20 s pass).
std::string readLine(int fd, std::string* rest) {
  std::string buffer;
  // 200 polls of 100 ms bound the wait at about 20 s. A read of zero or an error ends it early
  // with whatever was read.
  for (int rounds = 0; rounds < 200; ++rounds) {
    const std::size_t eol = buffer.find('\n');
    if (eol != std::string::npos) {
      *rest = buffer.substr(eol + 1);
      return buffer.substr(0, eol);
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return buffer;
}

}  // namespace

SpawnedServer::SpawnedServer(const std::vector<std::string>& argv) {
  int fds[2];
  // If the pipe fails, pid_ stays -1 and port_ stays 0.
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if exec fails.
    _exit(127);
  }
  // The parent closes the write end so that a read sees end-of-file once the child exits.
  close(fds[1]);
  outFd_ = fds[0];
  if (pid_ < 0) return;
  firstLine_ = readLine(outFd_, &rest_);
  char* end = nullptr;
  const long port = std::strtol(firstLine_.c_str(), &end, 10);
  if (end != firstLine_.c_str() && port > 0 && port < 65536) {
    port_ = static_cast<int>(port);
  } else {
    // The simulator announces itself as "... listening on ADDR:PORT".
    const std::size_t colon = firstLine_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(firstLine_.c_str() + colon + 1);
  }
}

SpawnedServer::~SpawnedServer() { stopAndCollectOutput(); }

std::string SpawnedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SpawnedServer::stopAndCollectOutput() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Read what is left until the child closes its end.
    char chunk[4096];
    for (;;) {
      pollfd p{outFd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = read(outFd_, chunk, sizeof chunk);
      if (n <= 0) break;
      rest_.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    // WNOHANG returns 0 while the child still runs after the drain; it is then killed and waited
    // for.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (outFd_ >= 0) {
    close(outFd_);
    outFd_ = -1;
  }
  return rest_;
}

std::string cannedPeerPath() { return std::string(TAVRIN_TEST_SOURCE_DIR) + "/tests/peers/canned_peer.py"; }

}  // namespace soaptest
