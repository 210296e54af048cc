/*
 * Adds WS-Security to the simulated insurer's SOAP contexts. parseSimWsSecurityOption fills
 * module-wide settings, and setupSimWsSecurity checks how they combine, loads the key,
 * certificates and trust store once, and registers WS-Addressing, WS-Security and a per-context
 * state plug-in. For each request, armSimWsSecurity clears that state and arms decryption and
 * signature checks. checkSimRequestSecurity verifies the UsernameToken, keeps the client
 * certificate and removes the request's security header. prepareSimReply then addresses, encrypts,
 * timestamps and signs the answer, using the certificate kept earlier. simRefusal returns what the
 * signature check recorded, for the request's log line.
 */
#include "insurer_sim/sim_ws_security.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "certs/credential_cache.h"
#include "certs/file_bio.h"
#include "platform/file_system.h"
#include "soap/message_trust.h"
#include "soap/soap_context.h"
#include "util/uuid.h"
#include "wsaapi.h"
#include "wsseapi.h"

namespace {

// The wsa:Action that every addressed reply carries.
const char kReplyAction[] = "urn:pexa:v1:PEXAServiceResponse";
// stateOf finds the per-context state under this id, so stateCreate must register under the same
// one.
const char kStateId[] = "insurer-sim-wsse";

// Filled by parseSimWsSecurityOption; setupSimWsSecurity rejects combinations that do not fit
// together.
struct Options {
  std::string user;
  std::string password;
  // Tells an empty --wsse-password apart from none: the pairing rule and the password check go by
  // this flag, not by password being empty.
  bool passwordGiven = false;
  std::string verifyFile;
  std::string keyFile;
  bool sign = false;
  bool encrypt = false;
  bool forgeHmac = false;
  bool timestamp = false;
  // strtol accepts any long here, including zero or a negative number.
  long timestampLifetime = 0;  // seconds
  int signMethod = SOAP_SMD_SIGN_RSA_SHA1;
  // Always one of kKeyReferences; addKeyReference picks the KeyInfo form from it.
  std::string keyReference = "token";
  std::string referenceFile;  // the certificate the key reference names; empty: the own one
  // Cleared by --wsse-unsigned-relatesto, which leaves the reply's RelatesTo outside the
  // signature.
  bool signRelatesTo = true;
};
Options options;  // written once by the option parser, read-only while serving

// Loaded at start, shared read-only by every context.
X509* ownCertificate = nullptr;
// Signs replies and decrypts requests; without --wsse-key it stays null, and armSimWsSecurity then
// turns decryption off.
EVP_PKEY* ownKey = nullptr;
// Non-null only with --wsse-verify, and then every request's signature is checked against it.
X509_STORE* trustStore = nullptr;
X509* referenceCertificate = nullptr;  // what a key reference names: ownCertificate unless an attacker's

// Key identifier type for the "thumbprint" form: a SHA-1 digest of the whole DER certificate.
const char kThumbprintSha1Type[] = "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
// An entry added here also needs its own branch in addKeyReference, or it gets the "none" result.
const char* const kKeyReferences[] = {"token", "ski", "issuer-serial", "thumbprint", "none"};

// Per context: why the request being served was refused before the operation ran.
// and the certificate its BinarySecurityToken carried (owned), to encrypt the reply to.
struct RequestState {
  // Set by the message-trust callback installed in armSimWsSecurity.
  std::string refusal;
  // Decoded by requestCertificate; owned here and freed by clear, so no request sees the previous
  // one's certificate.
  X509* clientCertificate = nullptr;
  // X509_free does nothing on null, so clear also works on a fresh state.
  void clear() {
    refusal.clear();
    X509_free(clientCertificate);
    clientCertificate = nullptr;
  }
  ~RequestState() { clear(); }
};

// Null when the plug-in was never registered; simRefusal allows for that, the other callers rely
// on setupSimWsSecurity having run.
RequestState* stateOf(struct soap* soap) { return static_cast<RequestState*>(soap_lookup_plugin(soap, kStateId)); }

// The fdelete callback; the state's destructor also frees its client certificate.
void stateDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<RequestState*>(plugin->data); }

