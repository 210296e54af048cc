#include "insurer_sim/insurer_service.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result_codes.h"
#include "certs/certificate_text.h"
#include "insurer_sim/insurer_responder.h"
#include "insurer_sim/sim_ws_security.h"
#include "soap/soap_context.h"
#include "util/cp1252.h"

namespace {

std::atomic<unsigned long> referenceCounter{0};

// Set once before serving, read-only afterwards.
std::string replayEnvelope;  // answer every request with these bytes (empty: answer for real)
bool rewriteRelatesTo = false;  // the replayed RelatesTo names the request being answered
std::string recordFile;      // write each answer's envelope here (empty: do not)
std::mutex recordMutex;

// What the operation learns about the connection it serves; the context's user pointer holds it.
struct ConnectionState {
  bool requestHandled = false;
  std::string client;  // "client <subject>, " over mutual TLS, else empty
  std::string sent;    // every byte sent, when recording
  int (*send)(struct soap*, const char*, size_t) = nullptr;
};

ConnectionState& stateOf(struct soap* soap) { return *static_cast<ConnectionState*>(soap->user); }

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
  const auto* state = static_cast<const ConnectionState*>(soap->user);
  const std::string client = state != nullptr ? state->client : std::string();
  // One call per line: lines of different workers never mix.
  std::printf("%s %s %s%s\n", timestamp().c_str(), peerAddress(soap).c_str(), client.c_str(), text.c_str());
  std::fflush(stdout);
}

std::string twoDigits(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", code);
  return buf;
}

int recordingSend(struct soap* soap, const char* data, size_t size) {
  ConnectionState& state = stateOf(soap);
  try {
    state.sent.append(data, size);
  } catch (...) {
    return SOAP_EOM;  // no exception into the toolkit
  }
  return state.send(soap, data, size);
}

// The envelope of an answer as sent (after the HTTP header), into the record file.
void recordAnswer(const std::string& sent) {
  const std::string::size_type body = sent.find("\r\n\r\n");
  if (body == std::string::npos) return;
  std::lock_guard<std::mutex> lock(recordMutex);
  std::FILE* out = std::fopen(recordFile.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(sent.data() + body + 4, 1, sent.size() - body - 4, out);
  std::fclose(out);
}

// The envelope with the text of its first RelatesTo element replaced by text.
std::string withRelatesTo(std::string envelope, const std::string& text) {
  const std::string::size_type tag = envelope.find("RelatesTo");
  const std::string::size_type start = tag == std::string::npos ? tag : envelope.find('>', tag);
  const std::string::size_type end = start == std::string::npos ? start : envelope.find('<', start);
  if (end != std::string::npos) envelope.replace(start + 1, end - start - 1, text);
  return envelope;
}

// Sends the recorded envelope as the answer, byte for byte (a replay), or with its RelatesTo
// rewritten to the request's MessageID.
int sendReplay(struct soap* soap) {
  const char* messageId = soap->header != nullptr ? soap->header->wsa5__MessageID : nullptr;
  const std::string envelope =
      rewriteRelatesTo && messageId != nullptr ? withRelatesTo(replayEnvelope, messageId) : replayEnvelope;
  soap->http_content = "text/xml; charset=utf-8";
  soap->length = envelope.size();
  if (soap_response(soap, SOAP_FILE) != SOAP_OK || soap_send_raw(soap, envelope.data(), envelope.size()) != SOAP_OK ||
      soap_end_send(soap) != SOAP_OK) {
    return soap->error;
  }
  return SOAP_STOP;  // answered: the dispatcher sends nothing more
}

}  // namespace

bool loadReplay(const ServeOptions& options) {
  recordFile = options.recordFile;
  rewriteRelatesTo = options.rewriteRelatesTo;
  if (options.replayFile.empty()) return true;
  std::FILE* in = std::fopen(options.replayFile.c_str(), "rb");
  if (in != nullptr) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) replayEnvelope.append(buffer, got);
    std::fclose(in);
  }
  if (replayEnvelope.empty()) {
    std::fprintf(stderr, "insurer-sim: nothing to replay in %s\n", options.replayFile.c_str());
    return false;
  }
  return true;
}

namespace {
int answerRequest(struct soap* soap, korvid__PEXATransaction* request, korvid__PEXATransaction* response);
}  // namespace

// The operation of the service, called by the generated dispatcher: no exception may reach it.
int __korvid__PEXAService(struct soap* soap, korvid__PEXATransaction* request, korvid__PEXATransaction* response) {
  try {
    return answerRequest(soap, request, response);
  } catch (...) {
    return soap->error = SOAP_EOM;
  }
}

