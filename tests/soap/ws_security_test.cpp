// The pieces of WS-Security that need no peer: the element name lists that become the wsu:Id list,
// and the soundness checks of a received signed message (tables). The exchange itself, with an
// independent verifier and decryptor, is tested end to end with the driver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "soap/message_trust.h"
#include "soap/ws_security.h"

namespace {

// Each row gives two lists and their expected merge. Commas, spaces and tabs all separate names,
// empty pieces vanish, and a repeated name keeps only its first place. So "wsa5:To,wsa5:Action"
// with "wsa5:Action,korvid:request" gives three names, joined by single spaces.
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
  // Splitting also drops repeats and keeps first-seen order: "a:b,c a:b" gives just two names.
  EXPECT_EQ((std::vector<std::string>{"a:b", "c"}), splitElementNames("a:b,c a:b"));
}

// A message's DOM as the toolkit builds it while receiving.
class ParsedMessage {
 public:
  // Parses the whole text at construction, and ok() reports whether both receiving and parsing
  // succeeded. soap_->is is set in the body, after in_ has been built from the text.
  explicit ParsedMessage(const std::string& xml) : soap_(soap_new()), in_(xml) {
    setupPexaContext(soap_);
    soap_->is = &in_;
    soap_default_xsd__anyType(soap_, &dom_);
    ok_ = soap_begin_recv(soap_) == SOAP_OK && soap_in_xsd__anyType(soap_, nullptr, &dom_, nullptr) != nullptr;
  }
  // Releases deserialized objects, then temporary data, then the context. dom_'s contents live in
  // that memory, so pointers from root() must not outlive this object.
  ~ParsedMessage() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  bool ok() const { return ok_; }
  // The top-level element, which is the envelope in every row below.
  const struct soap_dom_element* root() const { return &dom_; }

 private:
  struct soap* soap_;
  std::istringstream in_;
  struct soap_dom_element dom_;
  bool ok_ = false;
};

// Declares the SOAP 1.1 envelope and the wsu, ds and k prefixes used by the rows' Id attributes
// and answers. Each row appends its own header, body and closing tag.
const std::string kOpen =
    "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:k=\"urn:pexa:v1\">";
const std::string kAnswer = "<k:response><k:Format>CDANET4</k:Format><k:Value>RESP</k:Value></k:response>";

// Each row holds a message, the Ids its signature references, and the expected problem ("" means
// trusted). The Body counts as signed when it or the enclosing envelope is referenced, in either
// SOAP version. An Id value used twice fails even when no reference names it.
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
    // Stops at the first unparsable row, so a broken fixture is never read as a trust verdict.
    ASSERT_TRUE(message.ok()) << row.name;
    EXPECT_EQ(row.problem, findTrustProblem(message.root(), row.signedIds)) << row.name;
    // Any element of the message leads to the same verdict.
    if (message.root()->elts != nullptr) {
      EXPECT_EQ(row.problem, findTrustProblem(message.root()->elts, row.signedIds)) << row.name;
    }
  }
  // A null root has its own problem text instead of being dereferenced.
  EXPECT_EQ("the message was not kept for verification", findTrustProblem(nullptr, {"Body"}));
}

// Both an empty path and a file that does not exist give null rather than an empty store.
TEST(MessageTrust, TrustStoreNeedsACertificate) {
  EXPECT_EQ(nullptr, trustStoreFromPem(""));
  EXPECT_EQ(nullptr, trustStoreFromPem("/nonexistent/ca.pem"));
}

}  // namespace