// The toolkit's plug-in callbacks: no exception may reach it.
int stateCopy(struct soap*, struct soap_plugin* dst, struct soap_plugin* src) {
  *dst = *src;
  // The copied record would otherwise point at the source's state; each copy gets its own, so
  // contexts never share a refusal or certificate.
  dst->data = nullptr;
  try {
    dst->data = new RequestState;
  } catch (...) {
    // A failed allocation becomes SOAP_EOM rather than letting bad_alloc cross the C callback.
    return SOAP_EOM;
  }
  return SOAP_OK;
}

int stateCreate(struct soap*, struct soap_plugin* plugin, void*) {
  // The id and callbacks are set before the allocation, so the record is complete even when this
  // returns SOAP_EOM.
  plugin->id = kStateId;
  plugin->fcopy = stateCopy;
  plugin->fdelete = stateDelete;
  try {
    plugin->data = new RequestState;
  } catch (...) {
    return SOAP_EOM;
  }
  return SOAP_OK;
}

std::string subjectOf(X509* cert) {
  char text[256] = "";
  // Subjects longer than the 256-byte buffer are cut short.
  X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
  return text;
}

// The certificate the request brought in its BinarySecurityToken, whoever signed it: the reply goes
// back to the same connection, so encrypting to it gives nothing away.
X509* requestCertificate(struct soap* soap) {
  char* valueType = nullptr;
  unsigned char* data = nullptr;
  int size = 0;
  // Asked only when there is one: the toolkit answers a missing token with a fault that also
  // drops the whole security header.
  if (soap_wsse_BinarySecurityToken(soap, nullptr) == nullptr) return nullptr;
  // The lookup below can set soap->error; restoring it means a bad token does not fail the request
  // here, and the reply then faults for lack of a certificate.
  const int saved = soap->error;
  if (soap_wsse_get_BinarySecurityToken(soap, nullptr, &valueType, &data, &size) != SOAP_OK || data == nullptr) {
    soap->error = saved;
    return nullptr;
  }
  // d2i_X509 moves the pointer it is given, so a copy is passed; bytes that are not DER give null,
  // and the caller owns the result.
  const unsigned char* der = data;
  return d2i_X509(nullptr, &der, size);
}

X509* loadCertificate(const std::string& file) {
  const certs::BioPtr in = certs::readOwnFileBio(platform::FileSystem::posix(), file);
  // First PEM certificate in the file, owned by the caller; null when the file cannot be read or
  // holds none.
  return in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr;
}

