// What an operator watches: certificate expiry lines in the log and the metrics file.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;
using testsupport::ProcessResult;
using testsupport::TempDir;

// A self-signed certificate valid for `days` from now (-1: it ended a day ago), made with openssl.
bool makeCertificate(const TempDir& dir, const std::string& name, const std::string& subject, int days) {
  const std::string key = dir.file(name + ".key");
  const std::string request = dir.file(name + ".csr");
  // The key and request paths, the subject and the day count reach `sh -c` as the positional
  // parameters $1 to $5, with "sh" as $0, so the script is fixed text and a subject with spaces or
  // slashes stays one word. `openssl req` makes a new 2048-bit RSA key with no passphrase plus a
  // signing request, and `openssl x509 -req -signkey` signs that request with its own key.
  const ProcessResult made =
      testsupport::runProcess("/bin/sh",
                              {"-c",
                               "openssl req -new -newkey rsa:2048 -nodes -keyout \"$1\" -subj \"$2\" -out \"$3\" && "
                               "openssl x509 -req -in \"$3\" -signkey \"$1\" -days \"$4\" -out \"$5\"",
                               "sh", key, subject, request, std::to_string(days), dir.file(name + ".pem")},
                              dir.path());
  // The two commands are joined by &&, so a failing `req` skips `x509`; the result is true only
  // for a normal exit with status 0.
  return made.exited && made.exitStatus == 0;
}

// At start, each certificate in use that expires within 30 days gets a level 2 line, one that has
// expired a level 1 line; a certificate with long to live gets none.
TEST(DriverOperating, CertificateExpiryIsLoggedAtStart) {
  TempDir certificates;
  // Three lifetimes: one already ended, one inside the 30-day warning window (10 days), and one
  // well outside it (365 days). Each row below uses all three.
  ASSERT_TRUE(makeCertificate(certificates, "ended", "/CN=Ended Office", -1));
  ASSERT_TRUE(makeCertificate(certificates, "soon", "/CN=Soon Office", 10));
  ASSERT_TRUE(makeCertificate(certificates, "later", "/CN=Later Insurer", 365));
  // LogLevel 1 shows only the level 1 line of the expired certificate; LogLevel 2 also shows the
  // level 2 line of the one that expires soon.
  const struct {
    const char* logLevel;
    bool ended;  // the line of the expired certificate is written
    bool soon;
  } rows[] = {{"1", true, false}, {"2", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.logLevel);
    DriverRun run;
    run.makeDestination("D1");
    run.makeDestination("D2");
    // Both destinations share `later` as their CA file. No input file is put here, so the port 9
    // end point is never called and only the checks made at start are exercised.
    run.configure({{"LogLevel", row.logLevel}, {"MetricsFile", "m.prom"}},
                  {{"D1", "endPoint=http://127.0.0.1:9/x\nCertificateFile=" + certificates.file("soon.pem") +
                              "\nCACertificateFile=" + certificates.file("later.pem") + "\n"},
                   {"D2", "endPoint=http://127.0.0.1:9/x\nEncryptCertificateFile=" + certificates.file("ended.pem") +
                              "\nCACertificateFile=" + certificates.file("later.pem") + "\n"}});
    run.start();
    const std::string ended = "Certificate /CN=Ended Office (" + certificates.file("ended.pem") + ") expired on ";
    // Waiting for this line shows the start-time checks have run. The wait on the metrics file for
    // "Later" follows because the long-lived certificate writes no log line to wait on.
    ASSERT_TRUE(run.waitForLine(ended)) << run.brief();
    ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return contains(run.read("", "m.prom"), "Later"); }));
    run.stop();
    // The metrics file carries the days left of each, whatever the log level.
    const std::string metrics = run.read("", "m.prom");
    // Whole days rounded down: made N days from a second that may not have ended yet, N - 1 or N.
    for (const auto& [name, subject, days] :
         {std::make_tuple("ended", "Ended Office", -1), std::make_tuple("soon", "Soon Office", 10),
          std::make_tuple("later", "Later Insurer", 365)}) {
      // The sample is its name and labels plus one space. Whole days rounded down give days - 1 or
      // days: `soon` may read 9 or 10, and `ended` may read -2 or -1.
      const std::string sample = std::string("tavrin_certificate_days_left{subject=\"/CN=") + subject + "\",source=\"" +
                                 certificates.file(std::string(name) + ".pem") + "\"} ";
      EXPECT_TRUE(contains(metrics, sample + std::to_string(days - 1) + "\n") ||
                  contains(metrics, sample + std::to_string(days) + "\n"))
          << metrics;
    }
    // The expired line is written exactly once at either log level.
    EXPECT_EQ(1, run.count(ended)) << run.brief();
    EXPECT_EQ(row.soon ? 1 : 0,
              run.count("Certificate /CN=Soon Office (" + certificates.file("soon.pem") + ") expires on "))
        << run.brief();
    // The `soon` line ends ", in 9 days." or ", in 10 days." for the same rounding reason; at
    // LogLevel 1 neither ending appears.
    EXPECT_EQ(row.soon, contains(run.log(), ", in 9 days.") || contains(run.log(), ", in 10 days.")) << run.brief();
    // The certificate with a year left appears in no log line at all.
    EXPECT_EQ(0, run.count("Later Insurer")) << run.brief();
  }
}

