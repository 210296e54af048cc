#include "memory_transport.h"

#include <algorithm>
#include <utility>

#include "soap/soap_context.h"

namespace {
// The connection's socket: a number no descriptor of the process has, never used as one.
constexpr int kMemorySocket = 1 << 20;
}  // namespace

void MemoryTransport::setAnswer(std::string answer) {
  answer_ = std::move(answer);
  at_ = 0;
  sent_.clear();
}

int MemoryTransport::open(struct soap*, const char*, const char*, int) { return kMemorySocket; }

int MemoryTransport::send(struct soap*, const char* data, std::size_t size) {
  sent_.append(data, size);
  return SOAP_OK;
}

std::size_t MemoryTransport::receive(struct soap*, char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, answer_.size() - at_);
  std::copy_n(answer_.data() + at_, n, buffer);
  at_ += n;
  return n;
}

int MemoryTransport::poll(struct soap*) { return SOAP_OK; }
int MemoryTransport::close(struct soap*) { return SOAP_OK; }
int MemoryTransport::shutdownSocket(struct soap*, int, int) { return SOAP_OK; }
int MemoryTransport::closeSocket(struct soap*, int) { return SOAP_OK; }
