// The tavrin program end to end on loopback: requests dropped into destination directories, the
// claim, the exchange with the insurer simulator or the canned peer, the published response files,
// their records and the log.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::Answer;
using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;
using e2e::sample;

const std::string kClaim = sample(e2e::kClaimV4);

std::string endPoint(const Peer& peer, const std::string& path = "/NVB1/PEXAService") {
  return "endPoint=" + peer.url(path) + "\n";
}

// The Value the driver sent in a recorded request.
std::string sentValue(const std::string& request) { return e2e::elementText(e2e::httpBody(request), "korvid:Value"); }
std::string sentFormat(const std::string& request) {
  return e2e::elementText(e2e::httpBody(request), "korvid:Format");
}

// --- One request, the whole road ---------------------------------------------------------------

TEST(DriverHandOff, OneRequestAnsweredByTheInsurerSimulator) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  // Leftovers of an earlier transaction with the same extension are replaced.
  run.put("D1", "output.001", "old response");
  run.put("D1", "_nput.001", "old request");
  run.configure({}, {{"D1", endPoint(*insurer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  const auto result = run.stop();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("", result.err);

  EXPECT_EQ((std::vector<std::string>{"_nput.001", "output.001"}), run.names("D1"));
  EXPECT_EQ(kClaim, run.read("D1", "_nput.001"));
  const std::string record = run.read("D1", "output.001");
  ASSERT_EQ(0u, record.find("100427,0,001,")) << record;
  const std::string answer = record.substr(13);
  // A version 4 answer to this office's transaction 100427, as the simulator built it.
  EXPECT_EQ(kClaim.substr(0, 18) + "04", answer.substr(0, 20)) << answer;
  const std::string simulatorLine = insurer->output();
  EXPECT_TRUE(contains(simulatorLine, "Format=CDANET4 version 4 request 01 -> response ")) << simulatorLine;
  EXPECT_TRUE(contains(simulatorLine, ", " + std::to_string(answer.size()) + " bytes\n")) << simulatorLine;

  const std::string input = run.path("D1", "input.001");
  const std::string output = run.path("D1", "output.001");
  EXPECT_EQ(1, run.count("Found 1 input.")) << run.brief();
  EXPECT_EQ(1, run.count("Read 636 bytes from input file " + input + "."));
  EXPECT_EQ(1, run.count("Office sequence number: 100427."));
  EXPECT_EQ(1, run.count("Making SOAP call."));
  EXPECT_EQ(0, run.count("Retrying SOAP call"));
  EXPECT_EQ(1, run.count("Wrote " + std::to_string(record.size()) + " bytes to output file " + output + "."));
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
  EXPECT_EQ(1, run.count("Signal 1 received."));
  // The claim is taken before the record is written, and published after it.
  EXPECT_LT(run.indexOf("CTavrin::openFiles()."), run.indexOf("Making SOAP call."));
  EXPECT_LT(run.indexOf("Wrote "), run.indexOf("CTavrin::closeFiles()."));
}

// Three requests; the service fails the second. The first two are answered, the cycle ends there and
// the third is taken in the next cycle.
TEST(DriverHandOff, CycleEndsAtTheFirstFailure) {
  auto peer = Peer::canned({e2e::okAnswer("FIRST"), Answer{403, "no", ""}, e2e::okAnswer("THIRD")});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  for (const char* name : {"input.001", "input.002", "input.003"}) run.put("D1", name, kClaim);
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();

  // The order in which the requests were read is the order of the directory listing.
  std::vector<std::string> order;
  for (const std::string& line : run.lines()) {
    const std::string prefix = "Read 636 bytes from input file " + run.path("D1", "input.");
    if (line.compare(0, prefix.size(), prefix) == 0) order.push_back(line.substr(prefix.size(), 3));
  }
  ASSERT_EQ(3u, order.size()) << run.brief();
  EXPECT_EQ("100427,0," + order[0] + ",FIRST", run.read("D1", "output." + order[0]));
  EXPECT_EQ("100427,1001," + order[1] + ",", run.read("D1", "output." + order[1]));
  EXPECT_EQ("100427,0," + order[2] + ",THIRD", run.read("D1", "output." + order[2]));
  EXPECT_EQ(3, peer->requestCount());

  const int found3 = run.indexOf("Found 3 inputs.");
  const int failedCycle = run.indexOf("Processed 2 transactions: 1 succeeded, 1 failed.");
  const int third = run.indexOf("Read 636 bytes from input file " + run.path("D1", "input." + order[2]));
  const int found1 = run.indexOf("Found 1 input.");
  const int lastCycle = run.indexOf("Processed 1 transaction: 1 succeeded, 0 failed.");
  EXPECT_LE(0, found3) << run.brief();
  EXPECT_LT(found3, failedCycle) << run.brief();
  EXPECT_LT(failedCycle, found1) << run.brief();
  EXPECT_LT(found1, third) << run.brief();
  EXPECT_LT(third, lastCycle) << run.brief();
  EXPECT_EQ(1, run.count("Error (7403): HTTP: 403 Forbidden."));
}

// --- What a request file holds ----------------------------------------------------------------

// Each row is a destination of its own with its own URL path at one canned peer, so one run serves
// the whole table.
TEST(DriverSubmission, RequestFileContents) {
  const std::string cut = kClaim.substr(0, 100);
  std::string zeroA02 = kClaim;
  zeroA02.replace(12, 6, "000000");
  std::string binary;
  for (int i = 0; i < 12; ++i) binary += static_cast<char>(0xF0 + i);
  binary += "000042";
  for (int i = 1; i < 200; ++i) binary += static_cast<char>(i % 2 ? 0x80 + i % 0x7F : i % 0x20 + 1);
  const struct {
    const char* name;
    const char* settings;  // more lines of the destination section
    std::string content;
    std::string record;    // the whole response record
    size_t readBytes;      // the "Read %lu bytes" count
    bool sent;
    std::string value;     // what was sent, when sent
    std::string format;
  } rows[] = {
      {"Empty", "", "", "0,1034,001,", 0, false, "", ""},
      // The office sequence field of this binary text holds digits; the rest is not a message.
      {"Binary", "", binary, "42,0,001,RESP", binary.size(), true, "", "CDANET"},
      // Parse errors are ignored at the default DetectParseErrors 0: the request goes out.
      {"CutShort", "", cut, "100427,0,001,RESP", 100, true, "", "CDANET4"},
      // Not a message: the office sequence field holds no number, so none is reported.
      {"NotCdanet", "", "Hello, this is, no claim at all", "0,0,001,RESP", 31, true, "", "CDANET"},
      {"ZeroByteCdanet", "", cut + std::string(1, '\0') + kClaim.substr(101), "100427,0,001,RESP", 100, true, "",
       "CDANET4"},
      {"ControlsAtEnd", "", kClaim + "\r\n\a\r\n", "100427,0,001,RESP", 641, true, kClaim, "CDANET4"},
      {"OfficeSequenceZero", "", zeroA02, "0,0,001,RESP", 636, true, zeroA02, "CDANET4"},
      {"LowerCaseType", "PayloadType=cdanet\n", kClaim, "100427,0,001,RESP", 636, true, kClaim, "CDANET4"},
      // Another payload type: no parse, office sequence 0, the text as read without its line ends.
      {"OtherType", "PayloadType=xyz\n", kClaim + "\r\n", "0,0,001,RESP", 638, true, kClaim, "XYZ"},
      {"OtherTypeText", "PayloadType=Plain-Text\n", "  <a & b>\r\nline two\a\r\n\a",
       "0,0,001,RESP", 23, true, "  <a & b>\r\nline two", "PLAIN-TEXT"},
      {"OtherTypeZeroByte", "PayloadType=xyz\n", std::string("ABC\0DEF\r\n", 9), "0,0,001,RESP", 3, true, "ABC",
       "XYZ"},
  };
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  std::vector<std::pair<std::string, std::string>> destinations;
  for (const auto& row : rows) {
    run.makeDestination(row.name);
    run.put(row.name, "input.001", row.content);
    destinations.emplace_back(row.name, endPoint(*peer, std::string("/") + row.name) + row.settings);
  }
  run.configure({}, destinations);
  run.start();
  for (const auto& row : rows) EXPECT_TRUE(run.waitForFile(row.name, "output.001")) << row.name << run.brief();
  run.stop();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.record, run.read(row.name, "output.001"));
    EXPECT_EQ(1, run.count("Read " + std::to_string(row.readBytes) + " bytes from input file " +
                           run.path(row.name, "input.001") + "."));
    const auto requests = peer->requestsTo(std::string("/") + row.name);
    if (!row.sent) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(row.format, sentFormat(requests[0]));
    if (!row.value.empty()) {
      EXPECT_EQ(row.value, sentValue(requests[0]));
    }
  }
  // A text cut short is sent as its fields give it back; a zero byte cuts the text the same way.
  const auto cutShort = peer->requestsTo("/CutShort");
  const auto zeroByte = peer->requestsTo("/ZeroByteCdanet");
  if (cutShort.size() == 1 && zeroByte.size() == 1) {
    EXPECT_EQ(0u, sentValue(cutShort[0]).find(kClaim.substr(0, 90)));
    EXPECT_EQ(sentValue(cutShort[0]), sentValue(zeroByte[0]));
  }
  EXPECT_EQ(1, run.count("Invalid payload.")) << "the empty request";
  EXPECT_EQ(2, run.count("Creating xyz request and response payloads."));
  EXPECT_EQ(0, run.count("Input request errors:"));
}

// With DetectParseErrors on, a request with recorded errors is answered 1034 without being sent;
// a sound request (a claim for a service of today) still goes out.
TEST(DriverSubmission, DetectParseErrorsRejectsFaultyRequests) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("Bad");
  run.makeDestination("Good");
  run.put("Bad", "input.001", kClaim.substr(0, 100));
  run.put("Good", "input.001", e2e::claimOfToday());
  run.configure({{"DetectParseErrors", "1"}}, {{"Bad", endPoint(*peer, "/Bad")}, {"Good", endPoint(*peer, "/Good")}});
  run.start();
  ASSERT_TRUE(run.waitForFile("Bad", "output.001")) << run.brief();
  ASSERT_TRUE(run.waitForFile("Good", "output.001")) << run.brief();
  run.stop();

  EXPECT_EQ("100427,1034,001,", run.read("Bad", "output.001"));
  EXPECT_EQ("100427,0,001,RESP", run.read("Good", "output.001"));
  EXPECT_TRUE(peer->requestsTo("/Bad").empty());
  EXPECT_EQ(1u, peer->requestsTo("/Good").size());
  const int heading = run.indexOf("Input request errors:");
  ASSERT_LE(0, heading) << run.brief();
  const std::vector<std::string> lines = run.lines();
  ASSERT_LT(static_cast<size_t>(heading + 1), lines.size());
  // The message length field no longer matches the text that was cut.
  EXPECT_EQ(0u, lines[heading + 1].find("  Error: 44, Field Id: A07, ")) << run.brief();
  const int closing = run.indexOf("Error (6012): Payload parse error.", heading);
  EXPECT_LT(heading + 1, closing) << run.brief();
  for (int i = heading + 1; i < closing; ++i) EXPECT_EQ(0u, lines[i].find("  Error: ")) << lines[i];
  EXPECT_EQ(1, run.count("Making SOAP call.")) << run.brief();
}

