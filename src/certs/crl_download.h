// Download of a revocation list from a distribution point into its cached file, with libcurl.
#pragma once

#include <string>

#include "base/result_codes.h"
#include "platform/file_system.h"

class CLogger;

namespace certs {

struct CrlDownloadSettings {
  int timeoutSeconds = 60;  // whole transfer
  std::string proxy;        // empty: no proxy
  int proxyPort = 0;        // 0: the proxy's default
  std::string issuerCertificate;  // DER of the authority that must have signed the list
};

enum : int {
  kCrlDownloaded = 0,
  kCrlNotFetched = -1,  // nothing usable came: the other address may be tried, the cached file stays
  kCrlLocalFailure = kResultGeneralError,
};

struct CrlDownloadOutcome {
  int result = kCrlDownloaded;
  int systemError = 0;  // the C library error number of a local failure, else 0
};

// Fetches url (http or https only) into cachedPath + ".tmp", checks that it parses as a DER list
// signed by settings.issuerCertificate (crlIssuerProblem; a list that is not counts as nothing
// fetched), flushes it to disk and renames it over cachedPath in one step, so that a cached list
// exists at every moment. An answer of more than 64 MiB is refused. The files are written through fs
// (not owned); a file that cannot be created, written, flushed or renamed is a local failure. Logs
// each step and failure.
CrlDownloadOutcome downloadCrl(platform::FileSystem& fs, const std::string& url, const std::string& cachedPath,
                               const CrlDownloadSettings& settings, CLogger* logger);

}  // namespace certs
