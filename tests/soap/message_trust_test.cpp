// How a received signature's KeyInfo is resolved against the insurer's pinned certificate: a
// reference (SubjectKeyIdentifier, IssuerSerial, thumbprint, none) resolves only to that
// certificate, anything naming another one or a form we do not resolve is refused; and the
// distinguished names and serial numbers such references carry; and the certificate a signature
// carries, taken once: the pinned certificate itself when the token is its very bytes. Tables over
// KeyInfo structures as the toolkit reads them, with certificates made here.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <new>
#include <string>
#include <vector>

#include "soap/key_reference.h"
#include "support/pki_maker.h"

namespace {

const char kSkiType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509SubjectKeyIdentifier";
const char kThumbprintType[] = "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
const char kX509Type[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";

// A certificate issued under `issuer` (a name of its own, not signed by it: only names, serials
// and identifiers are compared here), with a SubjectKeyIdentifier extension when asked.
struct TestCertificate {
  X509* certificate = nullptr;
  TestCertificate(const std::string& commonName, long serial, bool withSki,
                  const std::vector<std::pair<std::string, std::string>>& issuer) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    for (const auto& attribute : issuer) {
      X509_NAME_add_entry_by_txt(X509_get_issuer_name(certificate), attribute.first.c_str(), MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(attribute.second.c_str()), -1, -1, 0);
    }
    X509_set_pubkey(certificate, key);
    if (withSki) {
      X509V3_CTX context;
      X509V3_set_ctx(&context, nullptr, certificate, nullptr, nullptr, 0);
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_key_identifier, "hash");
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    EVP_PKEY_free(key);
  }
  ~TestCertificate() { X509_free(certificate); }
};

const std::vector<std::pair<std::string, std::string>> kIssuer = {
    {"C", "CA"}, {"O", "Example, Inc."}, {"CN", "TAVRIN Test CA"}};

class KeyReferences : public ::testing::Test {
 protected:
  KeyReferences() : soap_(soap_new()) { setupPexaContext(soap_); }
  ~KeyReferences() override {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  template <typename T>
  T* make() {
    return new (soap_malloc(soap_, sizeof(T))) T();
  }
  char* text(const std::string& value) { return soap_strdup(soap_, value.c_str()); }
  char* base64(const unsigned char* data, int size) { return soap_s2base64(soap_, data, nullptr, size); }
  char* base64(const std::string& bytes) {
    return base64(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  }

  std::string der(X509* certificate) {
    unsigned char* out = nullptr;
    const int size = i2d_X509(certificate, &out);
    std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
    OPENSSL_free(out);
    return bytes;
  }
  std::string ski(X509* certificate) {
    const ASN1_OCTET_STRING* value = X509_get0_subject_key_id(certificate);
    if (value != nullptr) return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_pubkey_digest(certificate, EVP_sha1(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
  }
  std::string thumbprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha1(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
  }

  ds__KeyInfoType* keyInfo() { return make<ds__KeyInfoType>(); }
  _wsse__SecurityTokenReference* reference(ds__KeyInfoType* info) {
    info->wsse__SecurityTokenReference = make<_wsse__SecurityTokenReference>();
    return info->wsse__SecurityTokenReference;
  }
  ds__KeyInfoType* keyIdentifier(const char* valueType, const std::string& bytes) {
    ds__KeyInfoType* info = keyInfo();
    _wsse__KeyIdentifier* identifier = make<_wsse__KeyIdentifier>();
    identifier->ValueType = text(valueType);
    identifier->__item = base64(bytes);
    reference(info)->KeyIdentifier = identifier;
    return info;
  }
  ds__X509DataType* issuerSerial(const std::string& issuer, const std::string& serial) {
    ds__X509DataType* data = make<ds__X509DataType>();
    data->X509IssuerSerial = make<ds__X509IssuerSerialType>();
    data->X509IssuerSerial->X509IssuerName = text(issuer);
    data->X509IssuerSerial->X509SerialNumber = text(serial);
    return data;
  }
  ds__KeyInfoType* tokenReference(const char* uri, const char* valueType) {
    ds__KeyInfoType* info = keyInfo();
    _wsse__Reference* target = make<_wsse__Reference>();
    target->URI = text(uri);
    target->ValueType = valueType != nullptr ? text(valueType) : nullptr;
    reference(info)->Reference = target;
    return info;
  }

  struct soap* soap_;
};

TEST_F(KeyReferences, ResolveOnlyToThePinnedCertificate) {
  const TestCertificate pinned("Test Insurer", 4096, true, kIssuer);
  const TestCertificate pinnedWithoutSki("Test Insurer", 4097, false, kIssuer);
  const TestCertificate other("Another Party", 4098, true, kIssuer);
  X509* pin = pinned.certificate;

  ds__KeyInfoType* withStrIssuerSerial = keyInfo();
  reference(withStrIssuerSerial)->ds__X509Data = issuerSerial("CN=TAVRIN Test CA,O=Example\\, Inc.,C=CA", "4096");
  ds__KeyInfoType* withDsIssuerSerial = keyInfo();
  withDsIssuerSerial->X509Data = issuerSerial("C=CA, O=\"Example, Inc.\", CN=TAVRIN Test CA", "4096");
  ds__KeyInfoType* otherSerial = keyInfo();
  reference(otherSerial)->ds__X509Data = issuerSerial("CN=TAVRIN Test CA,O=Example\\, Inc.,C=CA", "4098");
  ds__KeyInfoType* otherIssuer = keyInfo();
  reference(otherIssuer)->ds__X509Data = issuerSerial("CN=Another CA,O=Example\\, Inc.,C=CA", "4096");
  ds__KeyInfoType* dsSki = keyInfo();
  dsSki->X509Data = make<ds__X509DataType>();
  dsSki->X509Data->X509SKI = base64(ski(pin));
  ds__KeyInfoType* embedded = keyInfo();
  embedded->X509Data = make<ds__X509DataType>();
  embedded->X509Data->X509Certificate = base64(der(other.certificate));
  ds__KeyInfoType* keyName = keyInfo();
  keyName->KeyName = text("insurer");
  ds__KeyInfoType* keyValue = keyInfo();
  keyValue->KeyValue = make<ds__KeyValueType>();
  ds__KeyInfoType* subjectName = keyInfo();
  subjectName->X509Data = make<ds__X509DataType>();
  subjectName->X509Data->X509SubjectName = text("CN=Test Insurer");
  // Every reference present must name the pin: one that names another refuses the whole.
  ds__KeyInfoType* mixed = keyIdentifier(kSkiType, ski(pin));
  mixed->X509Data = issuerSerial("CN=TAVRIN Test CA,O=Example\\, Inc.,C=CA", "4098");

  const std::string notTheInsurers = "does not name the insurer's certificate";
  const struct {
    const char* name;
    ds__KeyInfoType* keyInfo;
    X509* pinned;
    KeyNaming naming;
    std::string problem;  // a part of it, for kRefused
  } cases[] = {
      {"NoKeyInfo", nullptr, pin, KeyNaming::kPinned, ""},
      {"NoKeyInfoNoPin", nullptr, nullptr, KeyNaming::kRefused, "the signature names no key, and no certificate"},
      {"EmptyKeyInfo", keyInfo(), pin, KeyNaming::kPinned, ""},
      {"Token", tokenReference("#X509Token", kX509Type), pin, KeyNaming::kToken, ""},
      {"TokenWithoutValueType", tokenReference("#X509Token", nullptr), nullptr, KeyNaming::kToken, ""},
      {"TokenOfAnotherType", tokenReference("#T", "urn:saml"), pin, KeyNaming::kRefused, "a token of type \"urn:saml\""},
      {"OutsideTheMessage", tokenReference("http://attacker/cert", nullptr), pin, KeyNaming::kRefused,
       "\"http://attacker/cert\" points outside the message"},
      {"EmbeddedCertificate", embedded, pin, KeyNaming::kToken, ""},
      {"Ski", keyIdentifier(kSkiType, ski(pin)), pin, KeyNaming::kPinned, ""},
      {"SkiComputedWithoutExtension", keyIdentifier(kSkiType, ski(pinnedWithoutSki.certificate)),
       pinnedWithoutSki.certificate, KeyNaming::kPinned, ""},
      {"SkiOfAnother", keyIdentifier(kSkiType, ski(other.certificate)), pin, KeyNaming::kRefused,
       "(SubjectKeyIdentifier) " + notTheInsurers},
      {"SkiWithoutPin", keyIdentifier(kSkiType, ski(pin)), nullptr, KeyNaming::kRefused,
       "names its key by reference, and no certificate of the insurer is configured to resolve it"},
      {"Thumbprint", keyIdentifier(kThumbprintType, thumbprint(pin)), pin, KeyNaming::kPinned, ""},
      {"ThumbprintOfAnother", keyIdentifier(kThumbprintType, thumbprint(other.certificate)), pin, KeyNaming::kRefused,
       "(thumbprint) " + notTheInsurers},
      {"ThumbprintIsNoSki", keyIdentifier(kSkiType, thumbprint(pin)), pin, KeyNaming::kRefused, notTheInsurers},
      {"CertificateAsKeyIdentifier", keyIdentifier(kX509Type, der(pin)), pin, KeyNaming::kPinned, ""},
      {"OtherCertificateAsKeyIdentifier", keyIdentifier(kX509Type, der(other.certificate)), pin, KeyNaming::kRefused,
       notTheInsurers},
      {"UnknownKeyIdentifier", keyIdentifier("urn:x", "abc"), pin, KeyNaming::kRefused, "a KeyIdentifier of type \"urn:x\""},
      {"IssuerSerial", withStrIssuerSerial, pin, KeyNaming::kPinned, ""},
      {"IssuerSerialInKeyInfoOtherOrder", withDsIssuerSerial, pin, KeyNaming::kPinned, ""},
      {"OtherSerial", otherSerial, pin, KeyNaming::kRefused, "(IssuerSerial) " + notTheInsurers},
      {"OtherIssuer", otherIssuer, pin, KeyNaming::kRefused, "(IssuerSerial) " + notTheInsurers},
      {"X509Ski", dsSki, pin, KeyNaming::kPinned, ""},
      {"KeyName", keyName, pin, KeyNaming::kRefused, "by KeyName, which is not accepted"},
      {"KeyValue", keyValue, pin, KeyNaming::kRefused, "by KeyValue, which is not accepted"},
      {"SubjectName", subjectName, pin, KeyNaming::kRefused, "by X509SubjectName, which is not accepted"},
      {"MixedReferences", mixed, pin, KeyNaming::kRefused, "(IssuerSerial) " + notTheInsurers},
  };
  for (const auto& c : cases) {
    const KeyResolution resolution = resolveKeyInfo(soap_, c.keyInfo, c.pinned);
    EXPECT_EQ(static_cast<int>(c.naming), static_cast<int>(resolution.naming)) << c.name << ": " << resolution.problem;
    if (c.naming == KeyNaming::kRefused) {
      EXPECT_NE(std::string::npos, resolution.problem.find(c.problem)) << c.name << ": " << resolution.problem;
    } else {
      EXPECT_EQ("", resolution.problem) << c.name;
    }
  }
}

TEST(KeyReferenceNames, DistinguishedNames) {
  const TestCertificate certificate("Test Insurer", 1, false, kIssuer);
  const X509_NAME* issuer = X509_get_issuer_name(certificate.certificate);
  const struct {
    const char* text;
    bool matches;
  } cases[] = {
      {"CN=TAVRIN Test CA,O=Example\\, Inc.,C=CA", true},
      {"CN=TAVRIN Test CA, O=Example\\, Inc., C=CA", true},
      {"C=CA, O=Example\\, Inc., CN=TAVRIN Test CA", true},  // certificate order
      {"cn=tavrin  test ca; o=\"Example, Inc.\"; c=ca", true},
      {"2.5.4.3=TAVRIN Test CA, 2.5.4.10=Example\\2C Inc., OID.2.5.4.6=CA", true},
      {"CN=TAVRIN Test CA,O=Example\\, Inc.", false},  // an attribute missing
      {"CN=TAVRIN Test CA,O=Example\\, Inc.,C=US", false},
      {"CN=TAVRIN Test CA,O=Example, Inc.,C=CA", false},  // "Inc." is no attribute
      {"CN=TAVRIN Test CA+O=Example\\, Inc.,C=CA", false},  // two attributes in one RDN
      {"CN=TAVRIN Test CA,O=Example\\, Inc.,C=CA,CN=More", false},
      {"XX=TAVRIN Test CA,O=Example\\, Inc.,C=CA", false},
      {"CN=#0c0e", false},
      {"CN=\"TAVRIN Test CA", false},
      {"TAVRIN Test CA", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.matches, distinguishedNameMatches(c.text, issuer)) << c.text;
}

TEST(KeyReferenceNames, SerialNumbers) {
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, 4096);
  BIGNUM* big = nullptr;
  BN_dec2bn(&big, "730750818665451459101842416358141509827966271488");  // 2^159: 20 bytes
  ASN1_INTEGER* large = BN_to_ASN1_INTEGER(big, nullptr);
  const struct {
    const char* text;
    const ASN1_INTEGER* serial;
    bool matches;
  } cases[] = {
      {"4096", serial, true},
      {" 4096 ", serial, true},
      {"004096", serial, true},
      {"4097", serial, false},
      {"0x1000", serial, false},
      {"1000", serial, false},  // hexadecimal digits are not decimal
      {"4096.0", serial, false},
      {"+4096", serial, false},
      {"-", serial, false},
      {"", serial, false},
      {"730750818665451459101842416358141509827966271488", large, true},
      {"730750818665451459101842416358141509827966271489", large, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.matches, serialNumberMatches(c.text, c.serial)) << c.text;
  ASN1_INTEGER_free(serial);
  ASN1_INTEGER_free(large);
  BN_free(big);
}

// The signing token of a received header, as the toolkit would take it, against a plug-in store
// that holds the authority and the pinned certificate (trusted as itself, as enableMessageTrust
// sets it up).
TEST(SigningTokens, TakenOnceThePinnedCertificateNotDecodedAgain) {
  const testpki::Name authorityName = {{"CN", "Authority"}};
  const testpki::Key authorityKey = testpki::newKey();
  const testpki::Certificate authority = testpki::makeCertificate(authorityName, authorityKey, 1);
  X509_EXTENSION* isAuthority = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(authority.get(), isAuthority, -1);
  X509_EXTENSION_free(isAuthority);
  X509_sign(authority.get(), authorityKey.get(), EVP_sha256());
  const testpki::Certificate pinned = testpki::makeCertificate({{"CN", "Pinned Insurer"}}, testpki::newKey(), 2);
  const testpki::Certificate other =
      testpki::makeCertificate({{"CN", "Insurer"}}, testpki::newKey(), 3, &authorityName, &authorityKey);
  const testpki::Certificate rogue = testpki::makeCertificate({{"CN", "Pinned Insurer"}}, testpki::newKey(), 2);
  const std::string pinnedDer = testpki::derOf(pinned);

  enum class Form { kToken, kKeyInfoCertificate, kMissingToken };
  enum class Taken { kPinned, kDecoded, kNone };
  const struct {
    const char* name;
    Form form;
    X509* carried;
    bool withPin;
    Taken taken;
  } cases[] = {
      {"the pinned certificate as a token", Form::kToken, pinned.get(), true, Taken::kPinned},
      {"the pinned certificate in the KeyInfo", Form::kKeyInfoCertificate, pinned.get(), true, Taken::kPinned},
      {"a certificate of the authority", Form::kToken, other.get(), true, Taken::kDecoded},
      {"the pinned certificate, no pin given", Form::kToken, pinned.get(), false, Taken::kDecoded},
      // Same name and serial as the pin, another key: not the pin, and nobody vouches for it.
      {"a look-alike of the pinned certificate", Form::kToken, rogue.get(), true, Taken::kNone},
      {"a reference to a token that is not there", Form::kMissingToken, pinned.get(), true, Taken::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct soap* soap = soap_new();
    setupPexaContext(soap);
    soap_register_plugin(soap, soap_wsse);
    auto* wsse = static_cast<struct soap_wsse_data*>(soap_lookup_plugin(soap, soap_wsse_id));
    ASSERT_NE(wsse, nullptr);
    wsse->store = X509_STORE_new();
    X509_STORE_add_cert(wsse->store, authority.get());
    X509_STORE_add_cert(wsse->store, pinned.get());
    X509_STORE_set_flags(wsse->store, X509_V_FLAG_PARTIAL_CHAIN);
    switch (c.form) {
      case Form::kToken:
        soap_wsse_add_BinarySecurityTokenX509(soap, "X509Token", c.carried);
        soap_wsse_add_KeyInfo_SecurityTokenReferenceURI(soap, "#X509Token", wsse_X509v3URI);
        break;
      case Form::kKeyInfoCertificate:
        soap_wsse_add_KeyInfo_X509Certificate(soap, c.carried);
        break;
      case Form::kMissingToken:
        soap_wsse_add_BinarySecurityTokenX509(soap, "X509Token", c.carried);
        soap_wsse_add_KeyInfo_SecurityTokenReferenceURI(soap, "#Elsewhere", wsse_X509v3URI);
        break;
    }
    ASSERT_NE(soap_wsse_KeyInfo(soap), nullptr);
    const SigningToken token =
        resolveSigningToken(soap, c.withPin ? pinned.get() : nullptr, c.withPin ? pinnedDer : std::string());
    // A refused token leaves the message whole, for the toolkit to refuse it its own way.
    EXPECT_NE(soap_wsse_Security(soap), nullptr);
    EXPECT_NE(soap_wsse_KeyInfo(soap), nullptr);
    switch (c.taken) {
      case Taken::kPinned:
        EXPECT_EQ(token.certificate, pinned.get());
        EXPECT_EQ(token.decoded, nullptr);
        break;
      case Taken::kDecoded:
        ASSERT_NE(token.certificate, nullptr);
        EXPECT_EQ(token.certificate, token.decoded.get());
        EXPECT_EQ(X509_cmp(token.certificate, c.carried), 0);
        break;
      case Taken::kNone:
        EXPECT_EQ(token.certificate, nullptr);
        EXPECT_EQ(token.decoded, nullptr);
        break;
    }
    EXPECT_EQ(soap->error, SOAP_OK);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
}

}  // namespace
