// The TLS side of the client context: made from the destination's key file, password, CA file,
// the store's certificates and revocation lists and the verification switches, checked by a
// verification callback that the driver supplies. The context is kept between attempts while none
// of its inputs changes; the connection and its session are freed after every attempt, and the
// context caches no session and asks for no ticket, so every connection makes a full handshake
// with full verification (revocation included). The configuration check's handshake is made here
// too, with the same context, verification and connection code as a claim's call.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CPexaClient;
struct ssl_ctx_st;
namespace certs {
class CCredentialCache;
struct TlsMaterial;
}  // namespace certs

struct TlsClientSettings {
  std::string keyFile;   // PEM with the client certificate and its private key; empty: none
  std::string password;  // of the private key in keyFile
  std::string caFile;    // PEM of trusted authorities; empty: none (ignored when verify is off)
  bool verify = true;    // verify the server certificate
  bool verifyHost = true;  // with verify: the certificate must name the endpoint's host
  std::string endpoint;  // the URL the call goes to: its host is what the certificate must name
};

// The TLS client context kept between attempts, with what it was made of. Called on the thread of
// the client's calls only.
class CTlsContextKeeper {
 public:
  CTlsContextKeeper();
  ~CTlsContextKeeper();
  CTlsContextKeeper(const CTlsContextKeeper&) = delete;
  CTlsContextKeeper& operator=(const CTlsContextKeeper&) = delete;
  // Contexts made so far (for tests and benchmarks).
  int builds() const { return builds_; }

 private:
  friend int setupTlsClient(CPexaClient&, const TlsClientSettings&, const certs::TlsMaterial&, CTlsContextKeeper&);
  struct State;
  std::unique_ptr<State> state_;
  int builds_ = 0;
};

// Reads the key file (with its password) and, when verifying, the CA file of settings through cache
// into material: the same files give the same objects. Returns 0, or the toolkit's error code (the
// client then carries the fault) when a file is refused or holds no usable certificate or key.
int loadTlsFiles(CPexaClient& client, const TlsClientSettings& settings, certs::CCredentialCache& cache,
                 certs::TlsMaterial* material);

// Puts the TLS context for the next call in place: the kept one when settings and material are those
// it was made of, else a new one made from them (and kept). Only the authorities of material are
// trusted, never the system's default bundle. Returns 0, or the toolkit's error code.
int setupTlsClient(CPexaClient& client, const TlsClientSettings& settings, const certs::TlsMaterial& material,
                   CTlsContextKeeper& keeper);

// The TLS context put in place by setupTlsClient; null before. Not owned by the caller; valid until
// resetTls.
ssl_ctx_st* tlsContext(CPexaClient& client);

// Frees the TLS connection and its saved session, lets go of the client's reference to the TLS
// context (the keeper keeps its own), and clears OpenSSL's error queue of this thread. Call after the
// connection was closed (CPexaClient::reset).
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

// Makes verifier the judge of every certificate the chain check of a context from setupTlsClient
// meets from now on, the kept context's included; an empty verifier leaves OpenSSL's verdict. An
// accepted failure clears the error of client's context. One verifier per process: OpenSSL's
// callback reaches it through a process-wide slot, and the last one installed judges for every
// client.
void setServerCertificateVerifier(CPexaClient& client, ServerCertificateVerifier verifier);

// The verdict on a server certificate, the same for every connection: one the chain check accepted
// (ok non-zero), or with verification off any. Returns non-zero to accept.
int serverCertificateVerdict(int ok, bool verify);

// The toolkit's reason for the failure of client's last step (loadTlsFiles, setupTlsClient, a
// connection), on one line: its fault string (of an OpenSSL failure the last line, OpenSSL's own),
// with the detail when that tells more than which toolkit function failed.
std::string tlsFailureText(CPexaClient& client);

// What a TLS handshake without a request showed.
struct TlsHandshakeResult {
  bool contextMade = false;   // false: no context could be made from settings and material; nothing was sent
  bool ok = false;            // the handshake completed and the server's certificate was accepted
  std::string protocol;       // of a completed handshake, as OpenSSL names it ("TLSv1.3")
  std::string serverSubject;  // of a completed handshake, one-line form; empty when the server showed none
  // Why it did not complete: the chain check's text for the first certificate refused, else the
  // toolkit's (connection, time-out, TLS alert), else the reason the context could not be made.
  std::string failure;
  int systemError = 0;  // the C library's error number of a connection that failed (ECONNREFUSED...), else 0
};

// Connects to settings.endpoint (an https URL) as a call of client does, through the client's
// proxy and within its connect and receive time-outs, with a TLS context made from settings and
// material by setupTlsClient (made afresh, not kept) and verified with serverCertificateVerdict;
// shakes hands, sends nothing and closes. client has no connection open and no other set-up for
// the call; it is reset afterwards. The verifier of another client (setServerCertificateVerifier)
// is put back afterwards. On the thread of the client's calls.
TlsHandshakeResult checkTlsHandshake(CPexaClient& client, const TlsClientSettings& settings,
                                     const certs::TlsMaterial& material);
