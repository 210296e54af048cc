// Process-wide state of the crypto and download libraries that the certificate and revocation-list
// code relies on: libcurl's global initialisation and the "Next CRL Publish" object identifier.
#pragma once

// Held by the application object for its whole life; one per process.
class CCryptoLibraries {
 public:
  // Initialises libcurl with no optional features and registers the identifier
  // 1.3.6.1.4.1.311.21.4 ("NextCRLPublish", "Next CRL Publish") with OpenSSL.
  CCryptoLibraries();
  // Releases libcurl's global state. OpenSSL 3 releases its own at process exit.
  ~CCryptoLibraries();
  CCryptoLibraries(const CCryptoLibraries&) = delete;
  CCryptoLibraries& operator=(const CCryptoLibraries&) = delete;

  // OpenSSL's number for the "Next CRL Publish" identifier (0 when it could not be registered).
  int nextCrlPublishNid() const { return nextCrlPublishNid_; }

 private:
  int nextCrlPublishNid_ = 0;
  bool downloadReady_ = false;
};
