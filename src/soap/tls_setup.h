// The TLS side of the client context: built afresh for every attempt from the destination's key
// file, password, CA file and verification switches, checked by a verification callback that the
// driver supplies, and torn down after the attempt so that each attempt makes a full handshake.
#pragma once

#include <functional>
#include <string>

class CPexaClient;
struct ssl_ctx_st;

struct TlsClientSettings {
  std::string keyFile;   // PEM with the client certificate and its private key; empty: none
  std::string password;  // of the private key in keyFile
  std::string caFile;    // PEM of trusted authorities; empty: none (ignored when verify is off)
  bool verify = true;    // verify the server certificate
  bool verifyHost = true;  // with verify: the certificate must name the endpoint's host
  std::string endpoint;  // the URL the call goes to: its host is what the certificate must name
};

// Builds the TLS context for the next call. Only the authorities of caFile and those added later
// (certificate store) are trusted, never the system's default bundle. Returns 0, or the toolkit's
// error code (the context then carries the fault) when the context, key file or CA file fails.
int setupTlsClient(CPexaClient& client, const TlsClientSettings& settings);

// The TLS context built by setupTlsClient, for the certificate store and revocation list steps; null
// before. Not owned by the caller; valid until resetTls.
ssl_ctx_st* tlsContext(CPexaClient& client);

// Frees the TLS connection, its saved session and the TLS context, and clears OpenSSL's error queue
// of this thread. Call after the connection was closed (CPexaClient::reset).
void resetTls(CPexaClient& client);

// A certificate the chain check did not accept, as the verification callback shows it.
struct TlsCertificateProblem {
  int depth = 0;          // 0: the server's own certificate
  std::string reason;     // OpenSSL's text for the verification error
  std::string issuer;     // one-line form
  std::string subject;
};

// Decides on a certificate the chain check did not accept (ok is 0) or did (ok non-zero): returns
// non-zero to accept it. A rejected certificate ends the handshake with a TLS error.
using ServerCertificateVerifier = std::function<int(int ok, const TlsCertificateProblem& problem)>;

// Installs verifier as the verification callback of client's future TLS contexts. One client per
// process may have a verifier (the callback reaches it through a process-wide pointer).
void setServerCertificateVerifier(CPexaClient& client, ServerCertificateVerifier verifier);
