// The per-attempt set-up of the client context that needs no TLS: header plug-ins, proxy and the
// WS-Addressing header. Used by the driver before each call; the toolkit stays behind CPexaClient.
#pragma once

#include <string>

class CPexaClient;

// Registers the WS-Addressing plug-in, then the WS-Security plug-in, and records the context as it
// then stands (context_baseline.h). A request that carries a WS-Security header is sent with the
// exact length of its body. Once per client.
void registerHeaderPlugins(CPexaClient& client);

// Returns the context to what registerHeaderPlugins recorded: every callback and mode an attempt's
// set-up or a broken answer left behind is put back. After the client's reset and the WS-Security
// reset of the attempt.
void restoreClientBaseline(CPexaClient& client);

// Sends through the HTTP proxy host:port, authenticating with user and password when user is not
// empty. An empty host sends directly.
void setProxy(CPexaClient& client, const std::string& host, int port, const std::string& user,
              const std::string& password);

// Adds the WS-Addressing 2005/08 header to the next request: MessageID messageId, To, Action, and
// ReplyTo (the anonymous address when replyTo is empty); From and FaultTo when not empty. To is
// written without the user information of the URL ("user:password@").
void addWsAddressing(CPexaClient& client, const std::string& messageId, const std::string& to,
                     const std::string& action, const std::string& from, const std::string& replyTo,
                     const std::string& faultTo);
