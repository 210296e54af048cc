// How a received signature names the key that verifies it, judged against the certificate our
// side pins for the peer. A signature either brings its certificate (a BinarySecurityToken it
// references, or an X509Certificate in its KeyInfo: the toolkit takes that certificate and the
// signer policy judges it), or names a key by reference (SubjectKeyIdentifier, IssuerSerial,
// thumbprint, or no KeyInfo at all). A reference is never looked up anywhere but in the pinned
// certificate: it resolves to that certificate or the message is refused.
//
// For the SOAP layer only: the interface speaks the toolkit's types.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "soap/soap_context.h"
#include "wsseapi.h"

// What a signature's KeyInfo comes to.
enum class KeyNaming {
  kToken,    // a certificate the message carries; the toolkit verifies with it
  kPinned,   // a reference that names the pinned certificate, or no KeyInfo: its key verifies
  kRefused,  // anything else; the message is refused
};

struct KeyResolution {
  KeyNaming naming = KeyNaming::kRefused;
  std::string problem;  // why kRefused ("the signature's key reference (IssuerSerial) names ...")
};

// Judges keyInfo (may be null: no KeyInfo) against pinned (may be null: none configured). soap is
// the context that received the message (its BinarySecurityTokens; decoding buffers). The forms
// are taken in the toolkit's order: a token reference ("#id") or an X509Certificate makes it
// kToken; otherwise every key reference present must name the pinned certificate.
KeyResolution resolveKeyInfo(struct soap* soap, ds__KeyInfoType* keyInfo, X509* pinned);

// The certificate a signature's KeyInfo carries (kToken), taken the way the toolkit takes it: the
// BinarySecurityToken of type X.509 v3 that a "#id" reference names, or the X509Certificate of the
// KeyInfo. A token whose bytes are pinnedDer (the DER of pinned) is pinned itself, not decoded
// again; any other is decoded once. Either is accepted only when the toolkit's own check of a
// certificate a message brings (soap_wsse_verify_X509 against the plug-in's store) passes.
struct SigningToken {
  X509* certificate = nullptr;     // pinned or decoded.get(); null: none found or not accepted
  std::shared_ptr<X509> decoded;   // the token decoded here, when it is not the pinned certificate
};
SigningToken resolveSigningToken(struct soap* soap, X509* pinned, const std::string& pinnedDer);

// Whether text, a distinguished name as XML Signature writes one (RFC 4514: "CN=Test CA, O=Example",
// most specific first; attribute names or dotted OIDs; "\," escapes and quoted values), is name,
// compared the way OpenSSL compares names (case and inner blanks do not count). The other order of
// the attributes is accepted as well: producers differ.
bool distinguishedNameMatches(const std::string& text, const X509_NAME* name);

// Whether text is the decimal integer value (an optional "-" and digits) of serial.
bool serialNumberMatches(const std::string& text, const ASN1_INTEGER* serial);
