// The pieces of WS-Security that need no peer: the element name lists that become the wsu:Id list,
// and the soundness checks of a received signed message (tables). The exchange itself, with an
// independent verifier and decryptor, is tested end to end with the driver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "platform/file_system.h"
#include "soap/message_trust.h"
#include "soap/wsse_client.h"

namespace {

// Commas, spaces and tabs all separate names, and empty pieces are dropped. A name seen again
// keeps its first position, so two lists of two names that share one merge into three space-joined
// names.
TEST(WsSecurityNames, SplitAndMerge) {
  const struct {
    const char* first;
    const char* second;
    const char* merged;
  } rows[] = {
      {"", "", ""},
      {"SOAP-ENV:Body", "", "SOAP-ENV:Body"},
      {"wsa5:To,wsa5:Action", "wsa5:Action,korvid:request", "wsa5:To wsa5:Action korvid:request"},
      {" wsa5:To ,, wsa5:To\twsa5:Action ", "", "wsa5:To wsa5:Action"},
      {"", "korvid:request korvid:request", "korvid:request"},
      {",", " , ", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.merged, mergeElementNames(row.first, row.second)) << row.first << " | " << row.second;
  }
  // Splitting removes duplicates too, in first-seen order.
  EXPECT_EQ((std::vector<std::string>{"a:b", "c"}), splitElementNames("a:b,c a:b"));
}

// A message's DOM as the toolkit builds it while receiving.
class ParsedMessage {
 public:
  // Parsing happens entirely in the constructor; callers must check ok() before trusting root().
  explicit ParsedMessage(const std::string& xml) : soap_(soap_new()), in_(xml) {
    setupPexaContext(soap_);
    soap_->is = &in_;
    soap_default_xsd__anyType(soap_, &dom_);
    ok_ = soap_begin_recv(soap_) == SOAP_OK && soap_in_xsd__anyType(soap_, nullptr, &dom_, nullptr) != nullptr;
  }
  // Frees managed objects, temporary data and then the context. The DOM built from the text lives
  // there, so nothing taken from root() may be kept past this object.
  ~ParsedMessage() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  bool ok() const { return ok_; }
  // The envelope element, the top of the parsed tree.
  const struct soap_dom_element* root() const { return &dom_; }

