// Certificate and key files read whole through the platform's file system into a memory BIO that
// OpenSSL's PEM and DER readers take. For src/certs, src/soap and the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "certs/openssl_handles.h"
#include "platform/file_system.h"

namespace certs {

// Certificate and key files are small; anything larger is not one and is not read into memory.
constexpr std::uint64_t kMaxCertificateFileBytes = std::uint64_t{1} << 20;

// What a file read for the driver's trust holds: certificates and authorities (kPublic) or a private
// key (kSecret, which others may not read).
using platform::TrustKind;

// Each reads through fs (not owned).

// Whether path may be trusted as a file of that kind: 0 when it opens and passes the rules of
// platform::openTrustedFile; EPERM with *refusal naming the broken rule; otherwise the C library's
// error number (ENOENT...). Nothing is read.
int checkTrustedFile(platform::FileSystem& fs, const std::string& path, TrustKind kind,
                     platform::TrustRefusal* refusal);

// The content of a file that decides trust, opened and checked as checkTrustedFile does, as a BIO
// that rewindBio brings back to its start; null when the file is refused, cannot be read or is too
// large. *refusal (optional) names the rule a refused file breaks.
BioPtr readFileBio(platform::FileSystem& fs, const std::string& path, TrustKind kind,
                   platform::TrustRefusal* refusal = nullptr, std::uint64_t maxBytes = kMaxCertificateFileBytes);

// The same for a tool's own files (the simulator's keys): through links and without the trust rules.
// Never for a file the driver trusts.
BioPtr readOwnFileBio(platform::FileSystem& fs, const std::string& path,
                      std::uint64_t maxBytes = kMaxCertificateFileBytes);

// Back to the first byte of a BIO made by readFileBio, for a second reader.
bool rewindBio(BIO* bio);

}  // namespace certs