// The destination's Prefix template becomes the transaction prefix field A01 of what is sent.
TEST(DriverSubmission, PrefixTemplates) {
  const std::string v2 = sample(e2e::kClaimV2);
  const struct {
    const char* name;
    const char* settings;
    std::string request;
    std::string prefix;     // A01 as sent, 12 characters wide
    const char* logged;     // the "Set CDAnet prefix field to" text, null when none is logged
    const char* format;
  } rows[] = {
      {"Expanded", "Prefix=AB%VCD\n", kClaim, "AB4CD       ", "AB4CD", "CDANET4"},
      {"Literal", "Prefix=AB%%V\n", kClaim, "AB%V        ", "AB%V", "CDANET4"},
      {"Twice", "Prefix=%V%V\n", kClaim, "44          ", "44", "CDANET4"},
      {"LiteralThenExpanded", "Prefix=X%%V%V\n", kClaim, "X%V4        ", "X%V4", "CDANET4"},
      {"PresentButEmpty", "Prefix=\n", kClaim, "            ", "", "CDANET4"},
      {"Absent", "", kClaim, kClaim.substr(0, 12), nullptr, "CDANET4"},
      {"Inherited", "InheritSection=Shared\n", kClaim, "SH4         ", "SH4", "CDANET4"},
      {"VersionTwo", "Prefix=AB%VCD\n", v2, "AB2CD       ", "AB2CD", "CDANET2"},
  };
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  std::vector<std::pair<std::string, std::string>> destinations;
  for (const auto& row : rows) {
    run.makeDestination(row.name);
    run.put(row.name, "input.001", row.request);
    destinations.emplace_back(row.name, endPoint(*peer, std::string("/") + row.name) + row.settings);
  }
  run.configure({}, destinations, "[Shared]\nPrefix=SH%V\n");
  run.start();
  for (const auto& row : rows) EXPECT_TRUE(run.waitForFile(row.name, "output.001")) << row.name << run.brief();
  run.stop();

  int logged = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto requests = peer->requestsTo(std::string("/") + row.name);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(row.format, sentFormat(requests[0]));
    // Only the prefix changes: the rest of the message is sent as it was read.
    EXPECT_EQ(row.prefix + row.request.substr(12), sentValue(requests[0]));
    if (row.logged != nullptr) {
      ++logged;
      EXPECT_EQ(1, run.count(std::string("Set CDAnet prefix field to ") + row.logged + "."))
          << run.brief();
    }
  }
  EXPECT_EQ(logged, run.count("Set CDAnet prefix field to"));
}

