/*
 * Judges how a received signature's KeyInfo names its verifying key, and finds the certificate a
 * message carries. resolveKeyInfo treats a local "#id" token reference, an X509Certificate or an
 * HMAC KeyIdentifier as kToken; any other KeyInfo has every reference in it fed to a
 * ReferenceCheck, which compares each with the pinned certificate and gives the verdict.
 * resolveSigningToken takes the DER bytes the toolkit would use, reuses the pinned object when
 * they equal pinnedDer, and runs the toolkit's certificate check while keeping the context's error
 * and Security header as they were. Distinguished names are parsed into RDNs and rebuilt as
 * OpenSSL names in both orders for comparison; serial numbers are compared as big numbers.
 */
#include "soap/key_reference.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "util/text.h"

namespace {

// KeyIdentifier value type matched by thumbprintMatches, against the SHA-1 digest of the pinned
// certificate's whole encoding.
const char kThumbprintSha1Type[] = "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";

// Names some producers write that OpenSSL does not know by that spelling.
const struct {
  // Compared without regard to case, and consulted only after OpenSSL knows neither the type as
  // written nor its upper-case form.
  const char* alias;
  int nid;
} kAttributeAliases[] = {
    {"E", NID_pkcs9_emailAddress},   {"EMAIL", NID_pkcs9_emailAddress}, {"S", NID_stateOrProvinceName},
    {"STREET", NID_streetAddress},   {"SERIALNUMBER", NID_serialNumber}, {"UID", NID_userId},
};

using Attribute = std::pair<std::string, std::string>;  // type, value
using Rdn = std::vector<Attribute>;

// Deleters let buildName and serialNumberMatches return early without leaking a partly built name
// or a parsed number.
struct NameDeleter {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameDeleter>;
struct BignumDeleter {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;

// -1 marks a character that is no hex digit, which makes readValue take an escaped character
// literally.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one attribute value at text[*at], up to an unescaped separator; false when it does not parse.
bool readValue(const std::string& text, std::string::size_type* at, std::string* value) {
  // Trace: for "CN=Test\, CA,O=X" with *at at 3, the value is "Test, CA" and *at is left on the
  // comma before "O", for parseName to read as the separator.
  std::string::size_type i = *at;
  while (i < text.size() && text[i] == ' ') ++i;
  value->clear();
  if (i < text.size() && text[i] == '#') return false;  // a DER value in hex: not written for these names
  if (i < text.size() && text[i] == '"') {
    // Inside quotes a backslash takes the next character literally; hex pairs are not decoded
    // there.
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      *value += text[i];
    }
    // An unterminated quote fails the whole name.
    if (i >= text.size()) return false;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    *at = i;
    return true;
  }
  std::string::size_type keep = 0;  // length up to the last character that is not an unescaped blank
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == ';' || c == '+') break;
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      const int high = hexValue(text[i + 1]);
      // Two hex digits give one byte ("\2C" becomes a comma); with only one, as in "\4x", the 4
      // itself is kept and x is read next.
      const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        *value += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        *value += text[++i];
      }
      keep = value->size();
      continue;
    }
    *value += c;
    if (c != ' ') keep = value->size();
  }
  value->resize(keep);
  *at = i;
  return true;
}

// The relative distinguished names of text, in the order written.
bool parseName(const std::string& text, std::vector<Rdn>* rdns) {
  // Empty or all-blank text is no name.
  rdns->clear();
  std::string::size_type at = 0;
  if (util::trim(text).empty()) return false;
  rdns->emplace_back();
  while (at < text.size()) {
    // The type runs up to the next '=', trimmed; a part without '=' fails the name.
    const std::string::size_type equals = text.find('=', at);
    if (equals == std::string::npos) return false;
    const std::string type = util::trim(text.substr(at, equals - at));
    if (type.empty()) return false;
    std::string value;
    at = equals + 1;
    if (!readValue(text, &at, &value)) return false;
    rdns->back().emplace_back(type, value);
    if (at >= text.size()) break;
    const char separator = text[at++];
    // '+' adds the next attribute to the same RDN (multi-valued); ',' or ';' opens a new one.
    // "CN=A+UID=b,O=X" gives two RDNs, the first holding two attributes.
    if (separator != '+') rdns->emplace_back();
  }
  // A trailing separator leaves an empty last RDN, so "CN=A," does not parse.
  return !rdns->back().empty();
}

