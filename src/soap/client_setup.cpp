#include "soap/client_setup.h"

#include "soap/context_baseline.h"
#include "soap/pexa_client.h"
#include "soap/soap_context.h"
#include "util/url.h"
#include "wsaapi.h"
#include "wsseapi.h"

namespace {

// The toolkit announces a request's length from a first, counting pass over the message and then
// writes the message a second time. The WS-Security plug-in does not always write the same bytes
// twice: once the Body is signed, an encrypted part carries namespace declarations in the second
// pass that the first did not count, and the announced length falls short of the body. A request
// with a WS-Security header is therefore written into memory in the second pass and sent with the
// length of what was written; the counting pass still runs, since it computes the signature's
// digests. Plain requests keep the toolkit's own framing.
const char kWholeRequestId[] = "tavrin-whole-request";

struct WholeRequest {
  int (*next)(struct soap*) = nullptr;
  bool stored = false;  // the output mode was switched for the request being written
  soap_mode savedOutputMode = 0;
};

WholeRequest* wholeRequestOf(struct soap* soap) {
  return static_cast<WholeRequest*>(soap_lookup_plugin(soap, kWholeRequestId));
}

// Called at the end of each pass (the WS-Security plug-in calls it after its own work).
int wholeRequestFinalSend(struct soap* soap) {
  WholeRequest* whole = wholeRequestOf(soap);
  if ((soap->mode & SOAP_IO_LENGTH) != 0) {
    if (soap->header != nullptr && soap->header->wsse__Security != nullptr) {
      whole->savedOutputMode = whole->stored ? whole->savedOutputMode : soap->omode;
      whole->stored = true;
      soap->omode = (soap->omode & ~SOAP_IO) | SOAP_IO_STORE;
    }
  } else if (whole->stored) {
    soap->omode = whole->savedOutputMode;
    whole->stored = false;
  }
  return whole->next != nullptr ? whole->next(soap) : SOAP_OK;
}

void wholeRequestDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<WholeRequest*>(plugin->data); }

int wholeRequestCreate(struct soap* soap, struct soap_plugin* plugin, void*) {
  auto* whole = new WholeRequest;
  whole->next = soap->fpreparefinalsend;
  soap->fpreparefinalsend = wholeRequestFinalSend;
  plugin->id = kWholeRequestId;
  plugin->data = whole;
  plugin->fcopy = nullptr;  // the client's context is never copied
  plugin->fdelete = wholeRequestDelete;
  return SOAP_OK;
}

}  // namespace

void registerHeaderPlugins(CPexaClient& client) {
  struct soap* soap = client.context();
  // First: the WS-Security plug-in chains to it and calls it once its signature is in place.
  soap_register_plugin(soap, wholeRequestCreate);
  soap_register_plugin(soap, soap_wsa);
  soap_register_plugin(soap, soap_wsse);
  recordContextBaseline(soap);
}

void restoreClientBaseline(CPexaClient& client) { restoreContextBaseline(client.context()); }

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
