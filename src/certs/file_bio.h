// Certificate and key files read whole through the platform's file system into a memory BIO that
// OpenSSL's PEM and DER readers take. For src/certs, src/soap and the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "certs/openssl_handles.h"

namespace certs {

// Certificate and key files are small; anything larger is not one and is not read into memory.
constexpr std::uint64_t kMaxCertificateFileBytes = std::uint64_t{1} << 20;

// The content of a regular file (the operator's own: it may be reached through a link) as a BIO
// that rewindBio brings back to its start; null when the file cannot be read or is too large.
BioPtr readFileBio(const std::string& path, std::uint64_t maxBytes = kMaxCertificateFileBytes);

// Back to the first byte of a BIO made by readFileBio, for a second reader.
bool rewindBio(BIO* bio);

}  // namespace certs
