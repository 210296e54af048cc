// The tavrin program as a systemd service: the unit that -i writes (checked by systemd-analyze
// verify) and -u removes, and the notify protocol of a run that systemd would have started, read
// from a real datagram socket given as NOTIFY_SOCKET, with the insurer simulator or the canned peer
// as the other end.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;
using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kProgram = testsupport::binPath("tavrin");

// --- Install and uninstall -------------------------------------------------------------------

// The unit directory of the tests: the program's test-only redirection, set for one test.
class UnitDirectory {
 public:
  explicit UnitDirectory(const std::string& path) { setenv("TAVRIN_TEST_UNIT_DIR", path.c_str(), 1); }
  ~UnitDirectory() { unsetenv("TAVRIN_TEST_UNIT_DIR"); }
};

// systemd-analyze verify of one unit file: "" when it passes, else what it said.
std::string verifyUnit(const std::string& path) {
  const ProcessResult r = testsupport::runProcess("/usr/bin/systemd-analyze", {"verify", "--man=no", path}, "/");
  if (r.exited && r.exitStatus == 0 && r.out.empty() && r.err.empty()) return "";
  return "status " + std::to_string(r.exitStatus) + ": " + r.out + r.err;
}

// The ExecStart= line of a unit.
std::string execStartOf(const std::string& unit) {
  const std::string::size_type at = unit.find("\nExecStart=");
  if (at == std::string::npos) return "<absent>";
  return unit.substr(at + 11, unit.find('\n', at + 1) - at - 11);
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

TEST(ServiceInstall, CommandsAsATable) {
  TempDir dir;
  const std::string units = dir.file("units");
  mkdir(units.c_str(), 0755);
  writeFile(dir.file("svc.ini"),
            "[Main]\nserviceName=Claims Relay\nserviceDisplayName=Claims 100%\n"
            "serviceDescription=Claims for $HOME\nRootDir=data\nLogDirectory=/var/log/claims\n");
  // The longest claim: D1's 4 attempts of 5 + 100 s; TimeoutStopSec= adds 30 s.
  writeFile(dir.file("svc2.ini"),
            "[Main]\nRootDir=data$x%y\nLogDirectory=/var/log/t$%\nMaxRetries=3\nReadWriteTimeout=10\n"
            "ConnectTimeout=5\n[Destination D1]\nReadWriteTimeout=100\n[Destination D2]\n");
  std::vector<std::string> many{"-i", "-c", "svc.ini"};
  for (int i = 0; i < 37; ++i) many.push_back("x" + std::to_string(i));
  std::string manyStored = quoted(kProgram) + " \"-c\" \"svc.ini\"";
  for (int i = 0; i < 29; ++i) manyStored += " \"x" + std::to_string(i) + "\"";
  const std::string binDir = kProgram.substr(0, kProgram.rfind('/'));

  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string unitDirectory;
    int exitStatus;
    std::string out;
    const char* unitFile;      // the unit that exists afterwards, "" for none to check
    std::string execStart;     // its ExecStart= value
    std::string unitText;      // a line it holds
    const char* stopSeconds;   // its TimeoutStopSec=: the defaults' longest claim is 160 s
  } cases[] = {
      {"no configuration file", {"-i"}, units, 0, "TAVRIN service installed.\n", "tavrin.service",
       quoted(kProgram), "\nDescription=Korvid for Web Services\n", "190"},
      {"installed twice", {"-i"}, units, EEXIST, "TAVRIN service could not be installed.\n", "tavrin.service",
       quoted(kProgram), "\nReadWritePaths=\"-" + binDir + "\"\n", "190"},
      {"with -c FILE", {"-i", "-c", "svc.ini"}, units, 0, "Claims Relay service installed.\n",
       "claims\\x20relay.service", quoted(kProgram) + " \"-c\" \"svc.ini\"",
       "\nDescription=Claims 100%% - Claims for $HOME\n", "190"},
      {"more than 32 arguments", many, dir.file("units2"), 0, "Claims Relay service installed.\n",
       "claims\\x20relay.service", manyStored, "\nReadWritePaths=\"-" + binDir + "/data\" \"-/var/log/claims\"\n",
       "190"},
      // Commands in upper case are commands wherever they stand: never stored; "$" is literal in
      // ReadWritePaths=, "%" is doubled.
      {"-I, -U among the arguments, own time-outs", {"-I", "-c", "svc2.ini", "-U"}, dir.file("units3"), 0,
       "TAVRIN service installed.\n", "tavrin.service", quoted(kProgram) + " \"-c\" \"svc2.ini\"",
       "\nReadWritePaths=\"-" + binDir + "/data$x%%y\" \"-/var/log/t$%%\"\n", "450"},
      {"unwritable directory", {"-i"}, "/proc", ENOENT, "TAVRIN service could not be installed.\n", "", "", "", ""},
      {"uninstall", {"-u"}, units, 0, "TAVRIN service uninstalled.\n", "", "", "", ""},
      {"uninstall of an unknown name", {"-u"}, units, ENOENT, "TAVRIN service does not exist.\n", "", "", "", ""},
  };
  mkdir(dir.file("units2").c_str(), 0755);
  mkdir(dir.file("units3").c_str(), 0755);
  for (const auto& c : cases) {
    UnitDirectory redirect(c.unitDirectory);
    const ProcessResult r = testsupport::runProcess(kProgram, c.args, dir.path());
    ASSERT_TRUE(r.exited) << c.label;
    EXPECT_EQ(c.exitStatus, r.exitStatus) << c.label << "\n" << r.err;
    EXPECT_EQ(c.out, r.out) << c.label;
    EXPECT_FALSE(contains(r.err, "during configuration")) << c.label << r.err;
    if (std::string(c.unitFile).empty()) continue;
    const std::string path = c.unitDirectory + "/" + c.unitFile;
    const std::string unit = readFile(path);
    ASSERT_FALSE(unit.empty()) << c.label << ": no " << path;
    EXPECT_EQ(c.execStart, execStartOf(unit)) << c.label;
    EXPECT_TRUE(contains(unit, c.unitText)) << c.label << "\n" << unit;
    for (const char* line : {"\nType=notify\n", "\nRestart=on-failure\n", "\nNoNewPrivileges=yes\n",
                             "\nProtectSystem=strict\n", "\nPrivateTmp=yes\n", "\nUMask=0007\n"}) {
      EXPECT_TRUE(contains(unit, line)) << c.label << ": " << line;
    }
    EXPECT_TRUE(contains(unit, "\nWorkingDirectory=" + binDir + "\n")) << c.label;
    EXPECT_TRUE(contains(unit, std::string("\nTimeoutStopSec=") + c.stopSeconds + "\n")) << c.label << "\n" << unit;
    EXPECT_EQ("", verifyUnit(path)) << c.label << "\n" << unit;
  }
  EXPECT_FALSE(contains(readFile(dir.file("units/tavrin.service")), "Korvid")) << "uninstall removes the unit";
}

