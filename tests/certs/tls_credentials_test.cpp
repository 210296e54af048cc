// The choice of the office's certificate in the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "certs/tls_credentials.h"
#include "platform/file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"

namespace {

// The store's choice: provider and office each equal to one whole attribute value of the subject.
TEST(StoreMatch, WholeAttributeValuesOnly) {
  const std::string provider = "2.16.840.1.113883.3.20.1.";
  const std::string office = "2.16.840.1.113883.3.20.2.";
  const testpki::Key caKey = testpki::newKey();
  const testpki::Name caName = {{"CN", "CanDentAssocCA"}};
  const testpki::Key key = testpki::newKey();
  const auto subject = [&](const std::string& providerValue, const std::string& officeValue, const std::string& cn) {
    return testpki::Name{{"O", "Dental Office"}, {"OU", providerValue}, {"OU", officeValue}, {"CN", cn}};
  };
  // Serial numbers tell which one was chosen. Name order in MY/ is the order of the search.
  const struct {
    const char* file;
    testpki::Name subject;
    long serial;
  } certificates[] = {
      {"1-office59570.p12", subject(provider + "052181000", office + "59570", "Dr A"), 0x11},
      {"2-provider0521810000.p12", subject(provider + "0521810000", office + "5957", "Dr B"), 0x12},
      {"3-office5957.p12", subject(provider + "052181000", office + "5957", "Dr C"), 0x13},
      {"4-padded.p12", subject(" " + provider + "777 ", office + "888", "Dr D"), 0x14},
  };
  testsupport::TempDir dir;
  for (const char* part : {"/MY", "/ROOT", "/CA"}) ASSERT_EQ(::mkdir((dir.path() + part).c_str(), 0700), 0);
  for (const auto& c : certificates) {
    const std::string path = dir.path() + "/MY/" + c.file;
    testsupport::writeFile(path,
                           testpki::pkcs12Of(testpki::makeCertificate(c.subject, key, c.serial, &caName, &caKey), key, "pw"));
    ::chmod(path.c_str(), 0600);  // the store trusts no key file others can read
  }
  const struct {
    const char* what;
    std::string providerId;
    std::string officeId;
    std::string providerPrefix;
    std::string officePrefix;
    std::string serial;  // empty: none chosen
  } cases[] = {
      {"5957 never takes 59570's", "052181000", "5957", provider, office, "13"},
      {"59570 takes its own", "052181000", "59570", provider, office, "11"},
      {"59 matches neither", "052181000", "59", provider, office, ""},
      {"957 is no suffix match", "052181000", "957", provider, office, ""},
      {"provider 05218100 is no prefix match", "05218100", "5957", provider, office, ""},
      {"provider 0521810000 is its own", "0521810000", "5957", provider, office, "12"},
      {"blanks around identifiers and values are trimmed", " 777", "888 ", provider, office, "14"},
      {"a whole oid=value attribute", "052181000", "5957", provider, "2.5.4.11=" + office, "13"},
      {"empty office prefix and identifier match any office", "052181000", "", provider, "", "11"},
      {"the prefix alone names no office", "052181000", "", provider, office, ""},
      {"an identifier without its prefix is no value", "052181000", "5957", provider, "", ""},
  };
  for (const auto& c : cases) {
    certs::ClientCertificateSearch search;
    search.provider = c.providerId;
    search.office = c.officeId;
    search.providerPrefix = c.providerPrefix;
    search.officePrefix = c.officePrefix;
    search.password = "pw";
    search.verify = true;
    certs::ClientCertificateFacts facts;
    const int result = certs::loadClientCertificate(platform::FileSystem::posix(), dir.path(), nullptr, search, nullptr, &facts);
    EXPECT_EQ(result, c.serial.empty() ? 1013 : 0) << c.what;
    EXPECT_EQ(facts.serial, c.serial) << c.what;
  }
}

}  // namespace
