/*
 * Turns X509 names and fields into text through OpenSSL calls. Names are read entry by entry, with
 * values converted to UTF-8 and quoted where they would read ambiguously. oidNameText writes the
 * OID form, and nameHasAttributes splits both the wanted text and that form back into attributes,
 * at commas outside quotes, to compare whole attributes. The other functions format the serial
 * number and signature algorithm, derive the hash kind and environment from text, check validity
 * against the current time and pick the CRL addresses.
 */
#include "certs/certificate_text.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "certs/openssl_handles.h"
#include "util/text.h"

namespace certs {

std::string firstOpensslErrorText() {
  // ERR_peek_error reads the earliest queued error without removing it, so the queue stays for
  // later readers; 0 means the queue is empty.
  const unsigned long code = ERR_peek_error();
  if (code == 0) return std::string();
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

namespace {

std::string utf8Value(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  // A failed UTF-8 conversion yields an empty value, indistinguishable from an empty attribute.
  if (length < 0) return std::string();
  std::string value(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return value;
}

// Quoted as the certificate store's name texts quote a value that would otherwise read ambiguously.
std::string quotedIfNeeded(const std::string& value) {
  // For example, "Smith, John" has a comma and becomes "\"Smith, John\""; " A" is quoted for its
  // leading blank.
  const bool needs = value.find_first_of(",+=\"\r\n<>#;") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    // Inner quotes are doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string oidNameText(const X509_NAME* name) {
  std::string text;
  if (name == nullptr) return text;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    char oid[128];
    // The last argument 1 makes OBJ_obj2txt always write the dotted number, never a short name; an
    // entry whose OID cannot be written is left out entirely.
    if (OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1) <= 0) continue;
    if (!text.empty()) text += ", ";
    text += oid;
    text += '=';
    text += quotedIfNeeded(utf8Value(entry));
  }
  return text;
}

namespace {

// "oid=value" with blanks around the OID and the value cut.
std::string normalAttribute(const std::string& text) {
  const std::string::size_type equals = text.find('=');
  if (equals == std::string::npos) return util::trim(text);
  return util::trim(text.substr(0, equals)) + "=" + util::trim(text.substr(equals + 1));
}

// The attributes of an OID-form list, split at the commas outside quotes.
std::vector<std::string> attributeList(const std::string& text) {
  std::vector<std::string> attributes;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    // Each quote flips the state, so a doubled inner quote flips twice and stays inside: in
    // "a""b",x only the last comma splits. The quotes stay in the attribute, so matches are
    // against the quoted form oidNameText writes.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      attributes.push_back(normalAttribute(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last piece is always pushed, so an empty text or a trailing comma gives an empty
  // attribute, which makes nameHasAttributes return false.
  attributes.push_back(normalAttribute(current));
  return attributes;
}

}  // namespace

bool nameHasAttributes(const X509_NAME* name, const std::string& attributes) {
  const std::vector<std::string> wanted = attributeList(attributes);
  const std::vector<std::string> present = attributeList(oidNameText(name));
  for (const std::string& attribute : wanted) {
    if (attribute.empty()) return false;
    bool found = false;
    // Exact comparison after trimming: OID, value and letter case must all agree.
    for (const std::string& candidate : present) found = found || candidate == attribute;
    if (!found) return false;
  }
  return !wanted.empty();
}

bool nameHasWholeAttribute(const X509_NAME* name, const std::string& searchText) {
  const std::string wanted = util::trim(searchText);
  if (wanted.empty()) return true;
  if (name == nullptr) return false;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const std::string value = utf8Value(entry);
    // A bare value matches whichever attribute holds it: "Test" matches a common name or an
    // organisation equal to "Test".
    if (util::trim(value) == wanted) return true;
    char oid[128];
    if (OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1) > 0 &&
        util::trim(std::string(oid) + "=" + quotedIfNeeded(value)) == wanted) {
      return true;
    }
  }
  return false;
}

std::string simpleNameText(const X509_NAME* name) {
  std::string text;
  if (name == nullptr) return text;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    if (!text.empty()) text += ", ";
    text += quotedIfNeeded(utf8Value(X509_NAME_get_entry(name, i)));
  }
  return text;
}

std::string onelineNameText(const X509_NAME* name) {
  char text[256] = "";
  // Names longer than the buffer are cut off; a null name gives "".
  if (name != nullptr) X509_NAME_oneline(name, text, sizeof text);
  return text;
}

std::string integerText(const ASN1_INTEGER* value) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || value == nullptr) return std::string();
  if (i2a_ASN1_INTEGER(bio.get(), value) <= 0) return std::string();
  char line[256] = "";
  // Only the first line the memory BIO holds is read, with trailing CR and LF removed.
  if (BIO_gets(bio.get(), line, sizeof line) <= 0) return std::string();
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string signatureAlgorithmName(const X509* certificate) {
  const int nid = X509_get_signature_nid(certificate);
  const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
  return name != nullptr ? name : std::string();
}

int hashKindOf(const std::string& signatureAlgorithmName) {
  // Upper-casing makes the search ignore case: "sha256WithRSAEncryption" gives kHashKindSha256,
  // while "sha1WithRSAEncryption" gives the other kind.
  return util::toUpper(signatureAlgorithmName).find("SHA256") != std::string::npos ? kHashKindSha256
                                                                                   : kHashKindSha1OrOther;
}

int environmentOf(const std::string& issuerText) {
  // Case-sensitive: an issuer text "TEST CA" counts as production.
  return issuerText.find("Test") != std::string::npos ? kEnvironmentTest : kEnvironmentProduction;
}

int validityNow(const X509* certificate) {
  // X509_cmp_current_time is positive when the time is later than now and negative when earlier;
  // its 0 for a time it cannot compare passes both tests.
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) return -1;
  if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) return 1;
  return 0;
}

void crlDistributionPoints(const X509* certificate, std::string* primary, std::string* alternate) {
  primary->clear();
  alternate->clear();
  auto* points = static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
  if (points == nullptr) return;
  const int count = sk_DIST_POINT_num(points);
  const DIST_POINT* point = count > 0 ? sk_DIST_POINT_value(points, count - 1) : nullptr;
  // Only the last distribution point is looked at, and only when its name is the full-name choice
  // (type 0), not a relative name.
  if (point != nullptr && point->distpoint != nullptr && point->distpoint->type == 0) {
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    const int n = sk_GENERAL_NAME_num(names);
    const GENERAL_NAME* last = n > 0 ? sk_GENERAL_NAME_value(names, n - 1) : nullptr;
    auto uriOf = [](const GENERAL_NAME* name) {
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                         static_cast<std::size_t>(ASN1_STRING_length(uri)));
    };
    // Names [uriA, uriB] give primary uriA and alternate uriB; [dirName, uriB] give primary uriB
    // only; [uriA, dirName] leave both empty.
    if (last != nullptr && last->type == GEN_URI) {
      *primary = uriOf(last);
      const GENERAL_NAME* before = n > 1 ? sk_GENERAL_NAME_value(names, n - 2) : nullptr;
      if (before != nullptr && before->type == GEN_URI) {
        *alternate = *primary;
        *primary = uriOf(before);
      }
    }
  }
  CRL_DIST_POINTS_free(points);
}

}  // namespace certs
