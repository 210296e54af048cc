#include "insurer_sim/insurer_service.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "insurer_sim/insurer_responder.h"
#include "insurer_sim/sim_ws_security.h"
#include "soap/soap_context.h"
#include "util/cp1252.h"

namespace {

unsigned long referenceCounter = 0;
bool requestHandled = false;  // set by the operation for the request being served

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string peerAddress(const struct soap* soap) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (soap->peer.addr.sa_family == AF_INET) {
    inet_ntop(AF_INET, &soap->peer.in.sin_addr, text, sizeof text);
  } else if (soap->peer.addr.sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&soap->peer.storage)->sin6_addr, text, sizeof text);
  }
  return text;
}

void logLine(const struct soap* soap, const std::string& text) {
  std::printf("%s %s %s\n", timestamp().c_str(), peerAddress(soap).c_str(), text.c_str());
  std::fflush(stdout);
}

std::string twoDigits(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", code);
  return buf;
}

}  // namespace

// The operation of the service, called by the generated dispatcher.
int __korvid__PEXAService(struct soap* soap, korvid__PEXATransaction* request, korvid__PEXATransaction* response) {
  requestHandled = true;
  const std::string format = (request != nullptr && request->Format != nullptr) ? request->Format : "";
  std::string checked;
  if (const int refused = checkSimRequestSecurity(soap, &checked)) {
    logLine(soap, "Format=" + format + " fault: " + checked);
    return refused;
  }
  if (request == nullptr || request->Value == nullptr) {
    logLine(soap, "Format=" + format + " fault: no message");
    return soap_sender_fault(soap, "The request carries no CDAnet message", nullptr);
  }
  char reference[16];
  std::snprintf(reference, sizeof reference, "SIM%011lu", ++referenceCounter % 100000000000UL);
  const InsurerAnswer answer = answerCdanetRequest(util::utf8ToCp1252(request->Value), reference);
  if (!answer.isCdanet) {
    logLine(soap, "Format=" + format + " fault: " + answer.problem);
    return soap_sender_fault(soap, "The request is not a CDAnet message", nullptr);
  }
  response->soap_default(soap);
  response->Format = request->Format;
  response->Value = soap_strdup(soap, util::cp1252ToUtf8(answer.text).c_str());
  std::string replied;
  const int replyStatus = prepareSimReply(soap, &replied);
  logLine(soap, "Format=" + format + " version " + std::to_string(answer.version) + " request " +
                    twoDigits(answer.requestCode) + " -> response " + twoDigits(answer.responseCode) + ", " +
                    std::to_string(answer.requestErrors.size()) + " error(s), " +
                    std::to_string(answer.text.size()) + " bytes" + (checked.empty() ? "" : "; " + checked) +
                    (replied.empty() ? "" : "; " + replied));
  return replyStatus;
}

// A fault sent to the service as a request: accepted and dropped.
int SOAP_ENV__Fault(struct soap* soap, char*, char*, char*, struct SOAP_ENV__Detail*, struct SOAP_ENV__Code*,
                    struct SOAP_ENV__Reason*, char*, char*, struct SOAP_ENV__Detail*) {
  requestHandled = true;
  logLine(soap, "fault message received and ignored");
  return soap_send_empty_response(soap, 202);
}

int serveInsurer(struct soap* soap, const volatile std::sig_atomic_t* stop) {
  while (!*stop) {
    if (!soap_valid_socket(soap_accept(soap))) {
      if (soap->errnum == 0 || *stop) continue;  // accept time-out or a stop signal
      std::fprintf(stderr, "insurer-sim: accept failed: %s\n", std::strerror(soap->errnum));
      return 1;
    }
    requestHandled = false;
    armSimWsSecurity(soap);
    const int status = soap_serve(soap);
    if (!requestHandled) {
      // Not a korvid:request the dispatcher could read, or one its security
      // refused; it answers with a fault where it can and otherwise closes
      // the connection.
      const std::string refusal = simRefusal(soap);
      logLine(soap, refusal.empty() ? "request not understood (SOAP error " + std::to_string(status) + ")"
                                    : "request refused: wsse: " + refusal);
    }
    soap_destroy(soap);
    soap_end(soap);
  }
  return 0;
}
