#include "certs/library_state.h"

#include <curl/curl.h>
#include <openssl/objects.h>

namespace {
const char kNextCrlPublishOid[] = "1.3.6.1.4.1.311.21.4";
}

CCryptoLibraries::CCryptoLibraries() {
  downloadReady_ = curl_global_init(0) == CURLE_OK;
  // The identifier may be registered already (a second application object in one process).
  int nid = OBJ_txt2nid(kNextCrlPublishOid);
  if (nid == NID_undef) nid = OBJ_create(kNextCrlPublishOid, "NextCRLPublish", "Next CRL Publish");
  nextCrlPublishNid_ = nid == NID_undef ? 0 : nid;
}

CCryptoLibraries::~CCryptoLibraries() {
  if (downloadReady_) curl_global_cleanup();
}