 private:
  struct soap* soap_;
  std::istringstream in_;
  struct soap_dom_element dom_;
  bool ok_ = false;
};

// Opens a SOAP 1.1 envelope with the prefixes the rows use for Ids (wsu, ds) and for the answer
// (k); the rows supply the rest.
const std::string kOpen =
    "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:k=\"urn:pexa:v1\">";
const std::string kAnswer = "<k:response><k:Format>CDANET4</k:Format><k:Value>RESP</k:Value></k:response>";

// The Body is trusted only when the Body itself, or the envelope holding it, is among the signed
// Ids. A signed Body moved elsewhere leaves the Body in place unsigned. Any Id value carried by
// two elements is refused, whether referenced or not.
TEST(MessageTrust, Table) {
  const struct {
    const char* name;
    std::string xml;
    std::vector<std::string> signedIds;
    std::string problem;
  } rows[] = {
      {"BodySigned", kOpen + "<S:Header/><S:Body wsu:Id=\"Body\">" + kAnswer + "</S:Body></S:Envelope>", {"X509Token", "Body"}, ""},
      {"EnvelopeSigned",
       "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
       "ds:Id=\"All\"><S:Body>" + kAnswer + "</S:Body></S:Envelope>",
       {"All"}, ""},
      {"Soap12BodySigned",
       "<E:Envelope xmlns:E=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><E:Body wsu:Id=\"B\"/></E:Envelope>",
       {"B"}, ""},
      {"BodyNotReferenced", kOpen + "<S:Body wsu:Id=\"Body\">" + kAnswer + "</S:Body></S:Envelope>", {"Other"},
       "the SOAP Body is not among the signed parts"},
      {"NoSignature", kOpen + "<S:Body wsu:Id=\"Body\">" + kAnswer + "</S:Body></S:Envelope>", {},
       "the SOAP Body is not among the signed parts"},
      // The signed Body moved into the header, an unsigned one in its place.
      {"Wrapped",
       kOpen + "<S:Header><w:Wrapper xmlns:w=\"urn:w\"><S:Body wsu:Id=\"Body\">" + kAnswer +
           "</S:Body></w:Wrapper></S:Header><S:Body><k:response><k:Value>FORGED</k:Value></k:response></S:Body></S:Envelope>",
       {"Body"}, "the SOAP Body is not among the signed parts"},
      {"WrappedWithTheSameId",
       kOpen + "<S:Header><w:Wrapper xmlns:w=\"urn:w\"><S:Body wsu:Id=\"Body\">" + kAnswer +
           "</S:Body></w:Wrapper></S:Header><S:Body wsu:Id=\"Body\"><k:response/></S:Body></S:Envelope>",
       {"Body"}, "the Id \"Body\" names more than one element"},
      {"DuplicateUnreferencedId",
       kOpen + "<S:Header><a wsu:Id=\"T\"/><b ds:Id=\"T\"/></S:Header><S:Body wsu:Id=\"Body\"/></S:Envelope>", {"Body"},
       "the Id \"T\" names more than one element"},
      {"DuplicatePlainId", kOpen + "<S:Header><a ID=\"x\"/><b ID=\"x\"/></S:Header><S:Body wsu:Id=\"Body\"/></S:Envelope>",
       {"Body"}, "the Id \"x\" names more than one element"},
      // Attributes the references never resolve to do not count.
      {"OtherIdAttributesIgnored",
       kOpen + "<S:Header><a Id=\"Cert\"/><b Id=\"Cert\"/></S:Header><S:Body wsu:Id=\"Body\"/></S:Envelope>", {"Body"}, ""},
      {"NoBody", kOpen + "<S:Header/></S:Envelope>", {"Body"}, "the message has no SOAP Body"},
      {"NotAnEnvelope", "<x:Envelope xmlns:x=\"urn:x\"><x:Body/></x:Envelope>", {"Body"}, "the message has no SOAP Body"},
  };
  for (const auto& row : rows) {
    ParsedMessage message(row.xml);
    // Stops at the first fixture that fails to parse, keeping parse errors apart from verdicts.
    ASSERT_TRUE(message.ok()) << row.name;
    EXPECT_EQ(row.problem, findTrustProblem(message.root(), row.signedIds)) << row.name;
    // Any element of the message leads to the same verdict.
    if (message.root()->elts != nullptr) {
      EXPECT_EQ(row.problem, findTrustProblem(message.root()->elts, row.signedIds)) << row.name;
    }
  }
  // A message that was not kept, passed as null, yields its own problem text.
  EXPECT_EQ("the message was not kept for verification", findTrustProblem(nullptr, {"Body"}));
}

// The RelatesTo and Timestamp of a verified answer, taken from the message as received: only
// when they or an element around them are signed, never from elsewhere than their own places.
TEST(MessageTrust, SignedBindingHeaders) {
  // Two namespaces are in play: wsa gives RelatesTo its addressing namespace and wsse gives
  // Security its own. Only elements in those namespaces count, as the OtherNamespace row shows.
  const std::string wsa = " xmlns:a=\"http://www.w3.org/2005/08/addressing\"";
  const std::string wsse = " xmlns:s=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\"";
  const std::string relatesTo = "<a:RelatesTo" + wsa + " wsu:Id=\"R\">urn:request</a:RelatesTo>";
  // Security has Id "Sec" and its Timestamp has "T", so a row can sign either the container or
  // only the Timestamp.
  const std::string timestamp = "<s:Security" + wsse + " wsu:Id=\"Sec\"><wsu:Timestamp wsu:Id=\"T\"><wsu:Created>C</wsu:Created>"
                                "<wsu:Expires>E</wsu:Expires></wsu:Timestamp></s:Security>";
  const std::string body = "<S:Body wsu:Id=\"Body\">" + kAnswer + "</S:Body></S:Envelope>";
  // Every message built here has a Header with Id "H", so listing "H" signs the whole header, with
  // everything inside it.
  const auto message = [&](const std::string& header) { return kOpen + "<S:Header wsu:Id=\"H\">" + header + "</S:Header>" + body; };
  // relatesTo and created are the values expected to be taken (null means none). The unsigned
  // flags mean such a header was present but covered by no signed Id. Signing "Sec" covers the
  // Timestamp but not RelatesTo, and a RelatesTo in a foreign namespace is neither taken nor
  // flagged.
  const struct {
    const char* name;
    std::string xml;
    std::vector<std::string> signedIds;
    const char* relatesTo;  // null: absent
    bool unsignedRelatesTo;
    const char* created;
    bool unsignedTimestamp;
    std::string problem;
  } rows[] = {
      {"Signed", message(relatesTo + timestamp), {"Body", "R", "T"}, "urn:request", false, "C", false, ""},
      {"Unsigned", message(relatesTo + timestamp), {"Body"}, nullptr, true, nullptr, true, ""},
      {"UnderTheSignedHeader", message(relatesTo + timestamp), {"Body", "H"}, "urn:request", false, "C", false, ""},
      {"TimestampUnderTheSignedSecurityHeader", message(relatesTo + timestamp), {"Body", "Sec"}, nullptr, true, "C", false, ""},
      {"Addressing2004",
       message("<b:RelatesTo xmlns:b=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" wsu:Id=\"R\">urn:old</b:RelatesTo>"),
       {"Body", "R"}, "urn:old", false, nullptr, false, ""},
      // A signed copy elsewhere does not make the RelatesTo in its place signed.
      {"SignedCopyInAWrapper",
       message("<w:Wrapper xmlns:w=\"urn:w\" wsu:Id=\"W\"><a:RelatesTo" + wsa + ">urn:request</a:RelatesTo></w:Wrapper>" +
               "<a:RelatesTo" + wsa + ">urn:forged</a:RelatesTo>"),
       {"Body", "W"}, nullptr, true, nullptr, false, ""},
      {"TwoRelations", message(relatesTo + "<a:RelatesTo" + wsa + ">urn:forged</a:RelatesTo>"), {"Body", "H"}, nullptr, false,
       nullptr, false, "the answer carries 2 RelatesTo headers"},
      {"TwoTimestamps",
       message("<s:Security" + wsse + "><wsu:Timestamp><wsu:Created>A</wsu:Created></wsu:Timestamp></s:Security>" + timestamp),
       {"Body", "H"}, nullptr, false, nullptr, false, "the answer carries 2 Timestamps"},
      {"OtherNamespace", message("<x:RelatesTo xmlns:x=\"urn:x\" wsu:Id=\"R\">urn:request</x:RelatesTo>"), {"Body", "R"},
       nullptr, false, nullptr, false, ""},
      {"NoHeader", kOpen + body, {"Body"}, nullptr, false, nullptr, false, ""},
  };
  for (const auto& row : rows) {
    ParsedMessage parsed(row.xml);
    ASSERT_TRUE(parsed.ok()) << row.name;
    AnswerHeaders headers;
    // headers starts at its defaults, and each row checks every field this call fills.
    readSignedBindingHeaders(parsed.root(), row.signedIds, &headers);
    // Every row expects this set, including rows whose problem is not empty.
    EXPECT_TRUE(headers.signedAnswer) << row.name;
    EXPECT_EQ(row.relatesTo != nullptr, headers.relatesTo.has_value()) << row.name;
    // Values are compared only when both sides have one; a mismatch in presence already fails the
    // has_value check above.
    if (row.relatesTo != nullptr && headers.relatesTo) {
      EXPECT_EQ(row.relatesTo, *headers.relatesTo) << row.name;
    }
    EXPECT_EQ(row.unsignedRelatesTo, headers.unsignedRelatesTo) << row.name;
    EXPECT_EQ(row.created != nullptr, headers.created.has_value()) << row.name;
    if (row.created != nullptr && headers.created) {
      EXPECT_EQ(row.created, *headers.created) << row.name;
    }
    EXPECT_EQ(row.unsignedTimestamp, headers.unsignedTimestamp) << row.name;
    EXPECT_EQ(row.problem, headers.problem) << row.name;
  }
}

// Here trustStoreFromPem reads through a credential cache over the POSIX file system. An empty
// path and a file that does not exist both give null.
TEST(MessageTrust, TrustStoreNeedsACertificate) {
  certs::CCredentialCache cache(platform::FileSystem::posix());
  EXPECT_EQ(nullptr, trustStoreFromPem("", cache));
  EXPECT_EQ(nullptr, trustStoreFromPem("/nonexistent/ca.pem", cache));
}

// A self-signed certificate with this subject (EC keys: fast, and the checks only compare).
struct TestCertificate {
  // Owned by this object and freed by its destructor.
  X509* certificate = nullptr;
  // With no key given, a fresh P-256 key is made and freed after signing. A key passed in stays
  // the caller's, which lets office and officeKeyRenamed below share one key.
  explicit TestCertificate(const std::vector<std::pair<std::string, std::string>>& subject, EVP_PKEY* key = nullptr) {
    EVP_PKEY* own = key != nullptr ? key : EVP_EC_gen("P-256");
    certificate = X509_new();
    // The version field counts from zero, so 2 makes an X.509 v3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from now until 3600 seconds later, which is enough for one test run.
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    for (const auto& attribute : subject) {
      X509_NAME_add_entry_by_txt(name, attribute.first.c_str(), MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(attribute.second.c_str()), -1, -1, 0);
    }
    // The issuer is the subject itself, and the certificate is signed with its own key under
    // SHA-256, so it is self-signed.
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, own);
    X509_sign(certificate, own, EVP_sha256());
    // X509_set_pubkey keeps its own reference to the key, so freeing the generated key here leaves
    // the certificate whole.
    if (key == nullptr) EVP_PKEY_free(own);
  }
  ~TestCertificate() { X509_free(certificate); }
};

