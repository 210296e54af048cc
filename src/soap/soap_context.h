// The toolkit context as the SOAP layer sets it up. For src/soap and the
// companion tools only: other layers use pexa_client.h and never see the
// toolkit's types.
#pragma once

#include "soapH.h"  // generated; includes stdsoap2.h

// The process-wide namespace table (defined in namespaces.cpp), thirteen rows
// and the terminator. Exposed for tests of its order and patterns.
extern SOAP_NMAC struct Namespace namespaces[];
constexpr int kPexaNamespaceCount = 13;

// Input limits for everything the service or a peer may send us. A CDAnet
// message is a few kilobytes; the WS-Security header adds a certificate or two.
constexpr unsigned int kSoapMaxXmlDepth = 64;         // element nesting
constexpr long kSoapMaxStringLength = 1L << 20;       // one text node, bytes
constexpr unsigned long kSoapMaxMessageBytes = 4UL << 20;  // whole HTTP message
constexpr std::size_t kSoapMaxOccurs = 1000;          // repeated elements

// Puts an initialised context into the state both ends rely on: our namespace
// table, exclusive-canonical XML in and out, UTF-8 strings passed through
// unchanged (the text is converted at the boundary, see util/cp1252.h) and
// the input limits above.
void setupPexaContext(struct soap* soap);
