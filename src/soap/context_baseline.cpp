#include "soap/context_baseline.h"

#include "soap/soap_context.h"

namespace {

const char kBaselineId[] = "tavrin-context-baseline";

// Every callback a message passes through on its way out or in. The connection's callbacks (open,
// close, poll, TLS) are not among them: the client's transport and TLS set-up own them
// (soap_transport.h, tls_setup.h), and no message changes them.
struct Baseline {
  decltype(soap::fpost) fpost;
  decltype(soap::fposthdr) fposthdr;
  decltype(soap::fresponse) fresponse;
  decltype(soap::fparse) fparse;
  decltype(soap::fparsehdr) fparsehdr;
  decltype(soap::fheader) fheader;
  decltype(soap::fsend) fsend;
  decltype(soap::frecv) frecv;
  decltype(soap::fseterror) fseterror;
  decltype(soap::fencoding) fencoding;
  decltype(soap::fignore) fignore;
  decltype(soap::fsvalidate) fsvalidate;
  decltype(soap::fwvalidate) fwvalidate;
  decltype(soap::feltbegin) feltbegin;
  decltype(soap::feltendin) feltendin;
  decltype(soap::feltbegout) feltbegout;
  decltype(soap::feltendout) feltendout;
  decltype(soap::fprepareinitsend) fprepareinitsend;
  decltype(soap::fprepareinitrecv) fprepareinitrecv;
  decltype(soap::fpreparesend) fpreparesend;
  decltype(soap::fpreparerecv) fpreparerecv;
  decltype(soap::fpreparefinalsend) fpreparefinalsend;
  decltype(soap::fpreparefinalrecv) fpreparefinalrecv;
  decltype(soap::ffiltersend) ffiltersend;
  decltype(soap::ffilterrecv) ffilterrecv;
  soap_mode mode;
  soap_mode imode;
  soap_mode omode;
  short version;
};

// Both directions of the copy in one place, so that a field cannot be recorded and not restored.
template <typename To, typename From>
void copyState(To& to, const From& from) {
  to.fpost = from.fpost;
  to.fposthdr = from.fposthdr;
  to.fresponse = from.fresponse;
  to.fparse = from.fparse;
  to.fparsehdr = from.fparsehdr;
  to.fheader = from.fheader;
  to.fsend = from.fsend;
  to.frecv = from.frecv;
  to.fseterror = from.fseterror;
  to.fencoding = from.fencoding;
  to.fignore = from.fignore;
  to.fsvalidate = from.fsvalidate;
  to.fwvalidate = from.fwvalidate;
  to.feltbegin = from.feltbegin;
  to.feltendin = from.feltendin;
  to.feltbegout = from.feltbegout;
  to.feltendout = from.feltendout;
  to.fprepareinitsend = from.fprepareinitsend;
  to.fprepareinitrecv = from.fprepareinitrecv;
  to.fpreparesend = from.fpreparesend;
  to.fpreparerecv = from.fpreparerecv;
  to.fpreparefinalsend = from.fpreparefinalsend;
  to.fpreparefinalrecv = from.fpreparefinalrecv;
  to.ffiltersend = from.ffiltersend;
  to.ffilterrecv = from.ffilterrecv;
  to.mode = from.mode;
  to.imode = from.imode;
  to.omode = from.omode;
  to.version = from.version;
}

Baseline* baselineOf(struct soap* soap) { return static_cast<Baseline*>(soap_lookup_plugin(soap, kBaselineId)); }

void baselineDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<Baseline*>(plugin->data); }

int baselineCreate(struct soap*, struct soap_plugin* plugin, void*) {
  plugin->id = kBaselineId;
  plugin->data = new Baseline();
  plugin->fcopy = nullptr;  // a copy of the context would restore the original's callbacks
  plugin->fdelete = baselineDelete;
  return SOAP_OK;
}

}  // namespace

void recordContextBaseline(struct soap* soap) {
  if (baselineOf(soap) == nullptr && soap_register_plugin(soap, baselineCreate) != SOAP_OK) return;
  copyState(*baselineOf(soap), *soap);
}

void restoreContextBaseline(struct soap* soap) {
  const Baseline* baseline = baselineOf(soap);
  if (baseline == nullptr) return;
  copyState(*soap, *baseline);
  // Pointers into the call's memory, which soap_end has freed, and the engines' stream data.
  soap->header = nullptr;
  soap->fault = nullptr;
  soap->dom = nullptr;
  soap->wsuid = nullptr;
  soap->c14ninclude = nullptr;
  soap->c14nexclude = nullptr;
  for (void*& data : soap->data) data = nullptr;
  soap->event = 0;
  soap->evlev = 0;
}