// The samples of an exposition text, by name and labels as written; every sample's family has its
// TYPE line before it.
std::map<std::string, double> parseMetrics(const std::string& text, std::string* problems) {
  // `typed` holds only the families whose TYPE line came earlier, so a sample printed before its
  // TYPE is reported as a problem.
  std::map<std::string, double> samples;
  std::vector<std::string> typed;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# TYPE ", 0) == 0) {
      // The family is the word after "# TYPE ": "# TYPE tavrin_claims_total counter" gives
      // "tavrin_claims_total".
      typed.push_back(line.substr(7, line.find(' ', 7) - 7));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space. The key before it keeps the labels, so each labelled
    // series is a separate map entry.
    const std::string::size_type space = line.rfind(' ');
    const std::string key = line.substr(0, space);
    const std::string name = key.substr(0, key.find('{'));
    bool known = false;
    // Matching the family followed by "_" lets the _bucket, _count and _sum series of a histogram
    // family count as typed.
    for (const std::string& family : typed) known = known || name == family || name.rfind(family + "_", 0) == 0;
    if (!known) *problems += "no TYPE for " + line + "\n";
    // A repeated key keeps its last value. `std::stod` throws on a value that is not a number,
    // which fails the test.
    samples[key] = std::stod(line.substr(space + 1));
  }
  return samples;
}