// The certificate's issuer as XML Signature writes a distinguished name (RFC 2253) and its serial
// number in decimal.
std::string issuerText(X509* certificate) {
  const certs::BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || X509_NAME_print_ex(out.get(), X509_get_issuer_name(certificate), 0, XN_FLAG_RFC2253) < 0) return "";
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the string is built from the size before out
  // is freed.
  const long size = BIO_get_mem_data(out.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string serialText(X509* certificate) {
  // For example serial 0x1F gives "31"; any failure gives an empty string, and both frees accept
  // null.
  BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  char* text = number != nullptr ? BN_bn2dec(number) : nullptr;
  const std::string serial = text != nullptr ? text : "";
  OPENSSL_free(text);
  BN_free(number);
  return serial;
}

// The KeyInfo of the reply's signature as the options ask, naming referenceCertificate.
int addKeyReference(struct soap* soap) {
  const std::string& form = options.keyReference;
  if (form == "token") {
    // The "token" form embeds ownCertificate itself, so --wsse-reference-cert changes only the
    // other forms.
    soap_wsse_add_BinarySecurityTokenX509(soap, "X509Token", ownCertificate);
    return soap_wsse_add_KeyInfo_SecurityTokenReferenceX509(soap, "#X509Token");
  }
  if (form == "ski" || form == "thumbprint") {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(referenceCertificate);
    // A certificate without a subject key identifier falls back to its SHA-1 thumbprint while
    // keeping the SKI value type.
    if (form == "ski" && ski != nullptr) {
      size = static_cast<unsigned int>(ASN1_STRING_length(ski));
      std::memcpy(digest, ASN1_STRING_get0_data(ski), size);
    } else if (X509_digest(referenceCertificate, EVP_sha1(), digest, &size) != 1) {
      // The failure is both stored in soap->error and returned, like the toolkit's own calls.
      return soap->error = SOAP_SSL_ERROR;
    }
    return soap_wsse_add_KeyInfo_SecurityTokenReferenceKeyIdentifier(
        soap, nullptr, form == "ski" ? wsse_X509v3SubjectKeyIdentifierURI : kThumbprintSha1Type, digest,
        static_cast<int>(size));
  }
  if (form == "issuer-serial") {
    ds__KeyInfoType* keyInfo = soap_wsse_add_KeyInfo(soap);
    // Built by hand in soap_malloc memory, which lives until the context's soap_end.
    auto* reference = static_cast<_wsse__SecurityTokenReference*>(soap_malloc(soap, sizeof(_wsse__SecurityTokenReference)));
    auto* data = static_cast<ds__X509DataType*>(soap_malloc(soap, sizeof(ds__X509DataType)));
    auto* issuerSerial = static_cast<ds__X509IssuerSerialType*>(soap_malloc(soap, sizeof(ds__X509IssuerSerialType)));
    if (keyInfo == nullptr || reference == nullptr || data == nullptr || issuerSerial == nullptr) return soap->error = SOAP_EOM;
    // The defaults leave every member not set below null.
    soap_default__wsse__SecurityTokenReference(soap, reference);
    soap_default_ds__X509DataType(soap, data);
    soap_default_ds__X509IssuerSerialType(soap, issuerSerial);
    // soap_strdup copies into context memory, so the temporary strings may go.
    issuerSerial->X509IssuerName = soap_strdup(soap, issuerText(referenceCertificate).c_str());
    issuerSerial->X509SerialNumber = soap_strdup(soap, serialText(referenceCertificate).c_str());
    data->X509IssuerSerial = issuerSerial;
    reference->ds__X509Data = data;
    keyInfo->wsse__SecurityTokenReference = reference;
    return SOAP_OK;
  }
  return SOAP_OK;  // "none": the signature carries no KeyInfo
}

// The certificate and the key come from one PEM file; rewinding lets the key be found wherever it
// stands in the file.
bool loadOwnCredentials(const std::string& file) {
  const certs::BioPtr in = certs::readOwnFileBio(platform::FileSystem::posix(), file);
  if (!in) return false;
  ownCertificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr);
  certs::rewindBio(in.get());
  ownKey = PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr);
  return ownCertificate != nullptr && ownKey != nullptr;
}

}  // namespace

// Returns how many arguments it used: 0 when the argument is not a wsse option, 1 for a flag, 2
// for an option with a value, -1 for a missing or bad value.
int parseSimWsSecurityOption(int argc, char** argv, int i) {
  const std::string arg = argv[i];
  // The comma operator sets the flag and yields 1.
  if (arg == "--wsse-sign") return options.sign = true, 1;
  if (arg == "--wsse-encrypt") return options.encrypt = true, 1;
  if (arg == "--wsse-forge-hmac") return options.forgeHmac = true, 1;
  if (arg == "--wsse-unsigned-relatesto") return options.signRelatesTo = false, 1;
  if (arg == "--wsse-sign-method") {
    if (i + 1 >= argc) return -1;
    const std::string method = argv[i + 1];
    if (method != "rsa-sha1" && method != "rsa-sha256") return -1;
    options.signMethod = method == "rsa-sha1" ? SOAP_SMD_SIGN_RSA_SHA1 : SOAP_SMD_SIGN_RSA_SHA256;
    return 2;
  }
  if (arg == "--wsse-key-reference") {
    if (i + 1 >= argc) return -1;
    bool known = false;
    // known stays true once any form matches.
    for (const char* form : kKeyReferences) known = known || std::strcmp(form, argv[i + 1]) == 0;
    if (!known) return -1;
    options.keyReference = argv[i + 1];
    return 2;
  }
  if (arg == "--wsse-timestamp") {
    if (i + 1 >= argc) return -1;
    char* end = nullptr;
    // "300" gives 300, while "5m" is refused because end does not reach the terminator.
    options.timestampLifetime = std::strtol(argv[i + 1], &end, 10);
    if (end == argv[i + 1] || *end != '\0') return -1;
    options.timestamp = true;
    return 2;
  }
  std::string* target = arg == "--wsse-user"       ? &options.user
                        : arg == "--wsse-password" ? &options.password
                        : arg == "--wsse-verify"   ? &options.verifyFile
                        : arg == "--wsse-key"      ? &options.keyFile
                        : arg == "--wsse-reference-cert" ? &options.referenceFile
                                                   : nullptr;
  // 0 lets main's own parser try the argument.
  if (target == nullptr) return 0;
  if (i + 1 >= argc) return -1;
  *target = argv[i + 1];
  if (target == &options.password) options.passwordGiven = true;
  return 2;
}

