// The choice of the office's certificate in the store, the facts taken from it, and the store's
// authorities added by name.
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <string>

#include "certs/credential_cache.h"
#include "certs/tls_credentials.h"
#include "platform/file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"

namespace {

// The store's choice: provider and office each equal to one whole attribute value of the subject.
TEST(StoreMatch, WholeAttributeValuesOnly) {
  // Each prefix ends in a dot and a subject value matches only when it equals prefix plus
  // identifier as a whole, so provider + "052181000" is one value and provider + "0521810000" is
  // another.
  const std::string provider = "2.16.840.1.113883.3.20.1.";
  const std::string office = "2.16.840.1.113883.3.20.2.";
  const testpki::Key caKey = testpki::newKey();
  const testpki::Name caName = {{"CN", "CanDentAssocCA"}};
  const testpki::Key key = testpki::newKey();
  // All four certificates share one key and one issuer, so only their OU values and serial numbers
  // differ; the provider OU always comes before the office OU.
  const auto subject = [&](const std::string& providerValue, const std::string& officeValue, const std::string& cn) {
    return testpki::Name{{"O", "Dental Office"}, {"OU", providerValue}, {"OU", officeValue}, {"CN", cn}};
  };
  // Serial numbers tell which one was chosen. Name order in MY/ is the order of the search.
  const struct {
    const char* file;
    testpki::Name subject;
    // facts.serial reports the serial as hexadecimal text, so 0x13 is expected back as "13".
    long serial;
  } certificates[] = {
      {"1-office59570.p12", subject(provider + "052181000", office + "59570", "Dr A"), 0x11},
      {"2-provider0521810000.p12", subject(provider + "0521810000", office + "5957", "Dr B"), 0x12},
      {"3-office5957.p12", subject(provider + "052181000", office + "5957", "Dr C"), 0x13},
      {"4-padded.p12", subject(" " + provider + "777 ", office + "888", "Dr D"), 0x14},
  };
  testsupport::TempDir dir;
  // Every store needs these three directories; the last test shows that a group-writable CA
  // directory is refused, so they are made owner-only.
  for (const char* part : {"/MY", "/ROOT", "/CA"}) ASSERT_EQ(::mkdir((dir.path() + part).c_str(), 0700), 0);
  for (const auto& c : certificates) {
    const std::string path = dir.path() + "/MY/" + c.file;
    // Each file is a PKCS#12 bundle of the certificate, the shared key and the password "pw",
    // which every search passes back.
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
    // An empty serial means nothing is chosen, and with verify set the call then returns 1013.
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
  // For "5957", the value of file 1 ends in "59570", so it begins with prefix + "5957" without
  // equalling it; the search passes it over and takes file 3. The padded file is reached only
  // because both the search identifiers and the stored values are trimmed before comparing.
  for (const auto& c : cases) {
    certs::ClientCertificateSearch search;
    search.provider = c.providerId;
    search.office = c.officeId;
    search.providerPrefix = c.providerPrefix;
    search.officePrefix = c.officePrefix;
    search.password = "pw";
    search.verify = true;
    certs::ClientCertificateFacts facts;
    // No TlsMaterial is passed, so only the facts are read; the later test passes material and
    // checks that the certificate and key land there.
    const int result = certs::loadClientCertificate(platform::FileSystem::posix(), dir.path(), nullptr, search, nullptr, &facts);
    // The second test shows that an unverified search which finds nothing returns 0 instead of
    // 1013.
    EXPECT_EQ(result, c.serial.empty() ? 1013 : 0) << c.what;
    EXPECT_EQ(facts.serial, c.serial) << c.what;
  }
}

// The mode is narrowed after writing, like the key files of the first test, because the store
// rejects key files that others can read.
void writePrivate(const std::string& path, const std::string& content) {
  testsupport::writeFile(path, content);
  ::chmod(path.c_str(), 0600);
}

// The subject holds only the office OU, which is enough for a search that sets only the office and
// its prefix.
testpki::Certificate officeCertificate(const std::string& office, long serial, const testpki::Name& issuer,
                                       const testpki::Key& issuerKey, const testpki::Key& key, long notAfter = 0) {
  testpki::Certificate certificate =
      testpki::makeCertificate({{"OU", "2.16.840.1.113883.3.20.2." + office}}, key, serial, &issuer, &issuerKey);
  // A notAfter of 0 keeps the validity given by makeCertificate; any other value moves the end of
  // validity that many seconds from now, so -60 makes a certificate that expired a minute ago.
  if (notAfter != 0) {
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), notAfter);
    // Changing notAfter breaks the signature made by makeCertificate, so the certificate is signed
    // again by the issuer.
    X509_sign(certificate.get(), issuerKey.get(), EVP_sha256());
  }
  return certificate;
}