// --- Names in the destination directories -----------------------------------------------------

// Names that are not requests are left alone; links, other kinds of files named like requests and
// names with a second "." (whose extension names another request) are reported once and never
// opened; other requests are not held up by them.
TEST(DriverHandOff, NamesAndRequestsThatCannotBeOpened) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input", kClaim);       // no extension: not a request
  run.put("D1", "input.a.b", kClaim);   // extension b, but it is not input.b
  run.put("D1", "inputs.002", kClaim);  // another base name
  ASSERT_EQ(0, symlink("nowhere", run.path("D1", "input.L").c_str()));  // a link is never followed
  run.makeDestination("D1/input.X");    // a directory is no request
  ASSERT_EQ(0, mkfifo(run.path("D1", "input.F").c_str(), 0600));  // nor is a named pipe
  run.put("D1", "input.x,y", kClaim);   // a comma would split the record
  run.put("D1", "input.001", kClaim);
  // A destination without a directory yields nothing and is not created.
  run.configure({}, {{"Gone", endPoint(*peer, "/Gone")}, {"D1", endPoint(*peer, "/D1")}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  sleep(3);  // more cycles meet the same names
  run.stop();

  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
  EXPECT_EQ(1, peer->requestCount());
  EXPECT_EQ((std::vector<std::string>{"_nput.001", "input", "input.F", "input.L", "input.X", "input.a.b",
                                      "input.x,y", "inputs.002", "output.001"}),
            run.names("D1"));
  EXPECT_FALSE(run.exists("", "Gone"));
  EXPECT_EQ(0, run.count("Couldn't open input file")) << run.brief();
  EXPECT_EQ(1, run.count("Request file " + run.path("D1", "input.a.b") +
                         " is ignored: its name holds more than one \".\" after the base name."))
      << run.brief();
  EXPECT_EQ(1, run.count("Request file " + run.path("D1", "input.L") + " is a symbolic link; it is never read."));
  for (const char* extension : {"X", "F"}) {
    EXPECT_EQ(1, run.count("Request file " + run.path("D1", std::string("input.") + extension) +
                           " is not a regular file; it is ignored."))
        << extension << run.brief();
  }
  EXPECT_EQ(1, run.count("Request file " + run.path("D1", "input.x,y") + " is ignored: its extension holds a comma"));
  EXPECT_EQ(0, run.count("Temporary output file")) << "a failed open leaves no claim behind";
  EXPECT_EQ(1, run.count("Found 1 input.")) << run.brief();
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
  EXPECT_EQ(0, run.count("Processed 0")) << run.brief();
  EXPECT_FALSE(contains(run.log(), "/Gone/"));
  EXPECT_EQ(kClaim, run.read("D1", "input"));
  EXPECT_EQ(kClaim, run.read("D1", "input.a.b"));
}

// A temporary response file that nobody holds is a claim left by a run that ended. Content that
// is no record means the request may have gone out: it is answered with the unknown-outcome result
// and not sent again; the other requests go on.
TEST(DriverHandOff, LeftoverTemporaryFileIsAnsweredNotResent) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  run.put("D1", "_utput.001", "half a record");
  run.put("D1", "input.002", kClaim);
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  ASSERT_TRUE(run.waitForFile("D1", "output.002")) << run.brief();
  run.stop();

  EXPECT_EQ(kClaim, run.read("D1", "_nput.001"));
  EXPECT_EQ("0,1042,001,", run.read("D1", "output.001"));
  EXPECT_EQ("100427,0,002,RESP", run.read("D1", "output.002"));
  EXPECT_EQ(1, peer->requestCount());
  EXPECT_EQ(1, run.count("The outcome of request " + run.path("D1", "input.001") + " is unknown")) << run.brief();
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
  EXPECT_EQ(0, run.count("Processed 0")) << run.brief();
}