bool setupSimWsSecurity(struct soap* soap) {
  // User and password come together or not at all; a user without a password fails, and so does
  // the reverse.
  if (options.user.empty() != !options.passwordGiven) {
    std::fprintf(stderr, "insurer-sim: --wsse-user and --wsse-password go together\n");
    return false;
  }
  if (options.sign && options.forgeHmac) {
    std::fprintf(stderr, "insurer-sim: --wsse-sign and --wsse-forge-hmac exclude each other\n");
    return false;
  }
  if ((options.sign || options.encrypt) && options.keyFile.empty()) {
    std::fprintf(stderr, "insurer-sim: --wsse-sign and --wsse-encrypt need --wsse-key\n");
    return false;
  }
  // A key given without --wsse-sign or --wsse-encrypt still gets loaded, and it turns on
  // decryption of requests.
  if (!options.keyFile.empty() && !loadOwnCredentials(options.keyFile)) {
    std::fprintf(stderr, "insurer-sim: no certificate and unencrypted key in %s\n", options.keyFile.c_str());
    return false;
  }
  // Null when no --wsse-key was given; only the sign path reads it.
  referenceCertificate = ownCertificate;
  if (!options.referenceFile.empty() && (referenceCertificate = loadCertificate(options.referenceFile)) == nullptr) {
    std::fprintf(stderr, "insurer-sim: no certificate in %s\n", options.referenceFile.c_str());
    return false;
  }
  // The credential cache is needed only while the trust store is loaded.
  certs::CCredentialCache verifyFiles(platform::FileSystem::posix());
  if (!options.verifyFile.empty() && (trustStore = trustStoreFromPem(options.verifyFile, verifyFiles)) == nullptr) {
    std::fprintf(stderr, "insurer-sim: no certificate in %s\n", options.verifyFile.c_str());
    return false;
  }
  soap_register_plugin(soap, soap_wsa);
  soap_register_plugin(soap, soap_wsse);
  // The state plug-in is registered on this context; stateCopy gives each copied context its own
  // state.
  soap_register_plugin(soap, stateCreate);
  return true;
}

// Runs before each request is read: clears the last request's refusal and certificate.
void armSimWsSecurity(struct soap* soap) {
  RequestState* state = stateOf(soap);
  state->clear();
  // Requests are decrypted with ownKey using DES-CBC key transport, or not at all without a key.
  soap_wsse_decrypt_auto(soap, ownKey != nullptr ? SOAP_MEC_ENV_DEC_DES_CBC : SOAP_MEC_NONE, ownKey, 0);
  if (trustStore != nullptr) {
    // The shared store gets one more reference for each arming, because enableMessageTrust is
    // handed it again for every request.
    X509_STORE_up_ref(trustStore);
    // Any client whose certificate chains to the trusted authorities may sign its request.
    SignerPolicy anyClient;
    anyClient.requirePeer = false;
    // state belongs to this context, so the callback's pointer is valid for as long as the context
    // exists.
    enableMessageTrust(soap, trustStore, anyClient,
                       [state](const std::string& reason) { state->refusal = reason; });
  }
}

// Returns SOAP_OK or a fault; the summary may read, for example, "wsse: UsernameToken digest ok,
// signature ok (Body signed), decrypted".
int checkSimRequestSecurity(struct soap* soap, std::string* summary) {
  summary->clear();
  RequestState* state = stateOf(soap);
  // Taken before the header is dropped below, because the reply is encrypted to it.
  if (options.encrypt) state->clientCertificate = requestCertificate(soap);
  const bool encrypted = soap_wsse_EncryptedKey(soap) != nullptr;
  // Nothing of the request's security header may go back in the reply or a fault: it may hold the
  // client's password. The checks below read it first.
  struct SecurityDrop {
    struct soap* soap;
    // Runs on every return path, the authentication fault included.
    ~SecurityDrop() { soap_wsse_delete_Security(soap); }
  } drop{soap};
  if (options.passwordGiven) {
    const _wsse__UsernameToken* token = soap_wsse_UsernameToken(soap, nullptr);
    // Affects only the summary text; soap_wsse_verify_Password handles both password forms.
    const bool digest = token != nullptr && token->Password != nullptr && token->Password->Type != nullptr &&
                        std::strcmp(token->Password->Type, wsse_PasswordDigestURI) == 0;
    const char* user = soap_wsse_get_Username(soap);
    // A missing user, another user or a wrong password all lead to FailedAuthentication.
    if (user == nullptr || options.user != user || soap_wsse_verify_Password(soap, options.password.c_str()) != SOAP_OK) {
      *summary = token == nullptr ? "wsse: no UsernameToken" : "wsse: UsernameToken refused";
      return soap_wsse_fault(soap, wsse__FailedAuthentication, nullptr);
    }
    *summary = std::string("wsse: UsernameToken ") + (digest ? "digest" : "text") + " ok";
  }
  // With a trust store, reaching this point is reported as a signature that passed.
  if (trustStore != nullptr) {
    *summary += summary->empty() ? "wsse: " : ", ";
    *summary += "signature ok (Body signed)";
  }
  if (encrypted) {
    *summary += summary->empty() ? "wsse: " : ", ";
    *summary += "decrypted";
  }
  return SOAP_OK;
}

