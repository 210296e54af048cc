// SoapTransport: the connection a CPexaClient's calls travel on (open, send, receive, close).
//
// The client reaches its transport through the toolkit's connection callbacks; the client's
// transport tap (pexa_client.cpp) sits between them and shows every block to the observers, keeps
// the call's deadline and watches the TLS handshake, whichever transport is below. The program
// uses the toolkit's own TCP connection, with TLS for https endpoints (socketTransport); tests and
// fuzzing put a connection of their own in its place (bytes in memory).
//
// Every function is called by the toolkit, a C library, on the thread of the call: nothing may
// be thrown out of it. Results use the toolkit's conventions (SOAP_OK, its error statuses, its
// invalid socket); a socket is a file descriptor.
#pragma once

#include <cstddef>
#include <memory>

struct soap;

class SoapTransport {
 public:
  virtual ~SoapTransport() = default;

  // Opens the connection of a call to endpoint (its host and port already split out), the TLS
  // handshake included for an https endpoint. Returns its socket, or the invalid socket with the
  // context's error set.
  virtual int open(struct soap* soap, const char* endpoint, const char* host, int port) = 0;
  // Sends size bytes of data: SOAP_OK, or an error status (the system error in soap->errnum).
  virtual int send(struct soap* soap, const char* data, std::size_t size) = 0;
  // Reads at most capacity bytes of the answer into buffer and returns how many; 0 when the answer
  // ended, the wait ran out or the read failed (the system error in soap->errnum).
  virtual std::size_t receive(struct soap* soap, char* buffer, std::size_t capacity) = 0;
  // SOAP_OK when the connection kept from the last call can still carry the next one.
  virtual int poll(struct soap* soap) = 0;
  // Ends the connection of the call (TLS shut down first): SOAP_OK or an error status.
  virtual int close(struct soap* soap) = 0;
  // What the toolkit asks of the socket itself: shut one direction, or release it.
  virtual int shutdownSocket(struct soap* soap, int socket, int how) = 0;
  virtual int closeSocket(struct soap* soap, int socket) = 0;
};

// The toolkit's own connection: TCP, with TLS for https endpoints, as the context's callbacks
// stood when this was made. Make it before anything replaces those callbacks.
std::unique_ptr<SoapTransport> socketTransport(const struct soap* soap);
