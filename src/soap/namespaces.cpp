// The namespace table of the insurer's service. The first URI of a row is
// written on output; the second is a pattern also accepted on input ("*"
// matches any text), so SOAP 1.2 envelopes, the WSS 1.1 extension namespace
// and WS-Addressing 2004/08 headers are read into the same members.
#include "soap/soap_context.h"

#include <sys/socket.h>

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#", nullptr, nullptr},
    {"wsc", "http://docs.oasis-open.org/ws-sx/ws-secureconversation/200512", nullptr, nullptr},
    {"ds", "http://www.w3.org/2000/09/xmldsig#", nullptr, nullptr},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd", nullptr},
    {"chan", "http://schemas.microsoft.com/ws/2005/02/duplex", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr},
    {"korvid", "urn:pexa:v1", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof(namespaces) / sizeof(namespaces[0]) == kPexaNamespaceCount + 1,
              "thirteen bindings and the terminator");

void setupPexaContext(struct soap* soap) {
  soap_set_namespaces(soap, namespaces);
  soap_set_imode(soap, SOAP_XML_CANONICAL | SOAP_C_UTFSTRING);
  soap_set_omode(soap, SOAP_XML_CANONICAL | SOAP_C_UTFSTRING);
  soap->maxlevel = kSoapMaxXmlDepth;
  soap->maxlength = kSoapMaxStringLength;
  soap->recv_maxlength = kSoapMaxMessageBytes;
  soap->maxoccurs = kSoapMaxOccurs;
  // A peer that closes early must give an error code, not a SIGPIPE.
  soap->socket_flags = MSG_NOSIGNAL;
}