namespace {

int answerRequest(struct soap* soap, korvid__PEXATransaction* request, korvid__PEXATransaction* response) {
  stateOf(soap).requestHandled = true;
  const std::string format = (request != nullptr && request->Format != nullptr) ? request->Format : "";
  if (!replayEnvelope.empty()) {
    logLine(soap, "Format=" + format + " answered with the recorded answer (" + std::to_string(replayEnvelope.size()) +
                      " bytes" + (rewriteRelatesTo ? ", RelatesTo rewritten" : "") + ")");
    return sendReplay(soap);
  }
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
  std::snprintf(reference, sizeof reference, "SIM%011lu", (++referenceCounter) % 100000000000UL);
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

}  // namespace

// A fault sent to the service as a request: accepted and dropped.
int SOAP_ENV__Fault(struct soap* soap, char*, char*, char*, struct SOAP_ENV__Detail*, struct SOAP_ENV__Code*,
                    struct SOAP_ENV__Reason*, char*, char*, struct SOAP_ENV__Detail*) {
  stateOf(soap).requestHandled = true;
  try {
    logLine(soap, "fault message received and ignored");
  } catch (...) {
    // The line is lost, the answer still goes.
  }
  return soap_send_empty_response(soap, kHttpAccepted);
}

namespace {

// Accepted connections waiting for a worker, and the sockets being served (ended on stop).
class ConnectionQueue {
 public:
  void push(struct soap* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(connection);
    ready_.notify_one();
  }
  // The next connection; null once closed and empty.
  struct soap* pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) return nullptr;
    struct soap* connection = waiting_.front();
    waiting_.pop_front();
    active_.insert(connection->socket);
    return connection;
  }
  void finished(SOAP_SOCKET socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.erase(socket);
  }
  // No more connections; those waiting are dropped and those being served are cut short.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (SOAP_SOCKET socket : active_) ::shutdown(socket, SHUT_RDWR);
    for (struct soap* connection : waiting_) {
      soap_force_closesock(connection);
      soap_free(connection);
    }
    waiting_.clear();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<struct soap*> waiting_;
  std::set<SOAP_SOCKET> active_;
  bool closed_ = false;
};

// Why the last handshake of this thread refused the client's certificate (empty: it did not).
thread_local std::string refusedCertificate;

}  // namespace

int verifyClientCertificate(int ok, X509_STORE_CTX* store) {
  try {
    if (!ok && refusedCertificate.empty()) refusedCertificate = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
  } catch (...) {
    // Only the log line loses its reason.
  }
  return ok;
}

namespace {

std::string clientSubject(struct soap* soap) {
  X509* peer = soap->ssl != nullptr ? SSL_get1_peer_certificate(soap->ssl) : nullptr;
  if (peer == nullptr) return "client without certificate, ";
  const std::string subject = certs::oidNameText(X509_get_subject_name(peer));
  X509_free(peer);
  return "client " + subject + ", ";
}

void serveConnection(struct soap* soap, bool tls) {
  ConnectionState state;
  soap->user = &state;
  // The handshake runs here, on the worker: a client that never finishes it holds only this worker.
  soap->accept_timeout = soap->recv_timeout;
  if (tls) {
    refusedCertificate.clear();
    if (soap_ssl_accept(soap) != SOAP_OK) {
      const char* reason = soap_fault_string(soap);
      const char* detail = soap_fault_detail(soap);
      logLine(soap, std::string("TLS handshake failed: ") +
                        (!refusedCertificate.empty() ? "client certificate refused: " + refusedCertificate + ", " : "") +
                        (reason != nullptr ? reason : "?") +
                        (detail != nullptr ? std::string(" (") + detail + ")" : std::string()));
      soap_destroy(soap);
      soap_end(soap);
      return;
    }
    state.client = clientSubject(soap);
  }
  armSimWsSecurity(soap);
  if (!recordFile.empty()) {
    state.send = soap->fsend;
    soap->fsend = recordingSend;
  }
  const int status = soap_serve(soap);
  if (!recordFile.empty() && state.requestHandled) recordAnswer(state.sent);
  if (!state.requestHandled) {
    // Not a korvid:request the dispatcher could read, or one its security refused; it answers
    // with a fault where it can and otherwise closes the connection.
    const std::string refusal = simRefusal(soap);
    logLine(soap, refusal.empty() ? "request not understood (SOAP error " + std::to_string(status) + ")"
                                  : "request refused: wsse: " + refusal);
  }
  soap_destroy(soap);
  soap_end(soap);
}

}  // namespace

int serveInsurer(struct soap* soap, const volatile std::sig_atomic_t* stop, const ServeOptions& options) {
  ConnectionQueue queue;
  std::vector<std::thread> workers;
  for (int i = 0; i < options.workers; ++i) {
    workers.emplace_back([&queue, &options] {
      while (struct soap* connection = queue.pop()) {
        const SOAP_SOCKET socket = connection->socket;
        serveConnection(connection, options.tls);
        queue.finished(socket);
        soap_force_closesock(connection);
        soap_free(connection);
      }
    });
  }
  int result = 0;
  while (!*stop) {
    if (!soap_valid_socket(soap_accept(soap))) {
      if (soap->errnum == 0 || *stop) continue;  // accept time-out or a stop signal
      std::fprintf(stderr, "insurer-sim: accept failed: %s\n", std::strerror(soap->errnum));
      result = 1;
      break;
    }
    // Each connection gets its own copy of the context (the TLS context is shared, read-only).
    struct soap* connection = soap_copy(soap);
    if (connection == nullptr) {
      soap_force_closesock(soap);
      continue;
    }
    soap->socket = SOAP_INVALID_SOCKET;  // now the copy's
    queue.push(connection);
  }
  queue.close();
  for (std::thread& worker : workers) worker.join();
  return result;
}
