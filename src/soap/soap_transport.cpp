/*
 * Wraps the toolkit's own connection callbacks as a SoapTransport, so the default TCP/TLS
 * connection is reached through the same interface as any other transport. socketTransport copies
 * the seven callbacks from the context, and each override forwards its arguments unchanged.
 */
#include "soap/soap_transport.h"

#include <type_traits>

#include "soap/soap_context.h"

// The interface passes sockets as int, so the toolkit's socket type must be int for values to pass
// through unchanged.
static_assert(std::is_same<SOAP_SOCKET, int>::value, "a socket is a file descriptor");

namespace {

// Forwards to the callbacks the toolkit installs in every context it initialises.
class SocketTransport final : public SoapTransport {
 public:
  // The pointers are copied once here. A callback installed on the context later, such as one that
  // forwards to this object, is never the one called.
  explicit SocketTransport(const struct soap* soap)
      : open_(soap->fopen),
        send_(soap->fsend),
        recv_(soap->frecv),
        poll_(soap->fpoll),
        close_(soap->fclose),
        shutdownSocket_(soap->fshutdownsocket),
        closeSocket_(soap->fclosesocket) {}

  int open(struct soap* soap, const char* endpoint, const char* host, int port) override {
    return open_(soap, endpoint, host, port);
  }
  int send(struct soap* soap, const char* data, std::size_t size) override { return send_(soap, data, size); }
  std::size_t receive(struct soap* soap, char* buffer, std::size_t capacity) override {
    return recv_(soap, buffer, capacity);
  }
  int poll(struct soap* soap) override { return poll_(soap); }
  int close(struct soap* soap) override { return close_(soap); }
  int shutdownSocket(struct soap* soap, int socket, int how) override { return shutdownSocket_(soap, socket, how); }
  int closeSocket(struct soap* soap, int socket) override { return closeSocket_(soap, socket); }

 private:
  decltype(soap::fopen) open_;
  decltype(soap::fsend) send_;
  decltype(soap::frecv) recv_;
  decltype(soap::fpoll) poll_;
  decltype(soap::fclose) close_;
  decltype(soap::fshutdownsocket) shutdownSocket_;
  decltype(soap::fclosesocket) closeSocket_;
};

}  // namespace

std::unique_ptr<SoapTransport> socketTransport(const struct soap* soap) {
  return std::make_unique<SocketTransport>(soap);
}
