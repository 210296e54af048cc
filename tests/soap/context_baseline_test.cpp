// Nothing of one call is left for the next: the client set up for WS-Security as the driver sets
// it up reads an answer that breaks off or cannot be decrypted, is reset as the driver resets it
// after an attempt, and then reads sound answers, encrypted and plain, as a fresh client would;
// its callbacks and modes are back where they were. The answers are written by the toolkit itself
// (an insurer's side of the same plug-ins) and read through the client's in-memory transport.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "certs/credential_cache.h"
#include "memory_transport.h"
#include "platform/file_system.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_context.h"
#include "soap/wsse_client.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"
#include "wsseapi.h"

namespace {

using testsupport::TempDir;

const char kEndpoint[] = "http://127.0.0.1:9/NVB1/PEXAService";

std::string pemOfKey(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// An RSA certificate and key (key transport needs RSA) written as one PEM file, private to us.
struct Party {
  testpki::Key key{EVP_RSA_gen(2048), EVP_PKEY_free};
  testpki::Certificate certificate;
  std::string pemFile;
  Party(const TempDir& dir, const std::string& name, long serial)
      : certificate(testpki::makeCertificate({{"CN", name}, {"O", "TAVRIN Tests"}}, key, serial)),
        pemFile(dir.file(name + ".pem")) {
    testsupport::writeFile(pemFile, testpki::pemOf(certificate) + pemOfKey(key.get()));
    ::chmod(pemFile.c_str(), 0600);
  }
};

// Writes the envelope of response on soap (headers as set up there) the way the toolkit sends a
// message: a counting pass, which also computes the digests of a signature, then the message.
bool writeEnvelope(struct soap* soap, korvid__PEXATransaction* response) {
  auto envelope = [soap, &response] {
    return soap_envelope_begin_out(soap) == SOAP_OK && soap_putheader(soap) == SOAP_OK &&
           soap_body_begin_out(soap) == SOAP_OK &&
           soap_put_PointerTokorvid__PEXATransaction(soap, &response, "korvid:response", nullptr) == SOAP_OK &&
           soap_body_end_out(soap) == SOAP_OK && soap_envelope_end_out(soap) == SOAP_OK;
  };
  soap_serializeheader(soap);
  soap_serialize_PointerTokorvid__PEXATransaction(soap, &response);
  if (soap_begin_count(soap) != SOAP_OK || ((soap->mode & SOAP_IO_LENGTH) != 0 && !envelope()) ||
      soap_end_count(soap) != SOAP_OK) {
    return false;
  }
  return soap_begin_send(soap) == SOAP_OK && envelope() && soap_end_send(soap) == SOAP_OK;
}

// A SOAP 1.1 answer as the insurer's side of the toolkit writes it: its Body signed by `signer`
// (with its certificate as BinarySecurityToken) and encrypted to `to` with key transport
// `transport`, each when given; wrapped in an HTTP response.
std::string insurerAnswer(const Party* signer, X509* to, int transport, const std::string& value) {
  struct soap* soap = soap_new();
  setupPexaContext(soap);
  soap_register_plugin(soap, soap_wsse);
  if (to != nullptr) soap_wsse_add_EncryptedKey(soap, transport, "Cert", to, nullptr, nullptr, nullptr);
  if (signer != nullptr) {
    soap_wsse_add_BinarySecurityTokenX509(soap, "X509Token", signer->certificate.get());
    soap_wsse_add_KeyInfo_SecurityTokenReferenceX509(soap, "#X509Token");
    soap_wsse_sign_body(soap, SOAP_SMD_SIGN_RSA_SHA1, signer->key.get(), 0);
  }
  korvid__PEXATransaction* response = soap_new_korvid__PEXATransaction(soap);
  response->Format = soap_strdup(soap, "CDANET4");
  response->Value = soap_strdup(soap, value.c_str());
  std::ostringstream out;
  soap->os = &out;
  EXPECT_TRUE(writeEnvelope(soap, response));
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return out.str();
}

std::string base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;  // the padding decodes to zeros
  out.resize(size);
  return out;
}

std::string base64Encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// RSA with padding over in: decrypt with key, or encrypt to it.
std::string rsa(bool encrypt, EVP_PKEY* key, int padding, const std::string& in) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::size_t size = 0;
  std::string out;
  const auto* data = reinterpret_cast<const unsigned char*>(in.data());
  if ((encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
      (encrypt ? EVP_PKEY_encrypt(ctx, nullptr, &size, data, in.size()) : EVP_PKEY_decrypt(ctx, nullptr, &size, data, in.size())) == 1) {
    out.resize(size);
    auto* to = reinterpret_cast<unsigned char*>(&out[0]);
    if ((encrypt ? EVP_PKEY_encrypt(ctx, to, &size, data, in.size()) : EVP_PKEY_decrypt(ctx, to, &size, data, in.size())) == 1) {
      out.resize(size);
    } else {
      out.clear();
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// The answer with the key of its EncryptedKey (wrapped with RSA PKCS#1 v1.5 for holder) wrapped
// again with RSA-OAEP, as its EncryptionMethod then says. The toolkit writes that method's name but
// wraps with PKCS#1 v1.5 all the same, and reads it the same way.
std::string withOaepKey(const std::string& answer, const Party& holder) {
  const std::string open = "<xenc:CipherValue>";
  const std::string::size_type start = answer.find(open) + open.size();
  const std::string::size_type end = answer.find("</xenc:CipherValue>", start);
  const std::string key = rsa(false, holder.key.get(), RSA_PKCS1_PADDING, base64Decode(answer.substr(start, end - start)));
  EXPECT_EQ(24u, key.size()) << "a Triple-DES key";
  std::string changed = answer;
  changed.replace(start, end - start, base64Encode(rsa(true, holder.key.get(), RSA_PKCS1_OAEP_PADDING, key)));
  const std::string method = "xmlenc#rsa-1_5";
  const std::string::size_type at = changed.find(method);
  EXPECT_NE(std::string::npos, at);
  return changed.replace(at, method.size(), "xmlenc#rsa-oaep-mgf1p");
}

std::string http(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The message callbacks and modes that answers and set-ups touch.
struct Hooks {
  const void* hooks[12] = {};
  soap_mode modes[3] = {};
  void* engines[2] = {};
  Hooks() = default;
  explicit Hooks(const struct soap* soap)
      : hooks{reinterpret_cast<const void*>(soap->fpreparesend), reinterpret_cast<const void*>(soap->fpreparefinalsend),
              reinterpret_cast<const void*>(soap->fpreparerecv), reinterpret_cast<const void*>(soap->fpreparefinalrecv),
              reinterpret_cast<const void*>(soap->ffiltersend), reinterpret_cast<const void*>(soap->ffilterrecv),
              reinterpret_cast<const void*>(soap->feltbegin), reinterpret_cast<const void*>(soap->feltendin),
              reinterpret_cast<const void*>(soap->feltbegout), reinterpret_cast<const void*>(soap->feltendout),
              reinterpret_cast<const void*>(soap->fsend), reinterpret_cast<const void*>(soap->frecv)},
        modes{soap->mode, soap->imode, soap->omode},
        engines{soap->data[0], soap->data[1]} {}
  bool operator==(const Hooks& other) const {
    return std::memcmp(hooks, other.hooks, sizeof hooks) == 0 && std::memcmp(modes, other.modes, sizeof modes) == 0 &&
           std::memcmp(engines, other.engines, sizeof engines) == 0;
  }
};

// What a destination asks of WS-Security.
enum class Protection {
  kEncrypting,  // requests signed and encrypted; answers decrypted and verified
  kSigning,     // requests signed; answers verified
  kPlain,       // none
};

class ClientUnderTest {
 public:
  // anchors: the authorities of the certificates answers bring (the office's, which the encrypted
  // key names, the insurer's, which signs, and another holder's).
  ClientUnderTest(const Party& office, const Party& insurer, const std::string& anchors)
      : office_(office), insurer_(insurer), anchors_(anchors) {
    registerHeaderPlugins(client_);
    client_.setTimeouts(5, 5, 5);
    idle_ = Hooks(client_.context());
  }

  // One attempt as the driver makes it for a destination with this set-up: set-up, call, reset.
  // Returns the call's error; *value gets the answer's Value.
  int attempt(Protection protection, const std::string& answer, std::string* value) {
    memory_.setAnswer(answer);
    addWsAddressing(client_, "00000000-0000-4000-8000-0000000000a1", kEndpoint, CPexaClient::kDefaultAction, "", "", "");
    refusal_.clear();
    if (protection != Protection::kPlain) {
      EXPECT_EQ(CWsSecurity::PemStatus::kOk, security_.loadClientCredentials(office_.pemFile, ""));
      EXPECT_TRUE(security_.loadEncryptionCertificate(insurer_.pemFile));
      security_.addBinarySecurityToken();
      if (protection == Protection::kEncrypting) {
        EXPECT_EQ(0, security_.addEncryptedKey("", ""));
        security_.enableDecryption();
      }
      EXPECT_EQ(0, security_.signBody());
      security_.enableVerification(anchors_, "", [this](const std::string& reason) { refusal_ = reason; });
    }
    PexaTransaction response;
    const int error = client_.post(kEndpoint, "", PexaTransaction{std::string("CDANET4"), std::string("CLAIM")}, &response);
    *value = response.value.value_or("<none>");
    std::string faultClass, faultCode, faultString, faultDetail;
    client_.getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail);
    why_ = refusal_ + " | " + faultString + " | " + faultDetail;
    // As the driver's link resets after each attempt.
    client_.reset();
    security_.reset();
    restoreClientBaseline(client_);
    return error;
  }

  bool idle() { return Hooks(client_.context()) == idle_; }
  const std::string& sent() const { return memory_.sent(); }
  // Why the last call failed: the refusal and the fault.
  const std::string& why() const { return why_; }

 private:
  const Party& office_;
  const Party& insurer_;
  const std::string anchors_;
  MemoryTransport memory_;
  CPexaClient client_{memory_};
  certs::CCredentialCache files_{platform::FileSystem::posix()};
  CWsSecurity security_{client_, files_};
  Hooks idle_;
  std::string refusal_;
  std::string why_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ContextBaseline, BrokenAnswersLeaveNothingForTheNextCall) {
  TempDir dir;
  const Party office(dir, "Test Dental Office", 1);
  const Party insurer(dir, "Test Insurer", 2);
  const Party stranger(dir, "Another Party", 3);

  const std::string sound = insurerAnswer(&insurer, office.certificate.get(), SOAP_MEC_ENV_ENC_DES_CBC, "SOUND");
  const std::string::size_type cipher = sound.rfind("<xenc:CipherValue>");
  ASSERT_NE(std::string::npos, cipher) << sound;
  const std::string soap12Fault =
      "<E:Envelope xmlns:E=\"http://www.w3.org/2003/05/soap-envelope\"><E:Body><E:Fault><E:Code><E:Value>E:Receiver"
      "</E:Value></E:Code><E:Reason><E:Text xml:lang=\"en\">busy</E:Text></E:Reason></E:Fault></E:Body></E:Envelope>";
  // Each to the destination that decrypts its answers.
  const struct {
    const char* name;
    std::string answer;
  } broken[] = {
      {"KeyWrappedWithOaep", http(withOaepKey(sound, office))},
      {"KeyForAnotherCertificate", http(insurerAnswer(&insurer, stranger.certificate.get(), SOAP_MEC_ENV_ENC_DES_CBC, "X"))},
      // The body ends inside the encrypted content, with the decryption under way.
      {"CutInsideTheCipherText", http(sound.substr(0, cipher + 60))},
      {"ConnectionEndsInsideTheCipherText",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(sound.size()) + "\r\n\r\n" +
           sound.substr(0, cipher + 60)},
      {"CipherTextNotBase64", http(sound.substr(0, cipher + 18) + "%%%%" + sound.substr(cipher + 22))},
      {"Soap12Fault", http(soap12Fault)},
  };
  // Then a sound answer to the same destination and to others.
  const struct {
    const char* name;
    Protection protection;
    std::string answer;
  } good[] = {
      {"SameDestination", Protection::kEncrypting, http(sound)},
      {"SigningDestination", Protection::kSigning, http(insurerAnswer(&insurer, nullptr, 0, "SOUND"))},
      {"PlainDestination", Protection::kPlain, http(insurerAnswer(nullptr, nullptr, 0, "SOUND"))},
  };

  const std::string anchors = dir.file("anchors.pem");
  testsupport::writeFile(anchors, testpki::pemOf(office.certificate) + testpki::pemOf(insurer.certificate) +
                                      testpki::pemOf(stranger.certificate));
  ClientUnderTest client(office, insurer, anchors);
  std::string value;
  for (const auto& g : good) ASSERT_EQ(0, client.attempt(g.protection, g.answer, &value)) << g.name << ": " << client.why();
  for (const auto& b : broken) {
    // Each kind of destination is the first to call after the broken answer.
    for (const auto& g : good) {
      SCOPED_TRACE(std::string(b.name) + ", then " + g.name);
      EXPECT_NE(0, client.attempt(Protection::kEncrypting, b.answer, &value));
      EXPECT_EQ("<none>", value);
      EXPECT_TRUE(client.idle());
      EXPECT_EQ(0, client.attempt(g.protection, g.answer, &value)) << client.why();
      EXPECT_EQ("SOUND", value);
      // The request went out as its destination asks, as SOAP 1.1.
      EXPECT_EQ(g.protection != Protection::kPlain, has(client.sent(), "<ds:SignatureValue>"));
      EXPECT_EQ(g.protection == Protection::kEncrypting, has(client.sent(), "<xenc:EncryptedData"));
      EXPECT_TRUE(has(client.sent(), "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""))
          << client.sent();
      EXPECT_TRUE(client.idle());
    }
  }
}

// A destination that does not decrypt gets an encrypted answer right after a destination that
// encrypted its request and decrypted its answer: the answer is refused, and the cipher engine of
// the earlier call is not left in the context.
TEST(ContextBaseline, EncryptedAnswerToADestinationThatDoesNotDecrypt) {
  TempDir dir;
  const Party office(dir, "Test Dental Office", 1);
  const Party insurer(dir, "Test Insurer", 2);
  const std::string anchors = dir.file("anchors.pem");
  testsupport::writeFile(anchors, testpki::pemOf(office.certificate) + testpki::pemOf(insurer.certificate));
  const std::string encrypted = http(insurerAnswer(&insurer, office.certificate.get(), SOAP_MEC_ENV_ENC_DES_CBC, "SOUND"));
  ClientUnderTest client(office, insurer, anchors);
  std::string value;
  for (const Protection protection : {Protection::kEncrypting, Protection::kPlain, Protection::kSigning}) {
    ASSERT_EQ(0, client.attempt(Protection::kEncrypting, encrypted, &value)) << client.why();
    if (protection == Protection::kEncrypting) continue;
    EXPECT_NE(0, client.attempt(protection, encrypted, &value));
    EXPECT_EQ("<none>", value);
    EXPECT_TRUE(client.idle());
  }
}

}  // namespace
