// Fuzz target: the bytes of a whole HTTP answer (status line, headers, body) read by the real SOAP
// client after it wrote out a real request, through an in-memory transport. The first byte chooses
// the mode: plain, or with WS-Security on as the driver sets it up (automatic decryption with the
// office's key, verification with the insurer named as the signer). What comes out is checked the
// way the driver records it: result code, fault text, the answer's binding to its request, the
// office sequence number of its CDAnet message.
//
// Keys for the WS-Security mode come from the directory named by TAVRIN_FUZZ_KEYS (made by
// make_seeds.sh with tests/fixtures/make-wsse-keys.sh, so that signed seeds verify); without it
// that mode runs without keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/result_codes.h"
#include "certs/credential_cache.h"
#include "driver/answer_match.h"
#include "driver/claim_record.h"
#include "memory_transport.h"
#include "soap/answer_binding.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/wsse_client.h"

namespace {

// The request's MessageID; seeds were recorded against a request with this id.
const char kMessageId[] = "00000000-0000-4000-8000-0000000000f0";
const char kEndpoint[] = "http://127.0.0.1:9/NVB1/PEXAService";
const char kInsurer[] = "2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests";
const char kKeyPassword[] = "client-key-pw";

std::string keyDirectory;  // empty: no keys

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* keys = std::getenv("TAVRIN_FUZZ_KEYS")) keyDirectory = keys;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool secured = (data[0] & 1) != 0;

  MemoryTransport memory;
  memory.setAnswer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  CPexaClient client(memory);
  registerHeaderPlugins(client);
  client.setTimeouts(5, 5, 5);
  addWsAddressing(client, kMessageId, kEndpoint, CPexaClient::kDefaultAction, "", "", "");
  certs::CCredentialCache files(platform::FileSystem::posix());
  CWsSecurity security(client, files);
  std::string refusal;
  if (secured && !keyDirectory.empty()) {
    security.loadClientCredentials(keyDirectory + "/client.pem", kKeyPassword);
    security.loadEncryptionCertificate(keyDirectory + "/insurer-cert.pem");
    security.enableDecryption();
    security.enableVerification(keyDirectory + "/ca.pem", kInsurer, [&refusal](const std::string& reason) {
      refusal = reason;
    });
  }

  PexaTransaction request;
  request.format = "CDANET4";
  request.value = "HD*         100427040100007900159N0521810005957";
  PexaTransaction response;
  const int error = client.post(kEndpoint, "", request, &response);
  std::string faultClass, faultCode, faultString, faultDetail;
  client.getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail);
  const long result = getResultCode(kSoapErrorBase + static_cast<unsigned long>(error < 0 ? 0 : error));
  if (error != 0) {
    check(!response.value && !response.format);
    check(result != 0 || error < 0);
  } else {
    check(refusal.empty());
    answerBindingProblem(client.answerHeaders(), kMessageId, 1797127288);
    const std::string value = response.value ? *response.value : std::string();
    driver::answerSequenceProblem("100427", 1, value);
    const std::string record = driver::responseRecord("100427", 0, "001", value);
    check(record.compare(0, 13, "100427,0,001,") == 0);
  }
  security.reset();
  client.reset();
  return 0;
}
