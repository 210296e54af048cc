// Texts made from certificates: names in the OID form the store matches against, the serial
// number as OpenSSL writes an integer, the signature hash kind, the issuer's environment and the
// revocation list addresses a certificate names.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "certs/tls_credentials.h"  // the hash kind and environment values

namespace certs {

// The name as text in the OID form: each attribute as its dotted object identifier, "=", and its
// value, attributes separated by ", ", in the certificate's order. A value holding a separator,
// a quote, a line break or leading or trailing blanks is put in double quotes (inner quotes
// doubled). Values are written as UTF-8.
std::string oidNameText(const X509_NAME* name);

// Whether the name carries every attribute of `attributes`, a list in the OID form ("2.5.4.3=Test
// Insurer, 2.5.4.10=TAVRIN Tests", values quoted as oidNameText quotes them), each as a whole
// attribute: OID and value equal after trimming, never part of a value. False for an empty list.
bool nameHasAttributes(const X509_NAME* name, const std::string& attributes);

// The name as values only, separated by ", " (the form a "subject contains" search looks at).
std::string simpleNameText(const X509_NAME* name);

// True when searchText (trimmed) is one whole attribute of name: an attribute's value, trimmed, or
// its "oid=value" text as oidNameText writes it, equals it in full; a part of a value never matches.
// An empty searchText (empty prefix and identifier) is in every name, as it is in every text.
bool nameHasWholeAttribute(const X509_NAME* name, const std::string& searchText);

// OpenSSL's one-line form (at most 255 characters), as the verification log shows names.
std::string onelineNameText(const X509_NAME* name);

// An integer as OpenSSL's hexadecimal integer writer prints it: two upper-case digits per byte,
// "-" before a negative number, "00" for zero. One line of at most 255 characters.
std::string integerText(const ASN1_INTEGER* value);

// Long name of the certificate's signature algorithm ("sha256WithRSAEncryption").
std::string signatureAlgorithmName(const X509* certificate);

// 2 when the upper-cased algorithm name contains "SHA256", otherwise 1.
int hashKindOf(const std::string& signatureAlgorithmName);

// Test when the issuer text contains "Test" (case-sensitive), production otherwise.
int environmentOf(const std::string& issuerText);

// Validity of the certificate now: -1 not yet valid, 1 expired, 0 valid.
int validityNow(const X509* certificate);

// The revocation list addresses of the certificate's distribution points extension: from its last
// distribution point with a full name, the last general name when it is a URI becomes the primary,
// and when the general name before it is a URI too, that one becomes the primary and the last the
// alternate. Both empty when the extension is absent or holds nothing of that shape.
void crlDistributionPoints(const X509* certificate, std::string* primary, std::string* alternate);

}  // namespace certs