// Other base names give other temporary, processed and response names.
TEST(DriverHandOff, OtherBaseNames) {
  Answer slow = e2e::okAnswer();
  slow.extra = "\"delay\": 1";
  auto peer = Peer::canned({slow});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "req.001", kClaim);
  run.put("D1", "input.002", kClaim);
  run.configure({{"InputFilename", "req"}, {"OutputFilename", "out"}}, {{"D1", endPoint(*peer)}});
  run.start();
  // While the service takes its time, the request is claimed under the temporary name.
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
  EXPECT_TRUE(run.exists("D1", "_ut.001"));
  EXPECT_FALSE(run.exists("D1", "out.001"));
  ASSERT_TRUE(run.waitForFile("D1", "out.001")) << run.brief();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();
  EXPECT_EQ((std::vector<std::string>{"_eq.001", "input.002", "out.001"}), run.names("D1"));
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "out.001"));
  EXPECT_EQ(1, run.count("Found 1 input."));
}

// Base names that would make two files of a transaction share a name (a leading "_", equal names,
// names equal from their second character, names that differ in letter case only, a response that
// looks like a request) are refused before anything is touched.
TEST(DriverHandOff, CollidingBaseNamesAreRefused) {
  const struct {
    const char* input;
    const char* output;
    const char* message;
  } rows[] = {
      {"_in", "output", "InputFilename \"_in\" must not begin with \"_\"\n"},
      {"input", "_out", "OutputFilename \"_out\" must not begin with \"_\"\n"},
      {"i", "o", "give the processed request and the temporary response the same name \"_.E\"\n"},
      {"req", "Req", "give the request and the response the same name \"req.E\"\n"},
      {"input", "xnput", "give the processed request and the temporary response the same name \"_nput.E\"\n"},
      {"input", "input.x", "make the response \"input.x.E\" look like a request\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.input) + " " + row.output);
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "_in.001", kClaim);
    run.put("D1", "input.001", kClaim);
    run.configure({{"InputFilename", row.input}, {"OutputFilename", row.output}},
                  {{"D1", "endPoint=http://127.0.0.1:9/x\n"}});
    run.start();
    const auto result = run.finish();
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(22, result.exitStatus);
    EXPECT_TRUE(contains(result.err, row.message)) << result.err;
    EXPECT_TRUE(contains(result.err, "Error 22 during configuration\n")) << result.err;
    EXPECT_EQ((std::vector<std::string>{"_in.001", "input.001"}), run.names("D1"));
    EXPECT_EQ("", run.log()) << "the driver never ran";
  }
}

