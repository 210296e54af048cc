// Whether a signed message that arrived may be trusted. The toolkit's automatic verification checks
// that the signature value and the digests of the referenced elements are right; that alone does not
// make the message sound: a signature over a copy of the Body moved into the header verifies just as
// well while the Body that the application reads is unsigned (XML signature wrapping). The checks
// here run after the toolkit's, on the message as it was received, and refuse:
//  - a message whose SOAP Body is not among the signed references (the Body itself or the Envelope);
//  - a message in which one Id value (wsu:Id, ds:Id, ID, AssertionID) names two elements;
//  - a signature made with anything but RSA-SHA1 or RSA-SHA256, or a reference digested with
//    anything but SHA-1 or SHA-256 (HMAC keys can travel in the message itself, so an HMAC
//    signature proves nothing about who made it);
//  - a signature made with a key that is not the peer's: the toolkit takes whichever certificate
//    the message carries, so the signer is checked here against what our side says the peer is;
//    a key named by reference (SubjectKeyIdentifier, IssuerSerial, thumbprint, or no KeyInfo) is
//    resolved only against the peer's pinned certificate (key_reference.h), never looked up in
//    the message.
// A message that passes is remembered as verified, with the Ids of its signed parts, until the
// next message arrives, so that its headers can be told apart by whether they are signed.
//
// For the SOAP layer and the companion tools only: the interface speaks the toolkit's types.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "soap/answer_binding.h"
#include "soap/soap_context.h"
#include "wsseapi.h"

namespace certs {
class CCredentialCache;
}

// What is wrong with a received message, "" when it is sound. root is any element of the message's
// DOM (the Envelope is found from it); signedIds are the Id values of the signature's local
// references, without their "#".
std::string findTrustProblem(const struct soap_dom_element* root, const std::vector<std::string>& signedIds);

// The Id values of the local references of the context's received signature.
std::vector<std::string> signedReferenceIds(struct soap* soap);

// Called with the reason why a received message was refused.
using TrustReporter = std::function<void(const std::string& reason)>;

// Who may sign a received message. Every certificate is only borrowed: the policy keeps its own
// reference while verification is on. A plain struct: checks are added as fields.
struct SignerPolicy {
  // false: any certificate that chains to the trust store may sign (the simulator's view of its
  // clients). true: only the peer, as below.
  bool requirePeer = true;
  // The peer's own certificate, pinned by our configuration (may be null): a token equal to it
  // signs for the peer, and a signature that names its key by reference or not at all is
  // verified with its key when the reference names it.
  X509* peerCertificate = nullptr;
  // Whole attributes in the OID form ("2.5.4.3=Insurer, 2.5.4.10=Company") that a token's subject
  // must all carry to sign for the peer; empty: only peerCertificate counts.
  std::string peerSubject;
  // Certificates of our own side: never accepted as a signer, whatever else they match.
  std::vector<X509*> ownCertificates;
  // Called with the certificate of a signer the rules above accept (the token, or peerCertificate
  // for a signature under the fallback key; may be null): "" when it is not revoked, else why the
  // message is refused. Unset: no revocation check. Must not throw.
  std::function<std::string(X509* signer)> revocationProblem;
};

// The signature methods a received message may use: RSA with SHA-1 or SHA-256.
bool isAcceptedSignatureMethod(int toolkitAlgorithm);
// The digest methods its references may use: SHA-1 or SHA-256 (the algorithm's URI).
bool isAcceptedDigestMethod(const char* uri);
// Whether the token may sign under policy; "" when it may, else why not ("the signer ... is not
// the insurer"). A null token stands for the pinned certificate's key, which the policy names.
std::string signerProblem(X509* token, const SignerPolicy& policy);

// Switches on the toolkit's automatic verification of received messages, with trustStore
// (ownership taken; null: an empty store) as the trust anchors of the certificates that messages
// bring in BinarySecurityTokens (the pinned certificate is added to it, so that a token equal to it
// verifies on its own). There is no fallback key: a signature without a token of its own is
// verified with the pinned certificate's key only when its KeyInfo names that certificate (see
// key_reference.h). The methods are checked before the toolkit verifies; after it,
// findTrustProblem and the signer policy run on the message. A message refused by any of them is
// reported and fails with the toolkit's security fault (wsse:FailedCheck). Safe to call again;
// the context must carry the WS-Security plug-in.
void enableMessageTrust(struct soap* soap, X509_STORE* trustStore, const SignerPolicy& policy, TrustReporter report);

// Switches automatic verification off again and forgets the policy and the last verdict.
void disableMessageTrust(struct soap* soap);

// Whether the last message the context received was signed and passed every check above; when it
// was, *signedIds receives the Id values of its signed references. False while verification is off.
bool lastMessageVerified(struct soap* soap, std::vector<std::string>* signedIds);

// Whether element is covered by the signature: it or an element around it carries one of the
// signedIds.
bool isSignedElement(const struct soap_dom_element* element, const std::vector<std::string>& signedIds);

// The binding headers of a verified message, read from its DOM (root: any element of it) into
// *headers as answer_binding.h describes them: the RelatesTo directly in the SOAP Header and the
// Timestamp of a wsse:Security header, each only when signed (itself or an element around it among
// signedIds), else flagged as left out. More than one of either is a problem of its own.
void readSignedBindingHeaders(const struct soap_dom_element* root, const std::vector<std::string>& signedIds,
                              AnswerHeaders* headers);

// A store of trust anchors made of the certificates of a PEM file; certificates that are not
// self-signed are accepted as anchors too, so a single trusted end certificate works. Null when the
// file holds no certificate. The file is read through cache (not owned), which keeps its
// certificates parsed.
X509_STORE* trustStoreFromPem(const std::string& pemFile, certs::CCredentialCache& cache);