// Only RSA with SHA-1 or SHA-256 is accepted; HMAC, DSA, ECDSA, RSA with SHA-512 and none are all
// refused. Digest URIs must match exactly: a trailing space, the empty string and null are
// refused.
TEST(MessageTrust, SignatureMethods) {
  EXPECT_TRUE(isAcceptedSignatureMethod(SOAP_SMD_VRFY_RSA_SHA1));
  EXPECT_TRUE(isAcceptedSignatureMethod(SOAP_SMD_VRFY_RSA_SHA256));
  for (const int refused : {SOAP_SMD_HMAC_SHA1, SOAP_SMD_HMAC_SHA256, SOAP_SMD_VRFY_DSA_SHA1, SOAP_SMD_VRFY_ECDSA_SHA256,
                            SOAP_SMD_VRFY_RSA_SHA512, SOAP_SMD_NONE}) {
    // Printed in hex so a failing constant is easy to identify.
    EXPECT_FALSE(isAcceptedSignatureMethod(refused)) << std::hex << refused;
  }
  EXPECT_TRUE(isAcceptedDigestMethod("http://www.w3.org/2000/09/xmldsig#sha1"));
  EXPECT_TRUE(isAcceptedDigestMethod("http://www.w3.org/2001/04/xmlenc#sha256"));
  for (const char* refused : {"http://www.w3.org/2001/04/xmldsig-more#md5", "http://www.w3.org/2001/04/xmlenc#sha512",
                              "http://www.w3.org/2001/04/xmldsig-more#sha384", "http://www.w3.org/2000/09/xmldsig#sha1 ", ""}) {
    EXPECT_FALSE(isAcceptedDigestMethod(refused)) << refused;
  }
  EXPECT_FALSE(isAcceptedDigestMethod(nullptr));
}