// A unit of the same name that -i did not write is neither removed by -u nor replaced by -i.
TEST(ServiceInstall, LeavesForeignUnitsAlone) {
  TempDir dir;
  const std::string foreign = "[Unit]\nDescription=someone else's\n";
  writeFile(dir.file("tavrin.service"), foreign);
  UnitDirectory redirect(dir.path());
  for (const char* command : {"-u", "-i"}) {
    const ProcessResult r = testsupport::runProcess(kProgram, {command}, dir.path());
    ASSERT_TRUE(r.exited) << command;
    EXPECT_NE(0, r.exitStatus) << command;
    EXPECT_EQ(foreign, readFile(dir.file("tavrin.service"))) << command;
  }
}

// A unit of the same name in any other directory systemd loads units from (a package's, a
// runtime one) keeps -i from writing one that would shadow it or be shadowed.
TEST(ServiceInstall, RefusesANameAnotherUnitDirectoryHolds) {
  TempDir dir;
  for (const char* sub : {"etc", "run", "lib", "usr-lib"}) mkdir(dir.file(sub).c_str(), 0755);
  UnitDirectory redirect(dir.file("etc"));
  const std::string others = dir.file("run") + ":" + dir.file("lib") + ":" + dir.file("usr-lib");
  setenv("TAVRIN_TEST_OTHER_UNIT_DIRS", others.c_str(), 1);
  for (const char* other : {"run", "usr-lib"}) {
    const std::string packaged = dir.file(std::string(other) + "/tavrin.service");
    writeFile(packaged, "[Service]\nExecStart=/usr/bin/tavrin\n");
    const ProcessResult r = testsupport::runProcess(kProgram, {"-i"}, dir.path());
    ASSERT_TRUE(r.exited) << other;
    EXPECT_EQ(EEXIST, r.exitStatus) << other;
    EXPECT_EQ("TAVRIN service could not be installed.\n", r.out) << other;
    EXPECT_TRUE(contains(r.err, packaged + " exists already")) << other << r.err;
    EXPECT_NE(0, access(dir.file("etc/tavrin.service").c_str(), F_OK)) << other;
    unlink(packaged.c_str());
  }
  const ProcessResult r = testsupport::runProcess(kProgram, {"-i"}, dir.path());
  EXPECT_EQ(0, r.exitStatus) << "with no other unit of the name: " << r.err;
  unsetenv("TAVRIN_TEST_OTHER_UNIT_DIRS");
}

