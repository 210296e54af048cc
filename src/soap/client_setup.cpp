#include "soap/client_setup.h"

#include "soap/pexa_client.h"
#include "soap/soap_context.h"
#include "util/url.h"
#include "wsaapi.h"
#include "wsseapi.h"

void registerHeaderPlugins(CPexaClient& client) {
  struct soap* soap = client.context();
  soap_register_plugin(soap, soap_wsa);
  soap_register_plugin(soap, soap_wsse);
}

void setProxy(CPexaClient& client, const std::string& host, int port, const std::string& user,
              const std::string& password) {
  struct soap* soap = client.context();
  // Copies in the context's permanent memory would outlive every reset; these few strings are
  // replaced at each set-up, so the context's temporary memory (freed by reset) holds them.
  soap->proxy_host = host.empty() ? nullptr : soap_strdup(soap, host.c_str());
  soap->proxy_port = port;
  soap->proxy_userid = !host.empty() && !user.empty() ? soap_strdup(soap, user.c_str()) : nullptr;
  soap->proxy_passwd = !host.empty() && !user.empty() ? soap_strdup(soap, password.c_str()) : nullptr;
}

void addWsAddressing(CPexaClient& client, const std::string& messageId, const std::string& to,
                     const std::string& action, const std::string& from, const std::string& replyTo,
                     const std::string& faultTo) {
  struct soap* soap = client.context();
  // Credentials in the endpoint reach the peer in the Authorization header only, never in the
  // envelope, where every signature, dump and intermediary would carry them.
  const std::string address = util::withoutUserInfo(to);
  soap_wsa_request(soap, messageId.c_str(), soap_strdup(soap, address.c_str()), action.c_str());
  if (!from.empty()) soap_wsa_add_From(soap, from.c_str());
  soap_wsa_add_ReplyTo(soap, replyTo.empty() ? soap_wsa_anonymousURI : replyTo.c_str());
  if (!faultTo.empty()) soap_wsa_add_FaultTo(soap, faultTo.c_str());
}