// A stop while the service is answering lets the transaction finish, renames included; no further
// request is opened. Ctrl+C gives stop signal 1, a termination request 6.
TEST(DriverHandOff, StopDuringATransactionLetsItFinish) {
  const struct {
    int signalNumber;
    int stopSignal;
  } rows[] = {{SIGINT, 1}, {SIGTERM, 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signalNumber);
    Answer slow = e2e::okAnswer();
    slow.extra = "\"delay\": 2";
    auto peer = Peer::canned({slow});
    ASSERT_TRUE(peer->started());
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "input.001", kClaim);
    run.put("D1", "input.002", kClaim);
    run.configure({}, {{"D1", endPoint(*peer)}});
    run.start();
    ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
    const auto result = run.stop(row.signalNumber);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitStatus);

    const std::vector<std::string> names = run.names("D1");
    ASSERT_EQ(3u, names.size()) << ::testing::PrintToString(names);
    // One transaction published (whichever was listed first), the other request untouched.
    const std::string done = names[0] == "_nput.001" ? "001" : "002";
    const std::string other = done == "001" ? "002" : "001";
    EXPECT_EQ((std::vector<std::string>{"_nput." + done, "input." + other, "output." + done}), names);
    EXPECT_EQ("100427,0," + done + ",RESP", run.read("D1", "output." + done));
    EXPECT_EQ(1, peer->requestCount());
    EXPECT_EQ(1, run.count("CTavrin::openFiles()."));
    const std::string signalLine = "Signal " + std::to_string(row.stopSignal) + " received.";
    EXPECT_EQ(1, run.count(signalLine)) << run.brief();
    EXPECT_EQ(1, run.count("Signal ")) << run.brief();
    EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.brief();
    EXPECT_LT(run.indexOf("CTavrin::closeFiles()."), run.indexOf(signalLine)) << run.brief();
  }
}

