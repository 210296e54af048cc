// Texts made from certificates: names in the OID, simple and one-line forms, serial numbers, the
// hash kind and environment, validity now, and the revocation list addresses.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/x509v3.h>

#include <string>

#include "certs/certificate_text.h"
#include "support/pki_maker.h"

namespace {

// The subject name belongs to the certificate and is valid only while the certificate lives.
const X509_NAME* subjectOf(const testpki::Certificate& certificate) { return X509_get_subject_name(certificate.get()); }

// Each name is checked in three forms. The OID form is "oid=value" joined by ", " in attribute
// order. The simple form joins the values alone. The one-line form is "/short=value" and never
// quotes anything.
TEST(CertificateText, NameForms) {
  const testpki::Key key = testpki::newKey();
  const struct {
    testpki::Name name;
    const char* oid;
    const char* simple;
    const char* oneline;
  } cases[] = {
      {{{"CN", "Dr Valid"}, {"O", "TAVRIN"}}, "2.5.4.3=Dr Valid, 2.5.4.10=TAVRIN", "Dr Valid, TAVRIN", "/CN=Dr Valid/O=TAVRIN"},
      // A separator, a quote or an outer blank in a value: quoted, inner quotes doubled.
      {{{"CN", "Smith, Jones"}}, "2.5.4.3=\"Smith, Jones\"", "\"Smith, Jones\"", "/CN=Smith, Jones"},
      {{{"CN", "Say \"hi\""}}, "2.5.4.3=\"Say \"\"hi\"\"\"", "\"Say \"\"hi\"\"\"", "/CN=Say \"hi\""},
      {{{"CN", " padded"}}, "2.5.4.3=\" padded\"", "\" padded\"", "/CN= padded"},
      {{{"CN", "a=b"}}, "2.5.4.3=\"a=b\"", "\"a=b\"", "/CN=a=b"},
      {{{"2.16.840.1.113883.3.20.2", "5957"}}, "2.16.840.1.113883.3.20.2=5957", "5957", "/2.16.840.1.113883.3.20.2=5957"},
      // UTF-8 values stay UTF-8 in the OID form.
      {{{"CN", "Cl\xc3\xa9ment"}}, "2.5.4.3=Cl\xc3\xa9ment", "Cl\xc3\xa9ment", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oid);
    const testpki::Certificate certificate = testpki::makeCertificate(c.name, key, 1);
    EXPECT_EQ(certs::oidNameText(subjectOf(certificate)), c.oid);
    EXPECT_EQ(certs::simpleNameText(subjectOf(certificate)), c.simple);
    // The UTF-8 case has no expected one-line text, so that form goes unchecked for it.
    if (c.oneline != nullptr) {
      EXPECT_EQ(certs::onelineNameText(subjectOf(certificate)), c.oneline);
    }
  }
  // A null name gives an empty text instead of failing.
  EXPECT_EQ(certs::oidNameText(nullptr), "");
  EXPECT_EQ(certs::onelineNameText(nullptr), "");
  // The one-line form is cut at 255 characters, as the verification log shows it.
  const testpki::Certificate longName = testpki::makeCertificate({{"O", std::string(60, 'o')}, {"OU", std::string(60, 'u')},
                                                                  {"OU", std::string(60, 'v')}, {"OU", std::string(60, 'w')},
                                                                  {"CN", std::string(60, 'c')}},
                                                                 key, 1);
  // Worked example: "/O=" plus 60 is 63 characters, each "/OU=" plus 60 is 64 (192 for three), and
  // "/CN=" plus 60 is 64. That totals 319, which is cut to exactly 255.
  EXPECT_EQ(certs::onelineNameText(subjectOf(longName)).size(), 255u);
}

// A search matches only a whole value or a whole "oid=value" attribute, after outer blanks are
// trimmed. A prefix or suffix of a value never matches, and an empty search does match.
TEST(CertificateText, WholeAttributeNeverPartOfAValue) {
  const testpki::Certificate certificate = testpki::makeCertificate(
      {{"CN", "Smith, Jones"}, {"OU", "2.16.840.1.113883.3.20.2.5957"}}, testpki::newKey(), 1);
  const struct {
    const char* search;
    bool found;
  } cases[] = {
      {"2.16.840.1.113883.3.20.2.5957", true},
      {"  2.16.840.1.113883.3.20.2.5957 ", true},
      {"2.16.840.1.113883.3.20.2.595", false},
      {"16.840.1.113883.3.20.2.5957", false},
      {"2.5.4.11=2.16.840.1.113883.3.20.2.5957", true},
      {"2.5.4.3=\"Smith, Jones\"", true},
      {"Smith, Jones", true},
      {"Smith", false},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certs::nameHasWholeAttribute(subjectOf(certificate), c.search), c.found) << "[" << c.search << "]";
  }
  // A null name never holds an attribute.
  EXPECT_FALSE(certs::nameHasWholeAttribute(nullptr, "x"));
}

