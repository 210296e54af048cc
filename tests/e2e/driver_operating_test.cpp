// What an operator watches: certificate expiry lines in the log and the metrics file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/driver_fixture.h"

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
  const ProcessResult made = testsupport::runProcess(
      "/bin/sh",
      {"-c", "openssl req -new -newkey rsa:2048 -nodes -keyout \"$1\" -subj \"$2\" -out \"$3\" && "
             "openssl x509 -req -in \"$3\" -signkey \"$1\" -days \"$4\" -out \"$5\"",
       "sh", key, subject, request, std::to_string(days), dir.file(name + ".pem")},
      dir.path());
  return made.exited && made.exitStatus == 0;
}

// At start, each certificate in use that expires within 30 days gets a level 2 line, one that has
// expired a level 1 line; a certificate with long to live gets none.
TEST(DriverOperating, CertificateExpiryIsLoggedAtStart) {
  TempDir certificates;
  ASSERT_TRUE(makeCertificate(certificates, "ended", "/CN=Ended Office", -1));
  ASSERT_TRUE(makeCertificate(certificates, "soon", "/CN=Soon Office", 10));
  ASSERT_TRUE(makeCertificate(certificates, "later", "/CN=Later Insurer", 365));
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
    run.configure({{"LogLevel", row.logLevel}},
                  {{"D1", "endPoint=http://127.0.0.1:9/x\nCertificateFile=" + certificates.file("soon.pem") +
                              "\nCACertificateFile=" + certificates.file("later.pem") + "\n"},
                   {"D2", "endPoint=http://127.0.0.1:9/x\nEncryptCertificateFile=" + certificates.file("ended.pem") +
                              "\nCACertificateFile=" + certificates.file("later.pem") + "\n"}});
    run.start();
    const std::string ended = "Certificate /CN=Ended Office (" + certificates.file("ended.pem") + ") expired on ";
    ASSERT_TRUE(run.waitForLine(ended)) << run.brief();
    run.stop();
    EXPECT_EQ(1, run.count(ended)) << run.brief();
    EXPECT_EQ(row.soon ? 1 : 0, run.count("Certificate /CN=Soon Office (" + certificates.file("soon.pem") +
                                          ") expires on "))
        << run.brief();
    EXPECT_EQ(row.soon, contains(run.log(), ", in 9 days.")) << run.brief();
    EXPECT_EQ(0, run.count("Later Insurer")) << run.brief();
  }
}

}  // namespace