// A null token passes, as FallbackKey shows. Pinning a certificate refuses a reissue with the same
// subject, while a subject policy accepts it. The office's key under the insurer's name is still
// reported as the office's own certificate, even where a wide subject would match.
TEST(MessageTrust, SignerPolicy) {
  const TestCertificate insurer({{"CN", "Test Insurer"}, {"O", "TAVRIN Tests"}});
  const TestCertificate reissued({{"CN", "Test Insurer"}, {"O", "TAVRIN Tests"}});  // same subject, other key
  const TestCertificate other({{"CN", "Another Party"}, {"O", "TAVRIN Tests"}});
  EVP_PKEY* officeKey = EVP_EC_gen("P-256");
  const TestCertificate office({{"CN", "Test Dental Office"}, {"O", "TAVRIN Tests"}}, officeKey);
  // The office's key under the insurer's name is still the office's.
  const TestCertificate officeKeyRenamed({{"CN", "Test Insurer"}, {"O", "TAVRIN Tests"}}, officeKey);
  // Safe to free now, because each certificate made with this key holds its own reference.
  EVP_PKEY_free(officeKey);

  // byCertificate trusts only this exact peer certificate, and ownCertificates lists the
  // certificates the office signs with.
  SignerPolicy byCertificate;
  byCertificate.peerCertificate = insurer.certificate;
  byCertificate.ownCertificates = {office.certificate};
  SignerPolicy bySubject;
  // Each comma-separated identifier=value pair must be found whole in the signer's subject.
  bySubject.peerSubject = "2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests";
  bySubject.ownCertificates = {office.certificate};
  SignerPolicy byWideSubject;  // matches the office too
  // Spaces around '=' are tolerated here, as they are in WholeAttributes below.
  byWideSubject.peerSubject = "2.5.4.10 = TAVRIN Tests";
  byWideSubject.ownCertificates = {office.certificate};
  SignerPolicy anyClient;
  // With no required peer, any signer that is not one of the office's own certificates passes.
  anyClient.requirePeer = false;

  // Problems are checked by their ending only, because the start names the signer, which differs
  // from case to case.
  const std::string notInsurer = " is not the insurer";
  const std::string isOffice = " is not the insurer (it is the office's own certificate)";
  const struct {
    const char* name;
    X509* token;
    const SignerPolicy& policy;
    std::string problem;  // "" or its end
  } cases[] = {
      {"FallbackKey", nullptr, byCertificate, ""},
      {"TheCertificate", insurer.certificate, byCertificate, ""},
      {"SameSubjectOtherKey", reissued.certificate, byCertificate, notInsurer},
      {"Other", other.certificate, byCertificate, notInsurer},
      {"Office", office.certificate, byCertificate, isOffice},
      {"SubjectMatch", reissued.certificate, bySubject, ""},
      {"SubjectOfOther", other.certificate, bySubject, notInsurer},
      {"WideSubjectOther", other.certificate, byWideSubject, ""},
      {"WideSubjectOffice", office.certificate, byWideSubject, isOffice},
      {"OfficeKeyRenamed", officeKeyRenamed.certificate, bySubject, isOffice},
      {"AnyClient", other.certificate, anyClient, ""},
  };
  for (const auto& c : cases) {
    const std::string problem = signerProblem(c.token, c.policy);
    if (c.problem.empty()) {
      EXPECT_EQ("", problem) << c.name;
    } else {
      // Ensures the substr below never asks for more characters than the message holds.
      ASSERT_GE(problem.size(), c.problem.size()) << c.name;
      EXPECT_EQ(c.problem, problem.substr(problem.size() - c.problem.size())) << c.name << ": " << problem;
      // Every refusal must begin by naming the signer, with its first attribute in dotted form.
      EXPECT_EQ(0u, problem.find("the signer 2.5.4.3=")) << problem;
    }
  }
}