TEST(CertificateText, SerialHashKindAndEnvironment) {
  const struct {
    long serial;
    const char* text;
  } serials[] = {{0, "00"}, {1, "01"}, {0x1005, "1005"}, {0xabcdef, "ABCDEF"}, {-1, "-01"}, {0x80, "80"}};
  for (const auto& c : serials) {
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    ASN1_INTEGER_set(value, c.serial);
    EXPECT_EQ(certs::integerText(value), c.text) << c.serial;
    ASN1_INTEGER_free(value);
  }
  EXPECT_EQ(certs::integerText(nullptr), "");

  const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "x"}}, testpki::newKey(), 1);
  // makeCertificate signs with ECDSA over SHA-256, as the expected name shows.
  EXPECT_EQ(certs::signatureAlgorithmName(certificate.get()), "ecdsa-with-SHA256");
  const struct {
    const char* algorithm;
    int kind;
  } kinds[] = {
      {"sha256WithRSAEncryption", certs::kHashKindSha256},
      {"ecdsa-with-SHA256", certs::kHashKindSha256},
      {"sha1WithRSAEncryption", certs::kHashKindSha1OrOther},
      {"sha384WithRSAEncryption", certs::kHashKindSha1OrOther},
      {"", certs::kHashKindSha1OrOther},
  };
  // Only SHA-256 signature names map to kHashKindSha256. SHA-384 and an empty name fall into the
  // SHA-1-or-other kind.
  for (const auto& c : kinds) EXPECT_EQ(certs::hashKindOf(c.algorithm), c.kind) << c.algorithm;

  EXPECT_EQ(certs::environmentOf("2.5.4.3=CanDentAssocTestCA"), certs::kEnvironmentTest);
  // Only the test authority's name selects the test environment. "test" in another attribute still
  // gives production.
  EXPECT_EQ(certs::environmentOf("2.5.4.3=CanDentAssocCA, 2.5.4.10=test lab"), certs::kEnvironmentProduction);
}

TEST(CertificateText, ValidityNow) {
  const testpki::Key key = testpki::newKey();
  const struct {
    long notBefore;  // seconds from now
    long notAfter;
    int validity;
  } cases[] = {{-3600, 3600, 0}, {-7200, -3600, 1}, {3600, 7200, -1}};
  for (const auto& c : cases) {
    const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "x"}}, key, 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), c.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), c.notAfter);
    EXPECT_EQ(certs::validityNow(certificate.get()), c.validity) << c.notBefore << ".." << c.notAfter;
  }
}

// Distribution points as OpenSSL's configuration writes them: each "URI:" value a point of its own,
// a section name a point whose full name holds the section's names.
const char kPointSections[] =
    "[two]\nfullname = URI:http://one.example/a.crl,URI:http://two.example/a.crl\n"
    "[three]\nfullname = URI:http://one.example/a.crl,URI:http://two.example/a.crl,URI:http://three.example/a.crl\n"
    "[mailFirst]\nfullname = email:crl@example.com,URI:http://two.example/a.crl\n"
    "[mailLast]\nfullname = URI:http://one.example/a.crl,email:crl@example.com\n";

TEST(CertificateText, DistributionPointsFromTheLastFullName) {
  const testpki::Key key = testpki::newKey();
  CONF* sections = NCONF_new(nullptr);
  BIO* text = BIO_new_mem_buf(kPointSections, -1);
  // Loading the sections lets extension values name "two", "three" and so on; they are freed only
  // after every case.
  ASSERT_GT(NCONF_load_bio(sections, text, nullptr), 0);
  BIO_free(text);
  const struct {
    const char* points;  // null: no extension
    const char* primary;
    const char* alternate;
  } cases[] = {
      {nullptr, "", ""},
      {"URI:http://crl.example/a.crl", "http://crl.example/a.crl", ""},
      {"two", "http://one.example/a.crl", "http://two.example/a.crl"},
      {"three", "http://two.example/a.crl", "http://three.example/a.crl"},
      // Two points of one address each: the last point's.
      {"URI:http://one.example/a.crl,URI:http://two.example/a.crl", "http://two.example/a.crl", ""},
      {"URI:http://first.example/a.crl,two", "http://one.example/a.crl", "http://two.example/a.crl"},
      {"two,URI:http://last.example/a.crl", "http://last.example/a.crl", ""},
      {"mailFirst", "http://two.example/a.crl", ""},
      {"mailLast", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points != nullptr ? c.points : "no extension");
    const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "x"}}, key, 1);
    if (c.points != nullptr) {
      X509V3_CTX context;
      // The certificate is its own issuer and subject, and the nconf sections must be set so that
      // section names resolve.
      X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
      X509V3_set_nconf(&context, sections);
      X509_EXTENSION* extension = X509V3_EXT_nconf_nid(sections, &context, NID_crl_distribution_points, c.points);
      ASSERT_NE(extension, nullptr);
      // X509_add_ext adds a copy, so the local extension is freed right after.
      X509_add_ext(certificate.get(), extension, -1);
      X509_EXTENSION_free(extension);
    }
    // Both outputs start as "stale" to prove the function overwrites them, clearing them when no
    // address is found.
    std::string primary = "stale", alternate = "stale";
    certs::crlDistributionPoints(certificate.get(), &primary, &alternate);
    // Three names yield the last two, a single name fills only primary, and a point whose last
    // name is an email address yields nothing.
    EXPECT_EQ(primary, c.primary);
    EXPECT_EQ(alternate, c.alternate);
  }
  NCONF_free(sections);
}

}  // namespace
