// A connection in memory for the SOAP client: the request is kept, the answer is read from bytes
// given beforehand, and no socket is ever opened. Everything above the transport (the client's
// observers, time limits, charset handling, WS-Security) runs as over the network.
#pragma once

#include <cstddef>
#include <string>

#include "soap/soap_transport.h"

class MemoryTransport final : public SoapTransport {
 public:
  // The bytes the next calls read as the peer's answer, from their start; what was sent is forgotten.
  void setAnswer(std::string answer);
  // Every block the client sent since setAnswer, in order.
  const std::string& sent() const { return sent_; }

  int open(struct soap* soap, const char* endpoint, const char* host, int port) override;
  int send(struct soap* soap, const char* data, std::size_t size) override;
  std::size_t receive(struct soap* soap, char* buffer, std::size_t capacity) override;
  int poll(struct soap* soap) override;
  int close(struct soap* soap) override;
  int shutdownSocket(struct soap* soap, int socket, int how) override;
  int closeSocket(struct soap* soap, int socket) override;

 private:
  std::string answer_;
  std::size_t at_ = 0;
  std::string sent_;
};