// Several driver processes may poll the same directories: the exclusive claim makes every request
// go out once and be answered once.
TEST(DriverHandOff, TwoInstancesShareTheDirectories) {
  Answer answer = e2e::okAnswer();
  answer.extra = "\"delay\": 0.2";
  auto peer = Peer::canned({answer});
  ASSERT_TRUE(peer->started());
  DriverRun first;
  const std::vector<std::string> extensions = {"001", "002", "003", "004", "005", "006"};
  first.makeDestination("D1");
  for (const std::string& extension : extensions) first.put("D1", "input." + extension, kClaim);
  // The second instance works on the first one's root directory, with a log of its own.
  DriverRun second;
  first.configure({}, {{"D1", endPoint(*peer)}});
  second.configure({{"RootDir", first.root()}, {"LogDir", second.root()}}, {{"D1", endPoint(*peer)}});
  first.start();
  second.start();
  for (const std::string& extension : extensions) {
    EXPECT_TRUE(first.waitForFile("D1", "output." + extension)) << extension << first.brief() << second.brief();
  }
  first.stop();
  second.stop();

  EXPECT_EQ(static_cast<int>(extensions.size()), peer->requestCount());
  std::vector<std::string> expected;
  for (const std::string& extension : extensions) {
    EXPECT_EQ("100427,0," + extension + ",RESP", first.read("D1", "output." + extension));
    expected.push_back("_nput." + extension);
    expected.push_back("output." + extension);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, first.names("D1"));
  int processed = 0;
  for (const DriverRun* run : {&first, &second}) {
    for (const std::string& line : run->lines()) {
      if (line.compare(0, 10, "Processed ") == 0) processed += std::atoi(line.c_str() + 10);
    }
  }
  EXPECT_EQ(static_cast<int>(extensions.size()), processed) << first.brief() << second.brief();
  EXPECT_LE(1, second.count("Found ")) << "both instances saw the requests";
}

// A dump that cannot be written is reported and changes nothing else. At log level 4 the exchange
// is logged without hex dumps.
TEST(DriverHandOff, DumpThatCannotBeWritten) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.makeDestination("D1/send_dump.001");  // a directory where the dump would go
  run.put("D1", "input.001", kClaim);
  run.configure({{"LogLevel", "4"}, {"DumpMsgBuffers", "1"}}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.log();
  run.stop();
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
  EXPECT_EQ(1, run.count("Failed dumping output message to " + run.path("D1", "send_dump.001") + ".")) << run.log();
  EXPECT_TRUE(e2e::contains(run.read("D1", "recv_dump.001"), "<k:Value>RESP</k:Value>"));
  EXPECT_EQ(1, run.count("Read 636 bytes from input file ")) << run.log();
  EXPECT_EQ(1, run.count("Sending ")) << run.log();
  EXPECT_TRUE(run.hexDumps().empty()) << run.log();
  EXPECT_EQ(1, run.count("Processed 1 transaction: 1 succeeded, 0 failed.")) << run.log();
}

// A request far larger than any message is refused unread.
TEST(DriverHandOff, OversizedRequestIsRefusedUnread) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  ASSERT_EQ(0, truncate(run.path("D1", "input.001").c_str(), 16L * 1024 * 1024 + 1));
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  run.stop();
  EXPECT_EQ("0,1034,001,", run.read("D1", "output.001"));
  EXPECT_EQ(0, peer->requestCount());
  EXPECT_EQ(1, run.count("Input file " + run.path("D1", "input.001") +
                         " holds 16777217 bytes, more than the 16777216 a request may hold."))
      << run.brief();
  EXPECT_TRUE(run.exists("D1", "_nput.001"));
}

}  // namespace