// Claims of several results in two destinations: the metrics file, read back, counts them as their
// records say, with the attempts, retries, durations and last success of each destination.
TEST(DriverOperating, MetricsFileCountsWhatTheRecordsSay) {
  auto peer = Peer::canned({e2e::okAnswer(), e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  // D2 points at this port, so its calls fail and its claim gets a non-zero result.
  e2e::RefusingPort refusing;
  // This time is the lower bound for D1's last-success timestamp and for the process start time.
  const std::time_t started = std::time(nullptr);
  DriverRun run;
  run.makeDestination("D1");
  run.makeDestination("D2");
  run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
  run.put("D1", "input.002", e2e::sample(e2e::kClaimV4));
  run.configure({{"MetricsFile", "tavrin.prom"}},
                {{"D1", "endPoint=" + peer->url() + "\n"},
                 {"D2", "endPoint=http://127.0.0.1:" + std::to_string(refusing.port()) + "/x\n"}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.002")) << run.brief();
  run.put("D2", "input.003", e2e::sample(e2e::kClaimV4));
  ASSERT_TRUE(run.waitForFile("D2", "output.003")) << run.brief();
  const std::string record = run.read("D2", "output.003");
  // The result is the field after the office sequence: "100427,1026,003," gives "1026".
  const std::string result = record.substr(7, record.find(',', 7) - 7);  // after "100427,"
  ASSERT_NE("0", result) << record;
  const std::string failed = "tavrin_claims_total{destination=\"D2\",result=\"" + result + "\"}";
  // The metrics file trails the records, so the test waits for D2's failure to be counted before
  // it stops the driver.
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return contains(run.read("", "tavrin.prom"), failed); }))
      << run.read("", "tavrin.prom");
  run.stop();

  std::string problems;
  std::map<std::string, double> m = parseMetrics(run.read("", "tavrin.prom"), &problems);
  EXPECT_EQ("", problems);
  EXPECT_EQ(2, m["tavrin_claims_total{destination=\"D1\",result=\"0\"}"]) << run.read("", "tavrin.prom");
  EXPECT_EQ(1, m[failed]);
  EXPECT_EQ(0, m["tavrin_claims_waiting{destination=\"D1\"}"]);
  EXPECT_EQ(0, m["tavrin_claims_waiting{destination=\"D2\"}"]);
  EXPECT_EQ(2, m["tavrin_soap_attempts_total{destination=\"D1\"}"]);
  // D1 made no retries, and its retry series is expected to be absent rather than zero.
  EXPECT_EQ(0, m.count("tavrin_soap_retries_total{destination=\"D1\"}"));
  const double attempts = m["tavrin_soap_attempts_total{destination=\"D2\"}"];
  EXPECT_EQ(2, attempts) << "MaxRetries 1: the refused call is made twice";
  EXPECT_EQ(attempts - 1, m["tavrin_soap_retries_total{destination=\"D2\"}"]);
  for (const char* destination : {"D1", "D2"}) {
    const std::string d = std::string("destination=\"") + destination + "\"";
    // Every attempt is one observed duration, and a histogram's count equals its +Inf bucket.
    EXPECT_EQ(m["tavrin_soap_attempts_total{" + d + "}"], m["tavrin_soap_call_duration_seconds_count{" + d + "}"]);
    EXPECT_EQ(m["tavrin_soap_call_duration_seconds_count{" + d + "}"],
              m["tavrin_soap_call_duration_seconds_bucket{" + d + ",le=\"+Inf\"}"]);
  }
  const double success = m["tavrin_last_success_timestamp_seconds{destination=\"D1\"}"];
  EXPECT_LE(started, success);
  EXPECT_GE(std::time(nullptr), success);
  // D2 never succeeded, so it has no last-success sample.
  EXPECT_EQ(0, m.count("tavrin_last_success_timestamp_seconds{destination=\"D2\"}"));
  EXPECT_LE(started - 1, m["process_start_time_seconds"]);
  EXPECT_EQ(0, m["tavrin_crl_downloads_total"]);
  // Only hidden names, the two destinations, the configuration, the log, the metrics file and
  // names beginning with journal.db are allowed in the root.
  for (const std::string& name : run.names("")) {
    EXPECT_TRUE(name[0] == '.' || name == "D1" || name == "D2" || name == "tavrin.ini" || name == "tavrin.log" ||
                name == "tavrin.prom" || name.rfind("journal.db", 0) == 0)
        << name << ": no staging file is left beside the metrics file";
  }
  EXPECT_EQ(0, run.count("metrics file")) << run.brief();
}

// The practice side's reference writer against the real driver and the insurer simulator: the
// exit status is the outcome, a free extension is chosen, a missing answer is a time-out.
TEST(CdanetSubmit, RoundTripsWithTheDriver) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  e2e::RefusingPort refusing;
  DriverRun run;
  run.makeDestination("D1");
  run.makeDestination("Down");
  // "Unserved" is missing from the destinations given to `configure`, so its case ends in exit
  // status 3 with input.001 still there.
  run.makeDestination("Unserved");  // no driver looks here
  run.put("D1", "output.001", "100000,0,001,an earlier answer not yet taken");
  run.put("", "claim", e2e::sample(e2e::kClaimV4));
  run.configure({}, {{"D1", "endPoint=" + insurer->url() + "\n"},
                     {"Down", "endPoint=http://127.0.0.1:" + std::to_string(refusing.port()) + "/x\n"}});
  run.start();
  const std::string cdanet = testsupport::binPath("cdanet");
  const std::string claim = run.path("", "claim");
  const struct {
    const char* label;
    std::vector<std::string> args;
    int exitStatus;
    std::string recordStart;  // of what it prints
    const char* leftBehind;   // a file that stays in the directory, "" for none to check
  } cases[] = {
      {"accepted, the first free extension", {run.path("D1", ""), claim}, 0, "100427,0,002,", "output.001"},
      {"accepted, a given extension", {run.path("D1", ""), claim, "--ext", "042"}, 0, "100427,0,042,", ""},
      {"not accepted", {run.path("Down", ""), claim}, 1, "100427,1026,001,", ""},
      {"no answer in time", {run.path("Unserved", ""), claim, "--timeout", "1"}, 3, "", "input.001"},
      {"an extension in use", {run.path("D1", ""), claim, "--ext", "001"}, 2, "", "output.001"},
      {"an extension with a dot", {run.path("D1", ""), claim, "--ext", "a.b"}, 2, "", ""},
      {"no such directory", {run.path("Gone", ""), claim}, 2, "", ""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = testsupport::runProcess(
        cdanet,
        [&] {
          std::vector<std::string> all{"submit"};
          all.insert(all.end(), c.args.begin(), c.args.end());
          return all;
        }(),
        run.root());
    ASSERT_TRUE(r.exited) << c.label;
    EXPECT_EQ(c.exitStatus, r.exitStatus) << c.label << "\n" << r.err << run.brief();
    EXPECT_EQ(0u, r.out.find(c.recordStart)) << c.label << ": " << r.out;
    // The directory name sits between the root's slash and the argument's last character: root /r
    // with argument /r/D1/ gives D1.
    const std::string directory = c.args[0].substr(run.root().size() + 1, c.args[0].size() - run.root().size() - 2);
    if (std::string(c.leftBehind).size() > 0) {
      EXPECT_TRUE(run.exists(directory, c.leftBehind)) << c.label;
    }
    // Exit statuses 0 and 1 print a record. Its extension is the three characters before the final
    // comma ("100427,0,002," gives "002"), and that output file must already have been taken by
    // the submit.
    if (c.exitStatus <= 1) {
      EXPECT_EQ('\n', r.out.back()) << c.label;
      const std::string extension = c.recordStart.substr(c.recordStart.size() - 4, 3);
      EXPECT_FALSE(run.exists(directory, "output." + extension)) << c.label << ": the answer is taken";
    }
    // No file left in the directory may begin with ".cdanet-submit".
    for (const std::string& name : run.names(directory)) {
      EXPECT_NE(0u, name.find(".cdanet-submit")) << c.label << ": its hidden file is gone";
    }
  }
  run.stop();
  EXPECT_EQ("100000,0,001,an earlier answer not yet taken", run.read("D1", "output.001"));
}

}  // namespace