int attributeNid(std::string type) {
  if (type.size() > 4 && strncasecmp(type.c_str(), "OID.", 4) == 0) type = type.substr(4);
  int nid = OBJ_txt2nid(type.c_str());
  // A second try in upper case, so "cn" is found as "CN".
  if (nid == NID_undef) nid = OBJ_txt2nid(util::toUpper(type).c_str());
  for (const auto& alias : kAttributeAliases) {
    if (nid == NID_undef && strcasecmp(alias.alias, type.c_str()) == 0) nid = alias.nid;
  }
  return nid;
}

// The name made of rdns, the first of them outermost (reversed: the order of a certificate).
NamePtr buildName(const std::vector<Rdn>& rdns, bool reversed) {
  NamePtr name(X509_NAME_new());
  if (!name) return nullptr;
  for (std::size_t n = 0; n < rdns.size(); ++n) {
    // With reversed, the last RDN written is added first: "CN=Test CA, O=Example" yields O then
    // CN, the order a certificate stores.
    const Rdn& rdn = rdns[reversed ? rdns.size() - 1 - n : n];
    for (std::size_t k = 0; k < rdn.size(); ++k) {
      const int nid = attributeNid(rdn[k].first);
      // One attribute type unknown to OpenSSL fails the whole name rather than comparing a shorter
      // one.
      if (nid == NID_undef) return nullptr;
      const auto* bytes = reinterpret_cast<const unsigned char*>(rdn[k].second.data());
      // The last argument 0 starts a new RDN for the first attribute; -1 joins each later
      // attribute to that same RDN.
      if (X509_NAME_add_entry_by_NID(name.get(), nid, MBSTRING_UTF8, bytes, static_cast<int>(rdn[k].second.size()), -1,
                                     k == 0 ? 0 : -1) != 1) {
        return nullptr;
      }
    }
  }
  return name;
}

// A null buffer or negative size never matches, so failed base64 decoding counts as a mismatch.
bool sameBytes(const unsigned char* data, int size, const unsigned char* expected, unsigned int expectedSize) {
  return data != nullptr && size >= 0 && static_cast<unsigned int>(size) == expectedSize &&
         std::memcmp(data, expected, expectedSize) == 0;
}

bool skiMatches(const unsigned char* data, int size, X509* pinned) {
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(pinned);
  // The certificate's own Subject Key Identifier extension, when present, is the only value
  // compared.
  if (ski != nullptr) {
    return sameBytes(data, size, ASN1_STRING_get0_data(ski), static_cast<unsigned int>(ASN1_STRING_length(ski)));
  }
  // Without the extension: the SHA-1 of the public key, as the extension is usually made.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return X509_pubkey_digest(pinned, EVP_sha1(), digest, &length) == 1 && sameBytes(data, size, digest, length);
}

bool thumbprintMatches(const unsigned char* data, int size, X509* pinned) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return X509_digest(pinned, EVP_sha1(), digest, &length) == 1 && sameBytes(data, size, digest, length);
}

// The reference's bytes are decoded and compared with X509_cmp; decoding errors are cleared so
// none stay queued for later OpenSSL calls.
bool certificateMatches(const unsigned char* der, int size, X509* pinned) {
  if (der == nullptr || size <= 0) return false;
  const unsigned char* at = der;
  X509* certificate = d2i_X509(nullptr, &at, size);
  const bool same = certificate != nullptr && X509_cmp(certificate, pinned) == 0;
  X509_free(certificate);
  ERR_clear_error();
  return same;
}

// The key references of one KeyInfo, each checked against the pinned certificate.
class ReferenceCheck {
 public:
  ReferenceCheck(struct soap* soap, X509* pinned) : soap_(soap), pinned_(pinned) {}

