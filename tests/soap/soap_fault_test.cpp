// Fault extraction rules on faults placed in a context, and the report lines.
#include "soap/soap_fault.h"

#include <gtest/gtest.h>

#include <string>

#include "soap/soap_context.h"

namespace {

struct FaultCase {
  const char* name;
  short version;            // 1 or 2
  int error;                // the context's error code
  const char* code11;       // SOAP 1.1 faultcode (null: none)
  const char* code12;       // SOAP 1.2 Code/Value (null: none)
  const char* text;         // faultstring (1.1) or Reason/Text (1.2)
  const char* detail;       // detail content (null: none)
  const char* expectClass;
  const char* expectCode;
  const char* expectMain;
};

// Owns one gSOAP context for a test, set up by setupPexaContext. The destructor releases managed
// C++ objects, then managed data, then the context itself, in that order.
class Context {
 public:
  Context() : soap_(soap_new()) { setupPexaContext(soap_); }
  ~Context() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  struct soap* get() { return soap_; }

  // Writes a case's fault into the context as if it had been received. Version 1.2 gets
  // Reason/Text and SOAP_ENV__Detail, while 1.1 gets faultstring and detail. faultcode is set for
  // either version whenever code11 is given, so a 1.2 case can carry both codes and show which one
  // wins.
  void place(const FaultCase& c) {
    soap_->version = c.version;
    soap_->error = c.error;
    soap_->fault = soap_new_SOAP_ENV__Fault(soap_);
    struct SOAP_ENV__Fault* f = soap_->fault;
    if (c.code11) f->faultcode = soap_strdup(soap_, c.code11);
    if (c.code12) {
      f->SOAP_ENV__Code = soap_new_SOAP_ENV__Code(soap_);
      f->SOAP_ENV__Code->SOAP_ENV__Value = soap_strdup(soap_, c.code12);
    }
    if (c.version == 2) {
      f->SOAP_ENV__Reason = soap_new_SOAP_ENV__Reason(soap_);
      f->SOAP_ENV__Reason->SOAP_ENV__Text = soap_strdup(soap_, c.text);
      if (c.detail) {
        f->SOAP_ENV__Detail = soap_new_SOAP_ENV__Detail(soap_);
        f->SOAP_ENV__Detail->__any = soap_strdup(soap_, c.detail);
      }
    } else {
      f->faultstring = soap_strdup(soap_, c.text);
      if (c.detail) {
        f->detail = soap_new_SOAP_ENV__Detail(soap_);
        f->detail->__any = soap_strdup(soap_, c.detail);
      }
    }
  }

 private:
  struct soap* soap_;
};

TEST(GetSoapFault, ExtractionRules) {
  // Expected splits, traced from the table: "SOAP-ENV:Server.Database" gives class Server and code
  // Database. A faultcode without a class word, such as "wsse:InvalidSecurity", gives class Client
  // and the whole faultcode as the code. "ns:MyServerError" gives Server and the text after that
  // word, "Error". For 1.2 the Code/Value is used first, and "Receiver" does not count as Server.
  // The main text is the detail when it is non-empty, else the string.
  const FaultCase cases[] = {
      {"server with subcode", 1, SOAP_SVR_FAULT, "SOAP-ENV:Server.Database", nullptr, "db down", nullptr, "Server",
       "Database", "db down"},
      {"plain client", 1, SOAP_CLI_FAULT, "SOAP-ENV:Client", nullptr, "bad request", "<x>why</x>", "Client", "",
       "<x>why</x>"},
      {"leading marks cut", 1, SOAP_CLI_FAULT, "SOAP-ENV:Client: \"Auth", nullptr, "no", nullptr, "Client", "Auth",
       "no"},
      {"no class word", 1, SOAP_FAULT, "wsse:InvalidSecurity", nullptr, "bad token", nullptr, "Client",
       "wsse:InvalidSecurity", "bad token"},
      {"server anywhere", 1, SOAP_FAULT, "ns:MyServerError", nullptr, "x", nullptr, "Server", "Error", "x"},
      {"receiver is not server", 2, SOAP_SVR_FAULT, nullptr, "SOAP-ENV:Receiver", "busy", nullptr, "Client",
       "SOAP-ENV:Receiver", "busy"},
      {"1.2 server word", 2, SOAP_SVR_FAULT, "SOAP-ENV:Client", "SOAP-ENV:Server", "r", "<d/>", "Server", "",
       "<d/>"},
      {"1.2 without code value falls back to faultcode", 2, SOAP_CLI_FAULT, "SOAP-ENV:Client.Late", nullptr, "r",
       nullptr, "Client", "Late", "r"},
      {"http status line", 1, 500, "SOAP-ENV:Client", nullptr, "HTTP/1.1 500 Internal Server Error", nullptr,
       "Client", "500", "HTTP/1.1 500 Internal Server Error"},
      {"http status needs three numbers", 1, 500, "SOAP-ENV:Client", nullptr, "HTTP/1.1 Error", nullptr, "Client",
       "", "HTTP/1.1 Error"},
      {"code not replaced when present", 1, SOAP_CLI_FAULT, "SOAP-ENV:Client.X", nullptr, "HTTP/1.0 404 Not Found",
       nullptr, "Client", "X", "HTTP/1.0 404 Not Found"},
      {"empty detail gives the string", 1, SOAP_SVR_FAULT, "SOAP-ENV:Server", nullptr, "text", "", "Server", "",
       "text"},
  };
  // Each case gets a fresh context, so no fault carries over. When the faultcode yields no code, a
  // string of the form HTTP/x.y plus three digits supplies it: "HTTP/1.1 500 Internal Server
  // Error" gives "500", while "HTTP/1.1 Error" leaves the code empty. A code already taken from
  // the faultcode, such as "X", is kept.
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    ctx.place(c);
    // The "unset" sentinels show which outputs the call leaves untouched.
    std::string cls = "unset", code = "unset", str = "unset", detail = "unset";
    const std::string main = getSoapFault(ctx.get(), &cls, &code, &str, &detail);
    EXPECT_EQ(cls, c.expectClass);
    EXPECT_EQ(code, c.expectCode);
    // The string output is the faultstring or Reason/Text that the case placed.
    EXPECT_EQ(str, c.text);
    EXPECT_EQ(detail, c.detail ? c.detail : "unset");  // untouched without a detail
    EXPECT_EQ(main, c.expectMain);
  }
}

