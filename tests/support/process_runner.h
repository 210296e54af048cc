// Runs a program of the build as a child process for end-to-end tests: arguments, working directory,
// captured standard output and error, signals, and the exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Path of a program built into the build's bin directory (TAVRIN_BIN_DIR).
std::string binPath(const std::string& program);

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// A fresh directory under the system's temporary directory, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  bool exited = false;   // ended by exit (else by a signal, or killed after the time limit)
  int exitStatus = -1;   // the low 8 bits of the exit code
  int termSignal = 0;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (argv[0] is `argv0`, or the program path when empty) in `workDir`,
  // its standard output and error captured in files of `workDir`.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir, const std::string& argv0 = std::string());
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void signal(int signalNumber);
  // Polls `ready` every 20 ms for up to `limitMs`; true as soon as it holds. Used to wait for a state,
  // never to measure time.
  static bool waitFor(const std::function<bool()>& ready, int limitMs = 20000);
  // Waits for the end (killing the child after `limitMs`) and collects its output.
  ProcessResult wait(int limitMs = 30000);
  // What the child wrote so far, while it runs.
  std::string currentOut() const { return readFile(outPath_); }
  std::string currentErr() const { return readFile(errPath_); }

 private:
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

// Runs to completion.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir, const std::string& argv0 = std::string());

}  // namespace testsupport
