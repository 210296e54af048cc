// The simulated insurer's SOAP side: serves connections on a bound context with a small pool of
// worker threads (one connection per worker at a time, one request per connection), over TLS when
// the context carries a server TLS context, and logs one line per request.
#pragma once

#include <csignal>
#include <string>

struct soap;
struct x509_store_ctx_st;

struct ServeOptions {
  int workers = 4;   // connections served at the same time
  bool tls = false;  // the bound context has a server TLS context: each connection starts a handshake
  std::string recordFile;  // not empty: the SOAP envelope of each answer is written there
  std::string replayFile;  // not empty: every request is answered with that file's envelope, as it is
  // With replayFile: the replayed envelope's RelatesTo text becomes the request's MessageID, as an
  // attacker on the path would rewrite it (the rest stays as recorded).
  bool rewriteRelatesTo = false;
};

// Reads the envelope to replay (when options names one); false, with the reason printed, when it
// cannot be read. Before serveInsurer.
bool loadReplay(const ServeOptions& options);

// Accepts connections on soap (already bound) and hands each to a worker until *stop is set; then
// ends the connections under way and waits for the workers. Returns 0, or 1 when accepting fails
// for a reason other than a time-out.
int serveInsurer(struct soap* soap, const volatile std::sig_atomic_t* stop, const ServeOptions& options);

// The TLS verification callback for client certificates: records why a certificate was refused, so
// that the handshake's log line can say it.
int verifyClientCertificate(int ok, x509_store_ctx_st* store);