// Builds the reply header in this order: addressing, encryption, timestamp, HMAC, RSA signature.
// Returns the first failing status or a fault.
int prepareSimReply(struct soap* soap, std::string* summary) {
  summary->clear();
  X509* clientCertificate = stateOf(soap)->clientCertificate;
  // The reply is addressed only when the request carried a MessageID.
  const bool addressed = soap->header != nullptr && soap->header->wsa5__MessageID != nullptr;
  if (addressed) {
    // The reply goes back on the request's connection: a ReplyTo elsewhere would have the toolkit
    // connect to whatever address the request names.
    soap->header->wsa5__ReplyTo = nullptr;
    soap_wsa_reply(soap, util::newUuidText().c_str(), kReplyAction);
  } else if (soap->header != nullptr) {
    // Without a MessageID the header is dropped, so nothing of the request's header goes back in
    // the reply.
    soap->header = nullptr;
  }
  auto note = [summary](const char* what) {
    if (!summary->empty()) *summary += ", ";
    *summary += what;
  };
  if (options.encrypt) {
    if (clientCertificate == nullptr) {
      note("no client certificate to encrypt to");
      return soap_wsse_fault(soap, wsse__SecurityTokenUnavailable, "BinarySecurityToken required");
    }
    // The note comes before the status check, so the log names the subject even when adding the
    // key fails.
    const int status = soap_wsse_add_EncryptedKey(soap, SOAP_MEC_ENV_ENC_DES_CBC, "Cert", clientCertificate, nullptr,
                                                  nullptr, nullptr);
    note(("reply encrypted to " + subjectOf(clientCertificate)).c_str());
    if (status != SOAP_OK) return status;
  }
  if (options.timestamp) {
    soap_wsse_add_Timestamp(soap, "Time", static_cast<time_t>(options.timestampLifetime));
    note("timestamp added");
  }
  if (options.forgeHmac) {
    // Whoever answers can make such a signature: the key travels with the message.
    static unsigned char forgedKey[] = "a key anybody can put in a message";
    // The minus one leaves out the string's terminating NUL.
    const int size = static_cast<int>(sizeof forgedKey - 1);
    soap_wsse_add_KeyInfo_SecurityTokenReferenceKeyIdentifier(soap, nullptr, ds_hmac_sha1URI, forgedKey, size);
    const int status = soap_wsse_sign_body(soap, SOAP_SMD_HMAC_SHA1, forgedKey, size);
    note("reply signed with HMAC under its own key");
    if (status != SOAP_OK) return status;
  }
  if (options.sign) {
    // A nonzero status from the key reference stops the reply before signing.
    if (const int status = addKeyReference(soap)) return status;
    // The RelatesTo gets a wsu:Id, and every element with one is signed with the Body.
    if (addressed && options.signRelatesTo) soap_wsse_set_wsu_id(soap, "wsa5:RelatesTo");
    // The sign method comes from --wsse-sign-method, and the key from --wsse-key.
    const int status = soap_wsse_sign_body(soap, options.signMethod, ownKey, 0);
    note("reply signed");
    if (status != SOAP_OK) return status;
  }
  return SOAP_OK;
}

std::string simRefusal(struct soap* soap) {
  // Empty when the context has no state plug-in.
  RequestState* state = stateOf(soap);
  return state != nullptr ? state->refusal : std::string();
}