// --- The notify protocol ---------------------------------------------------------------------

// A datagram socket bound to a path, as systemd's notification socket is, and every report it
// received, each with whether the watched file existed when it arrived.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval wake{0, 100 * 1000};  // the reader looks at its stop flag between datagrams
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    if (bound_) reader_ = std::thread([this] { read(); });
  }
  ~NotifySocket() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }

  bool bound() const { return bound_; }
  // The file whose existence is noted with every report.
  void watch(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    watched_ = path;
  }
  struct Report {
    std::string text;
    bool watchedExisted;
  };
  std::vector<Report> reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  // Index of the first report equal to `text` at or after `from`; -1 when none.
  int indexOf(const std::string& text, int from = 0) const {
    const std::vector<Report> all = reports();
    for (int i = from; i < static_cast<int>(all.size()); ++i) {
      if (all[i].text == text) return i;
    }
    return -1;
  }
  int count(const std::string& text, int from = 0) const {
    const std::vector<Report> all = reports();
    return static_cast<int>(std::count_if(all.begin() + std::min<int>(from, all.size()), all.end(),
                                          [&](const Report& r) { return r.text == text; }));
  }
  bool waitFor(const std::string& text, int times = 1, int from = 0, int limitMs = 30000) const {
    return testsupport::ChildProcess::waitFor([&] { return count(text, from) >= times; }, limitMs);
  }
  std::string all() const {
    std::string text;
    for (const Report& r : reports()) text += "[" + r.text + "]" + (r.watchedExisted ? "*" : "") + "\n";
    return text;
  }

 private:
  void read() {
    char buffer[4096];
    while (!stop_) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      struct stat info;
      const bool existed = !watched_.empty() && stat(watched_.c_str(), &info) == 0;
      reports_.push_back({std::string(buffer, static_cast<std::size_t>(n)), existed});
    }
  }

  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string watched_;
  std::vector<Report> reports_;
  std::thread reader_;
};

const char kStarting[] = "STATUS=Start pending";
const char kReady[] = "READY=1\nSTATUS=Running";
const char kStopping[] = "STOPPING=1\nSTATUS=Stop pending";
const char kStopped[] = "STATUS=Stopped";
const char kPing[] = "WATCHDOG=1";

// The environment systemd gives a notify service with WatchdogSec=1s.
std::string serviceEnvironment(const std::string& socketPath) {
  return "export NOTIFY_SOCKET='" + socketPath + "' WATCHDOG_USEC=1000000";
}