// Which certificate of the office is taken, and what is told of it.
TEST(StoreChoice, ValidCertificateWithItsKeyAndItsFacts) {
  const testpki::Key caKey = testpki::newKey();
  const testpki::Name testCa = {{"CN", "CanDentAssocTestCA"}};
  const testpki::Key key = testpki::newKey();
  testsupport::TempDir dir;
  for (const char* part : {"/MY", "/ROOT", "/CA"}) ASSERT_EQ(::mkdir((dir.path() + part).c_str(), 0700), 0);
  // Name order is the order of the search: an expired one first, then one without its key.
  writePrivate(dir.path() + "/MY/1-expired.p12",
               testpki::pkcs12Of(officeCertificate("100", 0x21, testCa, caKey, key, -60), key, "pw"));
  // With a null private key the bundle holds only the certificate, so office 200 has a matching
  // certificate but no key to go with it.
  PKCS12* keyless = PKCS12_create("pw", nullptr, nullptr, officeCertificate("200", 0x22, testCa, caKey, key).get(),
                                  nullptr, 0, 0, 0, 0, 0);
  unsigned char* der = nullptr;
  // With der null, i2d_PKCS12 allocates the buffer itself, and that buffer must be released with
  // OPENSSL_free.
  const int length = i2d_PKCS12(keyless, &der);
  writePrivate(dir.path() + "/MY/2-keyless.p12", std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  PKCS12_free(keyless);
  testpki::Certificate valid = officeCertificate("100", 0x23, testCa, caKey, key);
  // The CRL distribution point added here is what facts.crlPrimary must report for the valid
  // certificate.
  X509_EXTENSION* points =
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_crl_distribution_points, const_cast<char*>("URI:http://crl.example/t.crl"));
  X509_add_ext(valid.get(), points, -1);
  X509_EXTENSION_free(points);
  // Adding the extension invalidates the earlier signature, so the certificate is signed again
  // before it is bundled.
  X509_sign(valid.get(), caKey.get(), EVP_sha256());
  writePrivate(dir.path() + "/MY/3-valid.p12", testpki::pkcs12Of(valid, key, "pw"));

  // Office 100 has an expired certificate (0x21) and a valid one (0x23). With verification, the
  // expired one is skipped and "23" is chosen. Without it, the first by file name wins, giving
  // "21". Office 300 has no certificate at all, which returns 1013 when verified but 0 with an
  // empty serial when unverified.
  const struct {
    const char* what;
    std::string office;
    bool verify;
    int result;
    std::string serial;
  } cases[] = {
      {"the expired one is passed over", "100", true, 0, "23"},
      {"without verification the expired one is taken", "100", false, 0, "21"},
      {"a certificate without its key", "200", true, 1013, ""},
      {"no certificate of the office", "300", true, 1013, ""},
      {"no certificate of the office, unverified", "300", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    certs::ClientCertificateSearch search;
    search.office = c.office;
    search.officePrefix = "2.16.840.1.113883.3.20.2.";
    search.password = "pw";
    search.verify = c.verify;
    certs::ClientCertificateFacts facts;
    // Seeding a stale value shows whether a failed search clears facts left from an earlier one.
    facts.crlPrimary = "stale";
    certs::TlsMaterial material;
    EXPECT_EQ(certs::loadClientCertificate(platform::FileSystem::posix(), dir.path(), &material, search, nullptr, &facts),
              c.result);
    EXPECT_EQ(facts.serial, c.serial);
    // The certificate and the key are set in material only when a certificate is chosen, and the
    // two are always set together.
    EXPECT_EQ(material.certificate != nullptr, !c.serial.empty());
    EXPECT_EQ(material.key != nullptr, !c.serial.empty());
    if (c.serial == "23") {
      // These facts are checked only for the valid certificate: SHA-256 matches the digest it was
      // signed with, the CRL address comes from the added extension, and certificate holds its DER
      // bytes.
      EXPECT_EQ(facts.hashKind, certs::kHashKindSha256);
      EXPECT_EQ(facts.environment, certs::kEnvironmentTest);
      EXPECT_EQ(facts.crlPrimary, "http://crl.example/t.crl");
      EXPECT_EQ(facts.certificate, testpki::derOf(valid));
    } else if (c.serial.empty()) {
      EXPECT_EQ(facts.crlPrimary, "") << "the addresses of an earlier search are not left behind";
    }
  }
}

// Two hierarchies whose roots share their common name (test and production differ in O): each
// office trusts the authorities of its own hierarchy only, named as a whole, each added once.
TEST(StoreAuthorities, WholeNameAndOwnHierarchyOnly) {
  const testpki::Name prodRootName = {{"O", "TAVRIN Production PKI"}, {"CN", "CanDentAssocROOTCA"}};
  const testpki::Name testRootName = {{"O", "TAVRIN Test PKI"}, {"CN", "CanDentAssocROOTCA"}};
  const testpki::Name prodCaName = {{"O", "TAVRIN Production PKI"}, {"CN", "CanDentAssocCA"}};
  const testpki::Name testCaName = {{"O", "TAVRIN Test PKI"}, {"CN", "CanDentAssocTestCA"}};
  const testpki::Key prodRootKey = testpki::newKey(), testRootKey = testpki::newKey(), rogueKey = testpki::newKey();
  const testpki::Key prodCaKey = testpki::newKey(), testCaKey = testpki::newKey(), officeKey = testpki::newKey();
  const testpki::Name officeName = {{"O", "Dental Office"}, {"CN", "Dr A"}};
  // Serial numbers tell the authorities apart.
  const auto prodRoot = testpki::makeCertificate(prodRootName, prodRootKey, 1);
  const auto testRoot = testpki::makeCertificate(testRootName, testRootKey, 2);
  // An impostor with the production root's whole name and another key.
  const auto rogueRoot = testpki::makeCertificate(prodRootName, rogueKey, 5);
  const auto prodCa = testpki::makeCertificate(prodCaName, prodCaKey, 3, &prodRootName, &prodRootKey);
  const auto testCa = testpki::makeCertificate(testCaName, testCaKey, 4, &testRootName, &testRootKey);
  const auto prodOffice = testpki::makeCertificate(officeName, officeKey, 10, &prodCaName, &prodCaKey);
  const auto testOffice = testpki::makeCertificate(officeName, officeKey, 11, &testCaName, &testCaKey);

  testsupport::TempDir dir;
  for (const char* part : {"/MY", "/ROOT", "/CA"}) ASSERT_EQ(::mkdir((dir.path() + part).c_str(), 0700), 0);
  testsupport::writeFile(dir.path() + "/ROOT/a-rogue.pem", testpki::pemOf(rogueRoot));
  testsupport::writeFile(dir.path() + "/ROOT/production.pem", testpki::pemOf(prodRoot));
  testsupport::writeFile(dir.path() + "/ROOT/test.pem", testpki::pemOf(testRoot));
  testsupport::writeFile(dir.path() + "/CA/production.pem", testpki::pemOf(prodCa));
  testsupport::writeFile(dir.path() + "/CA/test.pem", testpki::pemOf(testCa));
  // One cache serves every case while each case gets fresh material, and the expected serials
  // differ from case to case.
  certs::CCredentialCache cache(platform::FileSystem::posix());
  // Serials are joined with a trailing blank, so the production root and CA give "1 3 ".
  const auto serials = [](const certs::TlsMaterial& material) {
    std::string text;
    for (const certs::X509Ptr& authority : material.authorities) {
      text += std::to_string(ASN1_INTEGER_get(X509_get0_serialNumber(authority.get()))) + " ";
    }
    return text;
  };
  // The root common name fits both hierarchies, but only the root of the office's own issuer is
  // added. The CA of the other hierarchy adds nothing, and names must match whole and in the same
  // letter case.
  const struct {
    const char* what;
    testpki::Certificate office;  // null: no office certificate
    std::vector<std::string> names;  // loaded in this order
    std::string serials;
  } cases[] = {
      {"production office", prodOffice, {"CanDentAssocROOTCA", "CanDentAssocCA", "CanDentAssocTestCA"}, "1 3 "},
      {"test office", testOffice, {"CanDentAssocROOTCA", "CanDentAssocTestCA", "CanDentAssocCA"}, "2 4 "},
      {"asked twice, added once", prodOffice, {"CanDentAssocROOTCA", "CanDentAssocROOTCA", "CanDentAssocCA", "CanDentAssocCA"}, "1 3 "},
      {"whole one-line name", prodOffice, {"/O=TAVRIN Production PKI/CN=CanDentAssocROOTCA"}, "1 "},
      {"whole name of the other hierarchy", prodOffice, {"/O=TAVRIN Test PKI/CN=CanDentAssocROOTCA"}, ""},
      {"another letter case", prodOffice, {"candentassocrootca", "CANDENTASSOCCA"}, ""},
      {"part of a name", prodOffice, {"CanDentAssocROOT", "CanDentAssoc", "AssocCA"}, ""},
      {"no office certificate", nullptr, {"CanDentAssocROOTCA", "CanDentAssocCA"}, ""},
  };
  for (const auto& c : cases) {
    certs::TlsMaterial material;
    // The office certificate selects the hierarchy, and without it no name adds anything.
    if (c.office) material.certificate = certs::sharedRef(c.office.get());
    for (const std::string& name : c.names) {
      // Every call returns 0, including the calls that add no authority.
      ASSERT_EQ(certs::loadAuthorities(platform::FileSystem::posix(), dir.path(), &material, name, nullptr, &cache), 0)
          << c.what;
    }
    EXPECT_EQ(serials(material), c.serials) << c.what;
  }

  // Without material to fill, the call fails with 1001.
  EXPECT_EQ(certs::loadAuthorities(platform::FileSystem::posix(), dir.path(), nullptr, "CanDentAssocCA", nullptr), 1001);
  ::chmod((dir.path() + "/CA").c_str(), 0770);
  certs::TlsMaterial refused;
  refused.certificate = certs::sharedRef(prodOffice.get());
  EXPECT_EQ(certs::loadAuthorities(platform::FileSystem::posix(), dir.path(), &refused, "CanDentAssocCA", nullptr), 1001);
  EXPECT_TRUE(refused.authorities.empty());
}

}  // namespace
