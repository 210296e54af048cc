// Shared pieces of the driver's end-to-end tests: loopback peers started as child processes (the
// canned-response peer and the insurer simulator), a driver run in a fresh root directory with its
// destination directories and configuration, and readers for what a run leaves behind (published
// files, log lines, hex dumps, requests the peer received).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/canned_peer_client.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace e2e {

// Bytes of a real CDAnet message of tests/cdanet/samples.
std::string sample(const std::string& name);
// The version 4 claim used throughout: A01 "HD*" padded to 12, office sequence 100427, 636 bytes.
extern const char kClaimV4[];
extern const char kClaimV2[];
// The version 4 claim with its date of service (F09) set to today, so that it has no recorded error.
std::string claimOfToday();

// The provider and office (B01, B02) of the sample claims, which the test certificates name.
extern const char kClaimProvider[];
extern const char kClaimOffice[];
// Makes the test certificate hierarchy (tests/fixtures/make-pki.sh) in directory `out`, its client
// certificates naming the claims' provider and office and their lists at crlBase; false, with the
// script's errors on standard error, when it failed.
bool makePki(const std::string& out, const std::string& crlBase);

// --- The canned peer's script ----------------------------------------------------------------

// One answer of the canned peer and its script (see support/canned_peer_client.h).
using testsupport::Answer;
using testsupport::jsonString;
using testsupport::scriptOf;
// A SOAP 1.1 envelope whose body holds korvid:response with Format and, unless value is null, Value.
std::string soapResponse(const char* value, const std::string& format = "CDANET4");
// A SOAP 1.1 fault with the given faultcode (e.g. "S:Server"), faultstring and optional detail.
std::string soapFault(const std::string& code, const std::string& text, const std::string& detail = "");
// An answer carrying a successful transaction.
Answer okAnswer(const char* value = "RESP");

// --- Peers -----------------------------------------------------------------------------------

// A loopback server run as a child process: the canned-response peer or the insurer simulator.
class Peer {
 public:
  // The canned-response peer with a script of answers; it records every request it receives.
  static std::unique_ptr<Peer> canned(const std::vector<Answer>& answers);
  // The insurer simulator.
  static std::unique_ptr<Peer> insurer();
  ~Peer();

  bool started() const { return port() > 0; }
  int port() const;
  // URL on loopback with the given path.
  std::string url(const std::string& path = "/NVB1/PEXAService") const;
  // Canned peer: the requests received so far, in order, exactly as recorded.
  int requestCount() const;
  std::string request(int n) const;  // n from 1
  // Canned peer: the requests received on a URL path, in order.
  std::vector<std::string> requestsTo(const std::string& path) const;
  // What the peer printed on its standard output.
  std::string output() const;

 private:
  Peer() = default;

  testsupport::TempDir dir_;  // the simulator's standard error
  std::unique_ptr<testsupport::CannedPeer> canned_;
  std::unique_ptr<testsupport::SpawnedServer> server_;  // the simulator
};

// A local port on which nothing listens: bound without listening for the holder's life, so a
// connection to it is refused and no other process takes it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// --- What goes over the wire -----------------------------------------------------------------

// Body of an HTTP message (after the empty line).
std::string httpBody(const std::string& message);
// Text content of the first element with this qualified name, XML character references decoded;
// "<absent>" when there is no such element.
std::string elementText(const std::string& xml, const std::string& name);

// --- A driver run ----------------------------------------------------------------------------

class DriverRun {
 public:
  DriverRun();
  ~DriverRun();

  const std::string& root() const { return root_.path(); }
  // Creates the destination directory and returns its path.
  std::string makeDestination(const std::string& destination);
  std::string path(const std::string& destination, const std::string& name) const;
  void put(const std::string& destination, const std::string& name, const std::string& bytes);
  bool exists(const std::string& destination, const std::string& name) const;
  std::string read(const std::string& destination, const std::string& name) const;
  // Names in a destination directory, sorted.
  std::vector<std::string> names(const std::string& destination) const;

  // Section Main: LogLevel 6, RootDir the root directory, SleepSeconds 1, then `main` (which may
  // override those). Each destination section gets its lines verbatim; extraSections follows as is.
  void configure(const std::map<std::string, std::string>& main,
                 const std::vector<std::pair<std::string, std::string>>& destinations,
                 const std::string& extraSections = std::string());
  // Starts "tavrin -c tavrin.ini" in the root directory; `shellPrefix`, when given, is shell text run
  // before the program is exec'd (e.g. resource limits).
  void start(const std::string& shellPrefix = std::string());
  // Waits until the log holds at least `count` lines whose text (after the timestamp) begins with
  // `line`. False when the limit passes or the driver ended.
  bool waitForLine(const std::string& line, int count = 1, int limitMs = 30000) const;
  bool waitForFile(const std::string& destination, const std::string& name, int limitMs = 30000) const;
  // Stops with SIGINT and waits for the end.
  testsupport::ProcessResult stop(int signalNumber = 2);
  // Runs to the end without a signal (for runs that refuse to start).
  testsupport::ProcessResult finish();

  std::string log() const;
  // Texts of the log lines (timestamp, "> " cut off), without banners and hex dump lines.
  std::vector<std::string> lines() const;
  // Number of log lines whose text begins with `line`.
  int count(const std::string& line) const;
  // Index in lines() of the first line beginning with `line` at or after `from`; -1 when none.
  int indexOf(const std::string& line, int from = 0) const;
  // The bytes of every hex dump in the log, one string per dump.
  std::vector<std::string> hexDumps() const;
  // Lines for a failure message: the log without hex dumps.
  std::string brief() const;

 private:
  testsupport::TempDir root_;
  std::unique_ptr<testsupport::ChildProcess> child_;
};

bool contains(const std::string& text, const std::string& part);

}  // namespace e2e
