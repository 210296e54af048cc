// What the certificate store puts into the TLS context of an attempt: the office's client
// certificate with its private key, chosen by provider and office, and the trusted authorities.
// The TLS context is the one the SOAP layer built for the attempt; it is only borrowed here.
#pragma once

#include <string>

#include "platform/file_system.h"

class CLogger;

namespace certs {

class CCredentialCache;
struct TlsMaterial;

// Signature hash kinds of a client certificate.
enum : int {
  kHashKindSha1OrOther = 1,
  kHashKindSha256 = 2,
};

// Environments of a client certificate, told by its issuer.
enum : int {
  kEnvironmentNone = 0,
  kEnvironmentTest = 1,
  kEnvironmentProduction = 2,
};

struct ClientCertificateSearch {
  std::string provider;        // provider identifier (CDAnet B01)
  std::string office;          // office identifier (CDAnet B02)
  std::string providerPrefix;  // OID prefixes, each ending in "." unless empty
  std::string officePrefix;
  std::string password;  // transfer password of the store's files
  bool verify = true;    // server verification on: only a certificate valid now is taken
};

// Facts about the chosen certificate, for the revocation list step and the record of the attempt.
struct ClientCertificateFacts {
  int hashKind = 0;      // 1 SHA-1 or other, 2 SHA-256
  std::string serial;    // as OpenSSL writes the integer in hexadecimal
  int environment = 0;   // 0 none, 1 test, 2 production
  std::string crlPrimary;
  std::string crlAlternate;
  std::string certificate;  // DER of the chosen certificate (its revocation list's issuer is its issuer)
};

// Chooses the first certificate of the store's MY/ whose OID-form subject holds both
// providerPrefix + provider and officePrefix + office, each as a whole attribute
// (nameHasWholeAttribute; never part of a value) and, with verify, is valid now, and
// puts it with its private key into material (may be null: then nothing is put). cache (not owned,
// may be null) keeps the store's parsed files between calls.
// Returns 0; 1013 when verify is on and no certificate qualifies, or when the chosen one carries
// no usable private key; 1001 on other failures. With verify off and no match the result is 0 and
// a warning is logged. *facts is filled for a chosen certificate (hash kind, serial and
// environment) and its distribution points are reset in every case. The store is read through fs
// (not owned).
int loadClientCertificate(platform::FileSystem& fs, const std::string& storeDirectory, TlsMaterial* material,
                          const ClientCertificateSearch& search, CLogger* logger, ClientCertificateFacts* facts,
                          CCredentialCache* cache = nullptr);

// Adds to material's authorities every certificate of ROOT/ (when name contains "ROOT") or CA/
// that is named name as a whole (its common name, or its whole subject in the one-line or OID form;
// letter case counts) and belongs to the hierarchy of the office certificate material->certificate:
// the authority whose whole subject equals its issuer name and whose key verifies its signature, that
// authority's issuer, and so on to the root, all found in ROOT/ and CA/. Without an office
// certificate nothing is added. Returns 0, or 1001 when the store cannot be used or material is null.
// The store is read through fs (not owned).
int loadAuthorities(platform::FileSystem& fs, const std::string& storeDirectory, TlsMaterial* material,
                    const std::string& name, CLogger* logger, CCredentialCache* cache = nullptr);

}  // namespace certs