  // A form our side does not resolve at all.
  void unsupported(const std::string& form) {
    // Only the first unsupported form is kept for the message.
    if (unsupported_.empty()) unsupported_ = form;
  }
  // A reference of this form; matches: whether it names the pinned certificate (when there is one).
  void reference(const std::string& form, bool matches) {
    ++references_;
    // A mismatch is recorded only when a certificate is pinned; the first one found is the one
    // reported.
    if (pinned_ != nullptr && !matches && mismatch_.empty()) mismatch_ = form;
  }

  // Order of verdicts: an unsupported form beats a missing pin, which beats a mismatch. With a pin
  // and no references at all (no KeyInfo) the answer is kPinned.
  KeyResolution verdict() const {
    KeyResolution resolution;
    if (!unsupported_.empty()) {
      resolution.problem = "the signature names its key by " + unsupported_ + ", which is not accepted";
    } else if (pinned_ == nullptr) {
      resolution.problem = references_ == 0 ? "the signature names no key, and no certificate of the insurer is "
                                              "configured to verify it with"
                                            : "the signature names its key by reference, and no certificate of the "
                                              "insurer is configured to resolve it";
    } else if (!mismatch_.empty()) {
      resolution.problem = "the signature's key reference (" + mismatch_ + ") does not name the insurer's certificate";
    } else {
      resolution.naming = KeyNaming::kPinned;
    }
    return resolution;
  }

  struct soap* soap() { return soap_; }
  X509* pinned() { return pinned_; }

 private:
  struct soap* soap_;
  X509* pinned_;
  int references_ = 0;
  std::string unsupported_;
  std::string mismatch_;
};

// The bytes live in the context's memory; a missing text gives null and size 0.
const unsigned char* base64(struct soap* soap, const char* text, int* size) {
  *size = 0;
  if (text == nullptr) return nullptr;
  return reinterpret_cast<const unsigned char*>(soap_base642s(soap, text, nullptr, 0, size));
}

void checkX509Data(ReferenceCheck& check, const ds__X509DataType* data) {
  if (data == nullptr) return;
  X509* pinned = check.pinned();
  // IssuerSerial matches only when both its name and its serial are present and each equals the
  // pinned certificate's issuer and serial.
  if (data->X509IssuerSerial != nullptr) {
    const ds__X509IssuerSerialType* issuerSerial = data->X509IssuerSerial;
    check.reference("IssuerSerial",
                    pinned != nullptr && issuerSerial->X509IssuerName != nullptr &&
                        issuerSerial->X509SerialNumber != nullptr &&
                        distinguishedNameMatches(issuerSerial->X509IssuerName, X509_get_issuer_name(pinned)) &&
                        serialNumberMatches(issuerSerial->X509SerialNumber, X509_get0_serialNumber(pinned)));
  }
  if (data->X509SKI != nullptr) {
    int size = 0;
    const unsigned char* ski = base64(check.soap(), data->X509SKI, &size);
    check.reference("SubjectKeyIdentifier", pinned != nullptr && skiMatches(ski, size, pinned));
  }
  if (data->X509Certificate != nullptr) {
    int size = 0;
    const unsigned char* der = base64(check.soap(), data->X509Certificate, &size);
    check.reference("X509Certificate", pinned != nullptr && certificateMatches(der, size, pinned));
  }
  // A subject name is never accepted, even when it would name the pinned certificate.
  if (data->X509SubjectName != nullptr) check.unsupported("X509SubjectName");
}

void checkKeyIdentifier(ReferenceCheck& check, ds__KeyInfoType* keyInfo) {
  const char* valueType = soap_wsse_get_KeyInfo_SecurityTokenReferenceKeyIdentifierValueType(check.soap(), keyInfo);
  const std::string type = valueType != nullptr ? valueType : "";
  bool (*matches)(const unsigned char*, int, X509*) = nullptr;
  std::string form;
  // The value type picks the comparison; a missing or any other type is unsupported and no bytes
  // are read.
  if (type == wsse_X509v3SubjectKeyIdentifierURI) {
    matches = skiMatches;
    form = "SubjectKeyIdentifier";
  } else if (type == kThumbprintSha1Type) {
    matches = thumbprintMatches;
    form = "thumbprint";
  } else if (type == wsse_X509v3URI) {
    matches = certificateMatches;
    form = "KeyIdentifier certificate";
  } else {
    check.unsupported("a KeyIdentifier of type \"" + type + "\"");
    return;
  }
  int size = 0;
  const unsigned char* data = soap_wsse_get_KeyInfo_SecurityTokenReferenceKeyIdentifier(check.soap(), keyInfo, &size);
  check.reference(form, check.pinned() != nullptr && matches(data, size, check.pinned()));
}

