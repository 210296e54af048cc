// The driver's calls always end: a peer that drips its answer a byte at a time is cut at the
// deadline the receive time-out sets, the claim is answered as a time-out, and a stop signal that
// comes meanwhile ends the process once that transaction is recorded.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::Answer;
using e2e::DriverRun;
using e2e::Peer;

const std::string kClaim = e2e::sample(e2e::kClaimV4);

TEST(DriverTransport, ADrippingPeerEndsAsATimeOutAndAStopWaitsForNoMore) {
  Answer drip = e2e::okAnswer();
  drip.extra = "\"drip\": 0.5";  // a whole answer would take minutes
  auto peer = Peer::canned({drip});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  run.configure({{"MaxRetries", "0"}},
                {{"D1", "endPoint=" + peer->url() + "\nReadWriteTimeout=3\nConnectTimeout=3\n"}});
  run.start();
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() >= 1; }, 30000)) << run.brief();
  // The stop comes while the answer trickles in: the transaction still ends and is recorded.
  const testsupport::ProcessResult result = run.stop(SIGTERM);
  EXPECT_TRUE(result.exited) << run.brief();
  EXPECT_EQ("100427,1042,001,", run.read("D1", "output.001")) << run.brief();
  EXPECT_EQ(1, peer->requestCount());
}

}  // namespace
