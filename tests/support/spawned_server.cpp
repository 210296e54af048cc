/*
 * Runs a test server through /bin/sh in a fresh TempDir, waits for the first line of its captured
 * output, and reads the port from it, either as a leading number or after the last colon. Stopping
 * sends SIGTERM, waits up to 5 s (ChildProcess::wait kills it after that), keeps the output and
 * drops the child, so output() then returns the kept text.
 */
#include "support/spawned_server.h"

#include <signal.h>

#include <cstdlib>

namespace testsupport {

SpawnedServer::SpawnedServer(const std::vector<std::string>& argv, const std::string& errPath) {
  // With an empty argv no child starts and port_ stays 0.
  if (argv.empty()) return;
  // The shell finds the program on PATH and replaces itself with it, so signals reach the server.
  std::string script = "exec \"$0\" \"$@\"";
  if (!errPath.empty()) script += " 2>'" + errPath + "'";
  std::vector<std::string> args{"-c", script};
  args.insert(args.end(), argv.begin(), argv.end());
  child_ = std::make_unique<ChildProcess>("/bin/sh", args, dir_.path());

  // The wait's result is ignored; on a timeout firstLine_ holds whatever was printed, possibly
  // nothing.
  ChildProcess::waitFor([&] { return child_->currentOut().find('\n') != std::string::npos; }, 20000);
  const std::string out = child_->currentOut();
  firstLine_ = out.substr(0, out.find('\n'));
  char* end = nullptr;
  const long port = std::strtol(firstLine_.c_str(), &end, 10);
  if (end != firstLine_.c_str() && port > 0 && port < 65536) {
    port_ = static_cast<int>(port);
  } else {
    // The simulator announces itself as "... listening on ADDR:PORT".
    const std::string::size_type colon = firstLine_.rfind(':');
    // atoi yields 0 for text that is not a number, leaving started() false.
    if (colon != std::string::npos) port_ = std::atoi(firstLine_.c_str() + colon + 1);
  }
}

SpawnedServer::~SpawnedServer() { stopAndCollectOutput(); }

std::string SpawnedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SpawnedServer::output() const { return child_ ? child_->currentOut() : collected_; }

std::string SpawnedServer::stopAndCollectOutput() {
  if (child_) {
    child_->signal(SIGTERM);
    collected_ = child_->wait(5000).out;
    child_.reset();
  }
  const std::string::size_type eol = collected_.find('\n');
  // Text after the first line, or "" when there is no newline; a later call returns the same kept
  // text.
  return eol == std::string::npos ? std::string() : collected_.substr(eol + 1);
}

}  // namespace testsupport
