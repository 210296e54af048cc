// insurer-sim: stands in for the insurer's web service on this machine.
//
//   insurer-sim --port N [--bind ADDR] [--workers N]
//               [--tls-cert FILE --tls-key FILE [--client-ca FILE]]
//               [--record FILE | --replay FILE [--rewrite-relatesto]]
//               [WS-Security options, see sim_ws_security.h]
//
// Listens on ADDR (127.0.0.1 by default) and port N (0: any free port), prints
// "insurer-sim listening on ADDR:PORT" (with " (TLS)" over TLS), then one line per request.
// With --tls-cert and --tls-key (PEM: the server certificate, optionally followed by its chain,
// and its private key) it serves HTTPS; with --client-ca it also requires a client certificate
// issued by an authority of that PEM file, and names its subject on each request line. Up to
// --workers connections (4) are served at once. With --record it writes the SOAP envelope of each
// answer to FILE; with --replay it answers every request with the envelope of FILE as it stands (a
// recorded answer sent again: what a client must not take for the answer to a later request); with
// --rewrite-relatesto its RelatesTo text is set to the request's MessageID, as an attacker would.
// SIGINT or SIGTERM stops it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "insurer_sim/insurer_service.h"
#include "insurer_sim/sim_ws_security.h"
#include "soap/soap_context.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

const char kUsage[] =
    "usage: insurer-sim --port N [--bind ADDR] [--workers N]\n"
    "                   [--tls-cert FILE --tls-key FILE [--client-ca FILE]]\n"
    "                   [--record FILE | --replay FILE [--rewrite-relatesto]]\n"
    "                   [--wsse-user NAME --wsse-password PW] [--wsse-verify PEM]\n"
    "                   [--wsse-key PEM [--wsse-sign] [--wsse-encrypt]] [--wsse-timestamp SECONDS]\n"
    "                   [--wsse-sign-method rsa-sha1|rsa-sha256]\n"
    "                   [--wsse-key-reference token|ski|issuer-serial|thumbprint|none]\n"
    "                   [--wsse-unsigned-relatesto] [--wsse-reference-cert PEM] [--wsse-forge-hmac]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool parseNumber(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

int boundPort(int socket) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

struct Options {
  int port = -1;
  std::string bind = "127.0.0.1";
  int workers = 4;
  std::string tlsCert;
  std::string tlsKey;
  std::string clientCa;
  std::string recordFile;
  std::string replayFile;
  bool rewriteRelatesTo = false;
};

// Each option takes one value (--rewrite-relatesto none); a new option is one more row.
bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    if (const int used = parseSimWsSecurityOption(argc, argv, i)) {
      if (used < 0) return false;
      i += used - 1;
      continue;
    }
    const std::string name = argv[i];
    if (name == "--rewrite-relatesto") {
      options->rewriteRelatesTo = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--port") {
      if (!parseNumber(value, 0, 65535, &options->port)) return false;
    } else if (name == "--bind") {
      options->bind = value;
    } else if (name == "--workers") {
      if (!parseNumber(value, 1, 64, &options->workers)) return false;
    } else if (name == "--tls-cert") {
      options->tlsCert = value;
    } else if (name == "--tls-key") {
      options->tlsKey = value;
    } else if (name == "--client-ca") {
      options->clientCa = value;
    } else if (name == "--record") {
      options->recordFile = value;
    } else if (name == "--replay") {
      options->replayFile = value;
    } else {
      return false;
    }
  }
  const bool tls = !options->tlsCert.empty() || !options->tlsKey.empty();
  if (tls && (options->tlsCert.empty() || options->tlsKey.empty())) return false;
  if (!options->clientCa.empty() && !tls) return false;
  if (options->rewriteRelatesTo && options->replayFile.empty()) return false;
  return options->port >= 0;
}

std::string opensslError() {
  char text[256] = "unknown error";
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The server's TLS context: its certificate chain and key, and with a client CA file the demand
// for a client certificate issued by one of its authorities. Only that file is trusted.
bool setUpTls(struct soap* soap, const Options& options) {
  unsigned short flags = SOAP_SSL_NO_DEFAULT_CA_PATH;
  if (!options.clientCa.empty()) flags |= SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION;
  if (soap_ssl_server_context(soap, flags, nullptr, nullptr,
                              options.clientCa.empty() ? nullptr : options.clientCa.c_str(), nullptr, nullptr,
                              nullptr, nullptr) != SOAP_OK) {
    std::fprintf(stderr, "insurer-sim: cannot set up TLS: %s\n", opensslError().c_str());
    return false;
  }
  SSL_CTX_set_verify(soap->ctx, SSL_CTX_get_verify_mode(soap->ctx), verifyClientCertificate);
  if (SSL_CTX_use_certificate_chain_file(soap->ctx, options.tlsCert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(soap->ctx, options.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(soap->ctx) != 1) {
    std::fprintf(stderr, "insurer-sim: cannot use %s and %s: %s\n", options.tlsCert.c_str(), options.tlsKey.c_str(),
                 opensslError().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) return usage();

  struct sigaction action {};
  action.sa_handler = onStopSignal;  // no SA_RESTART: a blocked accept returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  struct soap* soap = soap_new();
  setupPexaContext(soap);
  soap->bind_flags = SO_REUSEADDR;
  soap->accept_timeout = 1;  // seconds: the stop flag is looked at in between
  soap->recv_timeout = 30;
  soap->send_timeout = 30;
  if (!setupSimWsSecurity(soap)) return 2;
  ServeOptions serve;
  serve.workers = options.workers;
  serve.tls = !options.tlsCert.empty();
  serve.recordFile = options.recordFile;
  serve.replayFile = options.replayFile;
  serve.rewriteRelatesTo = options.rewriteRelatesTo;
  if (!loadReplay(serve)) return 2;
  if (serve.tls && !setUpTls(soap, options)) {
    soap_free(soap);
    return 1;
  }
  if (!soap_valid_socket(soap_bind(soap, options.bind.c_str(), options.port, 16))) {
    std::fprintf(stderr, "insurer-sim: cannot listen on %s:%d: %s\n", options.bind.c_str(), options.port,
                 soap->errnum != 0 ? std::strerror(soap->errnum) : "bind failed");
    soap_free(soap);
    return 1;
  }
  std::printf("insurer-sim listening on %s:%d%s\n", options.bind.c_str(), boundPort(soap->master),
              serve.tls ? " (TLS)" : "");
  std::fflush(stdout);

  const int result = serveInsurer(soap, &stopRequested, serve);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return result;
}
