// The simulated insurer's SOAP side: serves connections on a bound context,
// one request per connection, and logs one line per request.
#pragma once

#include <csignal>

struct soap;

// Accepts and serves connections on soap (already bound) until *stop is set.
// Returns 0, or 1 when accepting fails for a reason other than a time-out.
int serveInsurer(struct soap* soap, const volatile std::sig_atomic_t* stop);