// The DER bytes of the certificate the toolkit would take the verifying key from (what
// soap_wsse_get_KeyInfo_SecurityTokenReferenceX509 decodes); false when the message names none in a
// form taken here.
bool tokenBytes(struct soap* soap, const unsigned char** der, int* size) {
  *der = nullptr;
  *size = 0;
  // A token reference counts only when it is local ("#id"), of X.509 v3 type or untyped, and names
  // a BinarySecurityToken present in the message.
  const char* uri = soap_wsse_get_KeyInfo_SecurityTokenReferenceURI(soap);
  if (uri != nullptr) {
    if (uri[0] != '#') return false;
    const char* referenceType = soap_wsse_get_KeyInfo_SecurityTokenReferenceValueType(soap);
    if (referenceType != nullptr && std::strcmp(referenceType, wsse_X509v3URI) != 0) return false;
    if (soap_wsse_BinarySecurityToken(soap, uri + 1) == nullptr) return false;
    char* tokenType = nullptr;
    unsigned char* data = nullptr;
    // Reading the token may set a fault on the context; the earlier error is put back so this
    // look-ahead changes nothing the toolkit sees.
    const int saved = soap->error;
    const bool read = soap_wsse_get_BinarySecurityToken(soap, uri + 1, &tokenType, &data, size) == SOAP_OK;
    soap->error = saved;
    if (!read || tokenType == nullptr || std::strcmp(tokenType, wsse_X509v3URI) != 0) return false;
    *der = data;
    return *der != nullptr && *size > 0;
  }
  // Without a token reference, only an X509Certificate directly in the KeyInfo is taken.
  const ds__KeyInfoType* keyInfo = soap_wsse_KeyInfo(soap);
  if (keyInfo == nullptr || keyInfo->X509Data == nullptr || keyInfo->X509Data->X509Certificate == nullptr) return false;
  const int saved = soap->error;
  *der = base64(soap, keyInfo->X509Data->X509Certificate, size);
  soap->error = saved;
  return *der != nullptr && *size > 0;
}

}  // namespace

SigningToken resolveSigningToken(struct soap* soap, X509* pinned, const std::string& pinnedDer) {
  SigningToken token;
  const unsigned char* der = nullptr;
  int size = 0;
  if (!tokenBytes(soap, &der, &size)) return token;
  X509* certificate = nullptr;
  // Same bytes as the pinned DER: the pinned object is used and nothing is decoded or owned here.
  if (pinned != nullptr && !pinnedDer.empty() && static_cast<std::size_t>(size) == pinnedDer.size() &&
      std::memcmp(der, pinnedDer.data(), pinnedDer.size()) == 0) {
    certificate = pinned;
  } else {
    const unsigned char* at = der;
    // A decode failure leaves certificate null, which the check below refuses.
    token.decoded.reset(d2i_X509(nullptr, &at, size), X509_free);
    certificate = token.decoded.get();
  }
  // The toolkit answers a certificate it refuses with a fault that also drops the Security header.
  // Both are put back, so that the toolkit's own attempt afterwards finds the message whole and
  // refuses it exactly as it always did.
  _wsse__Security* const security = soap->header != nullptr ? soap->header->wsse__Security : nullptr;
  const int saved = soap->error;
  const bool accepted = certificate != nullptr && soap_wsse_verify_X509(soap, certificate) == SOAP_OK;
  if (soap->header != nullptr) soap->header->wsse__Security = security;
  soap->error = saved;
  ERR_clear_error();
  if (!accepted) {
    // A refused certificate is released, so neither field of the returned token holds it.
    token.decoded.reset();
    return token;
  }
  token.certificate = certificate;
  return token;
}

