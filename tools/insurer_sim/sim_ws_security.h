// The simulated insurer's WS-Security and WS-Addressing: what it requires of a request (a
// UsernameToken with the user and password given on its command line, text or digest; a signature
// that verifies against a given CA or certificate, over the Body; encryption it can undo with its
// own key) and what it does to its reply (WS-Addressing reply headers; signature and encryption to
// the client's certificate). Options are read once at start; the per-request state lives in the
// context that serves the request, so copies of a context serve in parallel.
#pragma once

#include <string>

struct soap;

// Options:
//   --wsse-user NAME --wsse-password PW   require a UsernameToken (text or digest) with these
//   --wsse-verify FILE                    require a signed Body; trust the CA or certificate(s) of FILE
//   --wsse-key FILE                       own certificate and key (PEM): decrypts requests, signs replies
//   --wsse-sign                           sign replies (Body and BinarySecurityToken), needs --wsse-key
//   --wsse-encrypt                        encrypt reply Bodies to the certificate the request carried
//   --wsse-timestamp SECONDS              add a wsu:Timestamp to replies that expires SECONDS after
//                                         it was made (negative: one that has expired already)
//   --wsse-sign-method rsa-sha1|rsa-sha256
//                                         the signature method of replies (and its digest), rsa-sha1
//                                         by default
//   --wsse-key-reference token|ski|issuer-serial|thumbprint|none
//                                         how the reply's signature names its key: the
//                                         BinarySecurityToken it carries (default), the certificate's
//                                         SubjectKeyIdentifier, issuer and serial number, SHA-1
//                                         thumbprint, or no KeyInfo at all (no token is sent then)
//   --wsse-unsigned-relatesto             leave the reply's wsa5:RelatesTo out of the signature
//                                         (by default it carries a wsu:Id and is signed)
// An attacker's options, for tests of what a client must refuse:
//   --wsse-forge-hmac                     "sign" replies with HMAC-SHA1 under a key the reply itself
//                                         carries (a KeyIdentifier of the hmac-sha1 value type)
//   --wsse-reference-cert FILE            the key reference (ski, issuer-serial, thumbprint) names
//                                         the first certificate of FILE instead of the signer's own
// Returns how many arguments argv[i]... it used (0: not one of these), or -1 when its value is missing.
int parseSimWsSecurityOption(int argc, char** argv, int i);

// Checks the options given and loads the files; registers the WS-Addressing and WS-Security
// plug-ins on the listening context (copies inherit them). Prints why and returns false on failure.
bool setupSimWsSecurity(struct soap* soap);

// Before serving one request on soap: decryption and verification as the options ask.
void armSimWsSecurity(struct soap* soap);

// In the operation: checks the request's UsernameToken. Returns 0 when the request may be answered,
// else the fault result to return. *summary receives what was checked ("" when nothing).
int checkSimRequestSecurity(struct soap* soap, std::string* summary);

// In the operation, before answering: the reply's headers (never the request's security header),
// WS-Addressing reply headers when the request had them, signature and encryption as configured.
// Returns 0, or a fault result. *summary receives what was done to the reply.
int prepareSimReply(struct soap* soap, std::string* summary);

// Why the request being served was refused before the operation ran ("" when it was not).
std::string simRefusal(struct soap* soap);