// Started as a service: start pending, running, pings while idle, a transaction, and SIGTERM as
// the stop control (stop signal 2), reported as stop pending and then stopped.
TEST(ServiceRun, ReportsItsStatesAndFeedsTheWatchdog) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  TempDir sockets;
  NotifySocket notify(sockets.file("notify"));
  ASSERT_TRUE(notify.bound());
  DriverRun run;
  run.makeDestination("D1");
  run.configure({}, {{"D1", "endPoint=" + insurer->url() + "\n"}});
  run.start(serviceEnvironment(sockets.file("notify")));

  ASSERT_TRUE(notify.waitFor(kReady)) << notify.all() << run.brief();
  const int ready = notify.indexOf(kReady);
  EXPECT_EQ(0, notify.indexOf(kStarting)) << notify.all();
  // Idle: the loop's heartbeat keeps the pings coming over several intervals.
  EXPECT_TRUE(notify.waitFor(kPing, 5, ready)) << notify.all();
  run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  EXPECT_EQ(0u, run.read("D1", "output.001").find("100427,0,001,"));
  const int afterTransaction = static_cast<int>(notify.reports().size());
  EXPECT_TRUE(notify.waitFor(kPing, 2, afterTransaction)) << notify.all();

  const ProcessResult result = run.stop(SIGTERM);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  const int stopping = notify.indexOf(kStopping);
  ASSERT_GT(stopping, ready) << notify.all();
  EXPECT_GT(notify.indexOf(kStopped), stopping) << notify.all();
  EXPECT_EQ(-1, notify.indexOf(kReady, ready + 1)) << notify.all();
  EXPECT_EQ(1, run.count("Signal 2 received.")) << run.brief();
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
}

// A transaction that takes longer than the watchdog interval: the pings go on while the SOAP call
// waits within its time-outs, and a stop control during it lets it finish before the process ends.
TEST(ServiceRun, SlowTransactionKeepsTheWatchdogFedAndFinishesOnStop) {
  e2e::Answer slow = e2e::okAnswer();
  slow.extra = "\"delay\": 8";
  auto peer = Peer::canned({slow});
  ASSERT_TRUE(peer->started());
  TempDir sockets;
  NotifySocket notify(sockets.file("notify"));
  ASSERT_TRUE(notify.bound());
  DriverRun run;
  run.makeDestination("D1");
  run.configure({{"ReadWriteTimeout", "30"}}, {{"D1", "endPoint=" + peer->url() + "\n"}});
  notify.watch(run.path("D1", "output.001"));
  run.start(serviceEnvironment(sockets.file("notify")));
  ASSERT_TRUE(notify.waitFor(kReady)) << notify.all() << run.brief();

  run.put("D1", "input.001", e2e::claimOfToday());
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
  const int sent = static_cast<int>(notify.reports().size());
  // Four pings are two watchdog intervals without a heartbeat of the loop, which is inside the call.
  ASSERT_TRUE(notify.waitFor(kPing, 4, sent)) << notify.all();
  int duringCall = 0;
  const auto reports = notify.reports();
  for (std::size_t i = sent; i < reports.size(); ++i) duringCall += reports[i].text == kPing && !reports[i].watchedExisted;
  EXPECT_GE(duringCall, 4) << notify.all();

  // The stop control comes while the peer still holds its answer.
  ASSERT_FALSE(run.exists("D1", "output.001")) << "the peer answered before the stop control";
  const ProcessResult result = run.stop(SIGTERM);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  const int stopping = notify.indexOf(kStopping);
  ASSERT_GE(stopping, 0) << notify.all();
  EXPECT_FALSE(notify.reports()[stopping].watchedExisted) << "stop pending is reported at once";
  const int stopped = notify.indexOf(kStopped, stopping);
  ASSERT_GT(stopped, stopping) << notify.all();
  EXPECT_TRUE(notify.reports()[stopped].watchedExisted) << "stopped only after the response record";
  EXPECT_EQ(0u, run.read("D1", "output.001").find("100427,0,001,RESP")) << run.read("D1", "output.001");
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
  EXPECT_EQ(1, run.count("Signal 2 received.")) << run.brief();
}

// A configuration that cannot be read at service start: the error goes to the journal (standard
// error), the service never reports running, and the process ends with the error at once.
TEST(ServiceRun, UnreadableConfigurationEndsTheStart) {
  TempDir sockets;
  NotifySocket notify(sockets.file("notify"));
  ASSERT_TRUE(notify.bound());
  TempDir dir;
  testsupport::ChildProcess child(
      "/bin/sh", {"-c", serviceEnvironment(sockets.file("notify")) + "; exec \"$0\" -c missing.ini", kProgram}, dir.path());
  const ProcessResult result = child.wait();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(2, result.exitStatus);
  EXPECT_EQ("Error opening missing.ini\nError 2 during configuration\n", result.err);
  EXPECT_EQ(-1, notify.indexOf(kReady)) << notify.all();
}

}  // namespace