// The result starts as kToken; only the key-reference path at the end can make it kPinned or
// kRefused.
KeyResolution resolveKeyInfo(struct soap* soap, ds__KeyInfoType* keyInfo, X509* pinned) {
  KeyResolution token;
  token.naming = KeyNaming::kToken;
  const _wsse__SecurityTokenReference* reference = keyInfo != nullptr ? keyInfo->wsse__SecurityTokenReference : nullptr;
  if (reference != nullptr && reference->Reference != nullptr && reference->Reference->URI != nullptr) {
    const char* uri = reference->Reference->URI;
    const char* valueType = reference->Reference->ValueType;
    KeyResolution refused;
    // A URI not beginning with '#' would point outside the message and is refused outright.
    if (uri[0] != '#') {
      refused.problem = std::string("the signature's key reference \"") + uri + "\" points outside the message";
      return refused;
    }
    if (valueType != nullptr && std::strcmp(valueType, wsse_X509v3URI) != 0) {
      refused.problem = std::string("the signature's key reference names a token of type \"") + valueType +
                        "\", which is not accepted";
      return refused;
    }
    // Which token the reference names is left to resolveSigningToken and the toolkit.
    return token;
  }
  if (keyInfo != nullptr && keyInfo->X509Data != nullptr && keyInfo->X509Data->X509Certificate != nullptr) return token;
  const char* identifierType = soap_wsse_get_KeyInfo_SecurityTokenReferenceKeyIdentifierValueType(soap, keyInfo);
  // An HMAC KeyIdentifier is returned as kToken as well, leaving it to the toolkit's own handling.
  if (identifierType != nullptr && std::strcmp(identifierType, ds_hmac_sha1URI) == 0) return token;

  ReferenceCheck check(soap, pinned);
  if (keyInfo != nullptr) {
    if (keyInfo->KeyName != nullptr) check.unsupported("KeyName");
    if (keyInfo->KeyValue != nullptr) check.unsupported("KeyValue");
    if (keyInfo->RetrievalMethod != nullptr) check.unsupported("RetrievalMethod");
    checkX509Data(check, keyInfo->X509Data);
    if (reference != nullptr) {
      if (reference->Embedded != nullptr) check.unsupported("an Embedded token");
      // Reached only for a Reference whose URI is missing; one with a URI returned above.
      if (reference->Reference != nullptr) check.unsupported("a Reference without URI");
      if (reference->KeyIdentifier != nullptr) checkKeyIdentifier(check, keyInfo);
      checkX509Data(check, reference->ds__X509Data);
    }
  }
  return check.verdict();
}

bool distinguishedNameMatches(const std::string& text, const X509_NAME* name) {
  std::vector<Rdn> rdns;
  if (name == nullptr || !parseName(text, &rdns)) return false;
  // The certificate order is tried first, then the order as written, since producers differ.
  for (const bool reversed : {true, false}) {
    const NamePtr parsed = buildName(rdns, reversed);
    if (parsed && X509_NAME_cmp(parsed.get(), name) == 0) {
      ERR_clear_error();
      return true;
    }
  }
  ERR_clear_error();
  return false;
}

bool serialNumberMatches(const std::string& raw, const ASN1_INTEGER* serial) {
  const std::string text = util::trim(raw);
  // An optional leading minus sign is skipped when checking that the rest is all digits.
  const std::string::size_type digitsAt = !text.empty() && text[0] == '-' ? 1 : 0;
  // Rejects "", a lone "-", any non-digit and texts over 200 characters before parsing.
  if (serial == nullptr || text.size() <= digitsAt || text.size() > 200 ||
      text.find_first_not_of("0123456789", digitsAt) != std::string::npos) {
    return false;
  }
  BIGNUM* parsed = nullptr;
  // BN_dec2bn reports how many characters it consumed, sign included; anything short of the whole
  // text fails. " 0123 " trims to "0123" and equals serial 123.
  if (BN_dec2bn(&parsed, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(parsed);
    return false;
  }
  const BignumPtr given(parsed);
  // A serial OpenSSL cannot convert leaves expected null, which never matches.
  const BignumPtr expected(ASN1_INTEGER_to_BN(serial, nullptr));
  return expected && BN_cmp(given.get(), expected.get()) == 0;
}