// A fresh context holds no error, so the call returns an empty main text and writes none of the
// outputs.
TEST(GetSoapFault, NoErrorSetsNothing) {
  Context ctx;
  std::string cls = "unset", code = "unset", str = "unset", detail = "unset";
  EXPECT_EQ(getSoapFault(ctx.get(), &cls, &code, &str, &detail), "");
  EXPECT_EQ(cls + code + str + detail, "unsetunsetunsetunset");
}

// With only an error code and no received fault, the call is expected to make a fault in the
// context and fill class and string from it. The main text equals the string because there is no
// detail.
TEST(GetSoapFault, BuildsTheFaultFromTheErrorCodeWhenNoneWasReceived) {
  Context ctx;
  ctx.get()->error = SOAP_TCP_ERROR;
  std::string cls, code, str;
  // A null detail pointer is accepted while the other outputs are still filled.
  const std::string main = getSoapFault(ctx.get(), &cls, &code, &str, nullptr);
  EXPECT_FALSE(main.empty());
  EXPECT_EQ(main, str);
  EXPECT_TRUE(cls == "Client" || cls == "Server") << cls;
  ASSERT_NE(ctx.get()->fault, nullptr);
}

// With every output null the result is still computed: here it is the detail "d", which, being
// non-empty, takes precedence over the string "s".
TEST(GetSoapFault, OutputsAreOptional) {
  Context ctx;
  ctx.place({"", 1, SOAP_SVR_FAULT, "SOAP-ENV:Server", nullptr, "s", "d", "", "", ""});
  EXPECT_EQ(getSoapFault(ctx.get(), nullptr, nullptr, nullptr, nullptr), "d");
}

// Each part is stripped of surrounding spaces, tabs and newlines and given its label. The first
// argument, here the class, is labelled as the actor.
TEST(SoapFaultReport, FourTrimmedLinesInOrder) {
  const auto lines = soapFaultReportLines(" Server ", "\tDatabase\n", "  db down ", "\n<x/>\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SOAP fault actor: Server");
  EXPECT_EQ(lines[1], "SOAP fault code: Database");
  EXPECT_EQ(lines[2], "SOAP fault message: db down");
  EXPECT_EQ(lines[3], "SOAP fault detail: <x/>");
}

TEST(NamespaceTable, ThirteenBindingsInOrderWithTheirInputPatterns) {
  const struct {
    const char* prefix;
    const char* out;
    const char* in;
  } expected[kPexaNamespaceCount] = {
      {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope"},
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding"},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance"},
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema"},
      {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", nullptr},
      {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr},
      {"xenc", "http://www.w3.org/2001/04/xmlenc#", nullptr},
      {"wsc", "http://docs.oasis-open.org/ws-sx/ws-secureconversation/200512", nullptr},
      {"ds", "http://www.w3.org/2000/09/xmldsig#", nullptr},
      {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
       "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd"},
      {"chan", "http://schemas.microsoft.com/ws/2005/02/duplex", nullptr},
      {"wsa5", "http://www.w3.org/2005/08/addressing", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
      {"korvid", "urn:pexa:v1", nullptr},
  };
  // The table must list kPexaNamespaceCount bindings in this fixed order. An input pattern is
  // compared only where one is expected, and a null is required elsewhere. The entry past the last
  // binding must have a null id, which marks the table's end.
  for (int i = 0; i < kPexaNamespaceCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(namespaces[i].id, expected[i].prefix);
    EXPECT_STREQ(namespaces[i].ns, expected[i].out);
    if (expected[i].in) {
      EXPECT_STREQ(namespaces[i].in, expected[i].in);
    } else {
      EXPECT_EQ(namespaces[i].in, nullptr);
    }
  }
  EXPECT_EQ(namespaces[kPexaNamespaceCount].id, nullptr);
}

// The context made by setupPexaContext points at this same table, not a copy.
TEST(NamespaceTable, IsTheContextsTable) {
  Context ctx;
  EXPECT_EQ(ctx.get()->namespaces, namespaces);
}

}  // namespace
