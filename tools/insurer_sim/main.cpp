// insurer-sim: stands in for the insurer's web service on this machine.
//
//   insurer-sim --port N [--bind ADDR] [WS-Security options, see sim_ws_security.h]
//
// Listens on ADDR (127.0.0.1 by default) and port N (0: any free port), prints
// "insurer-sim listening on ADDR:PORT", then one line per request. SIGINT or
// SIGTERM stops it.
#include <arpa/inet.h>
#include <netinet/in.h>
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

int usage() {
  std::fprintf(stderr,
               "usage: insurer-sim --port N [--bind ADDR] [--wsse-user NAME --wsse-password PW] [--wsse-verify PEM]\n"
               "                   [--wsse-key PEM [--wsse-sign] [--wsse-encrypt]]\n");
  return 2;
}

bool parsePort(const char* text, int* port) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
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

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  std::string bind = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], &port)) return usage();
    } else if (arg == "--bind" && i + 1 < argc) {
      bind = argv[++i];
    } else if (const int used = parseSimWsSecurityOption(argc, argv, i)) {
      if (used < 0) return usage();
      i += used - 1;
    } else {
      return usage();
    }
  }
  if (port < 0) return usage();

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
  if (!soap_valid_socket(soap_bind(soap, bind.c_str(), port, 16))) {
    std::fprintf(stderr, "insurer-sim: cannot listen on %s:%d: %s\n", bind.c_str(), port,
                 soap->errnum != 0 ? std::strerror(soap->errnum) : "bind failed");
    soap_free(soap);
    return 1;
  }
  std::printf("insurer-sim listening on %s:%d\n", bind.c_str(), boundPort(soap->master));
  std::fflush(stdout);

  const int result = serveInsurer(soap, &stopRequested);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return result;
}
