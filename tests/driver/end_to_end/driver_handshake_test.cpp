// The driver's calls end within their time-outs in every phase, the TLS handshake included: a server
// that drips its handshake a byte at a time, or never answers it, costs a claim no more than
// ConnectTimeout plus ReadWriteTimeout, and a stop signal ends a handshake in progress at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::DriverRun;
using testsupport::SpawnedServer;

const std::string kClaim = e2e::sample(e2e::kClaimV4);

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A client certificate and its key in the run's root (made with openssl, readable by its owner only);
// the destination's CertificateFile. Empty when it could not be made.
std::string makeClientCertificate(const DriverRun& run) {
  const std::string pem = run.root() + "/client.pem";
  const std::string command = "cd '" + run.root() +
                              "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                              "-keyout key.pem -out cert.pem -subj /CN=office -days 2 >/dev/null 2>&1 && "
                              "umask 077 && cat cert.pem key.pem > client.pem && rm key.pem cert.pem";
  return std::system(command.c_str()) == 0 ? pem : std::string();
}

std::string destination(const DriverRun& run, const SpawnedServer& peer, int connectTimeout, int readWriteTimeout) {
  const std::string certificate = makeClientCertificate(run);
  EXPECT_FALSE(certificate.empty());
  return "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) + "/NVB1/PEXAService\nsslVerify=0\n" +
         "CertificateFile=" + certificate + "\n" +
         "ConnectTimeout=" + std::to_string(connectTimeout) + "\nReadWriteTimeout=" +
         std::to_string(readWriteTimeout) + "\n";
}

TEST(DriverHandshake, AHandshakeThatNeverEndsCostsTheClaimNoMoreThanItsTimeOuts) {
  for (const char* mode : {"drip", "silent"}) {
    SCOPED_TRACE(mode);
    SpawnedServer peer({"python3", SLOW_TLS_PEER_SCRIPT, "--mode", mode, "--interval", "0.05"});
    ASSERT_TRUE(peer.started()) << peer.firstLine();
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "input.001", kClaim);
    run.configure({{"MaxRetries", "0"}}, {{"D1", destination(run, peer, 3, 2)}});
    const auto start = std::chrono::steady_clock::now();
    run.start();
    // The bound is 3 + 2 = 5 s, and the driver starts and takes the claim within a few seconds.
    ASSERT_TRUE(run.waitForFile("D1", "output.001", (3 + 2 + 5 + 5) * 1000)) << run.brief();
    EXPECT_LT(secondsSince(start), 3 + 2 + 5 + 5);
    run.stop();
    const std::string record = run.read("D1", "output.001");
    EXPECT_EQ(record.rfind("100427,", 0), 0u) << record;
    EXPECT_NE(record.rfind("100427,0,", 0), 0u) << record;
    EXPECT_TRUE(e2e::contains(run.log(), "TLS handshake not completed within 2 seconds")) << run.brief();
  }
}

TEST(DriverHandshake, AStopSignalEndsAHandshakeInProgress) {
  SpawnedServer peer({"python3", SLOW_TLS_PEER_SCRIPT, "--mode", "drip", "--interval", "0.05"});
  ASSERT_TRUE(peer.started()) << peer.firstLine();
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  run.configure({{"MaxRetries", "3"}}, {{"D1", destination(run, peer, 60, 60)}});
  run.start();
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return e2e::contains(peer.output(), "accepted 1"); }, 30000))
      << run.brief();
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProcessResult result = run.stop(SIGTERM);
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_TRUE(result.exited) << run.brief();
  // Answered with the TLS error, not tried again: nothing went out, and the driver is stopping.
  const std::string record = run.read("D1", "output.001");
  EXPECT_EQ(record.rfind("100427,", 0), 0u) << record;
  EXPECT_NE(record.rfind("100427,0,", 0), 0u) << record;
  EXPECT_TRUE(e2e::contains(run.log(), "The TLS handshake was ended by a stop request")) << run.brief();
  EXPECT_EQ(1, run.count("Making SOAP call")) << run.brief();
  EXPECT_EQ(0, run.count("Retrying SOAP call")) << run.brief();
}

}  // namespace