// Values match whole: "Test" and "Test Insurer Two" fail against "Test Insurer", and "595" and
// "59570" fail against "5957". A quoted value may hold a comma, and spaces around names and values
// are ignored. An empty text, a trailing comma, or any one absent pair of a list all fail.
TEST(CertificateText, WholeAttributes) {
  const TestCertificate certificate(
      {{"CN", "Test Insurer"}, {"O", "TAVRIN, Tests"}, {"2.16.840.1.113883.3.20.2", "5957"}});
  const X509_NAME* name = X509_get_subject_name(certificate.certificate);
  const struct {
    const char* wanted;
    bool has;
  } cases[] = {
      {"2.5.4.3=Test Insurer", true},
      {" 2.5.4.3 = Test Insurer ", true},
      {"2.5.4.3=Test Insurer, 2.16.840.1.113883.3.20.2=5957", true},
      {"2.5.4.10=\"TAVRIN, Tests\"", true},
      {"2.5.4.3=Test", false},
      {"2.5.4.3=Test Insurer Two", false},
      {"2.16.840.1.113883.3.20.2=595", false},
      {"2.16.840.1.113883.3.20.2=59570", false},
      {"2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN", false},
      {"", false},
      {"2.5.4.3=Test Insurer,", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.has, certs::nameHasAttributes(name, c.wanted)) << c.wanted;
}

}  // namespace
