/*
 * Supports end-to-end tests with paths under the build's bin directory, whole-file reads and
 * writes, a self-removing temporary directory, and child processes. ChildProcess forks in its
 * constructor and sends the child's standard output and error to numbered files in its working
 * directory. wait polls without blocking until the limit, kills a child still running, then reads
 * those files. The destructor kills and reaps any child that wait has not collected.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

std::string binPath(const std::string& program) {
  const char* dir = std::getenv("TAVRIN_BIN_DIR");
  // With TAVRIN_BIN_DIR unset, the program is looked up in the current directory.
  return std::string(dir ? dir : ".") + "/" + program;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in the string's own buffer; with no directory the tests
  // cannot proceed, so the process aborts.
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir, const std::string& argv0) {
  // The number keeps children started in one working directory from overwriting each other's
  // captured output.
  static int counter = 0;
  ++counter;
  outPath_ = workDir + "/.stdout." + std::to_string(counter);
  errPath_ = workDir + "/.stderr." + std::to_string(counter);
  std::vector<std::string> all;
  all.push_back(argv0.empty() ? program : argv0);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into all, which stays alive in the forked child until execv.
  for (auto& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  // Taken before fork so the child can tell that the parent died before the death signal was set:
  // getppid then differs.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Whatever becomes of the test (a failed assertion, an abort, a kill by the runner), its
    // children end with it: no peer outlives the test that started it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    // The child starts with default signal handling and an empty mask, whatever the test runner set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exit status 126 marks a failure to set up the child, and 127 a failed execv.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input comes from /dev/null, so the child never waits for input.
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // SIGKILL, then a blocking waitpid, so no zombie is left behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

bool ChildProcess::waitFor(const std::function<bool()>& ready, int limitMs) {
  // Checks every 20 ms and once more at the end; with limitMs 50 it checks at about 0, 20, 40 and
  // 60 ms.
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

ProcessResult ChildProcess::wait(int limitMs) {
  ProcessResult result;
  int status = 0;
  pid_t done = 0;
  // WNOHANG returns 0 while the child runs, so this polls every 10 ms until it ends or the limit
  // passes.
  for (int waited = 0; (done = waitpid(pid_, &status, WNOHANG)) == 0 && waited < limitMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a timeout, exited stays false and termSignal is SIGKILL.
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    result.termSignal = SIGKILL;
  } else if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  // Marks the child as reaped, so the destructor sends no signal afterwards.
  pid_ = -1;
  result.out = readFile(outPath_);
  result.err = readFile(errPath_);
  return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir, const std::string& argv0) {
  ChildProcess child(program, args, workDir, argv0);
  return child.wait();
}

}  // namespace testsupport
