#include "certs/crl_download.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log_levels.h"
#include "certs/openssl_handles.h"
#include "certs/revocation_list.h"
#include "log/logger.h"
#include "platform/file_system.h"

namespace certs {

namespace {

constexpr std::size_t kMaxDownloadBytes = std::size_t{64} << 20;
constexpr unsigned kCachedListMode = 0644;

void logLine(CLogger* logger, int level, const std::string& text) {
  if (logger != nullptr) logger->log(level, text);
}

struct Sink {
  platform::File* file = nullptr;  // not owned
  std::size_t written = 0;
  bool tooLarge = false;
  int error = 0;
};

// libcurl's write callback: a C boundary, nothing may be thrown through it.
size_t writeToSink(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > kMaxDownloadBytes - sink->written) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  try {
    sink->error = sink->file->append(data, bytes);
  } catch (...) {
    sink->error = ENOMEM;
  }
  if (sink->error != 0) return 0;
  sink->written += bytes;
  return bytes;
}

// The downloaded bytes when they parse as a DER list; false otherwise.
bool readCrl(platform::File& file, std::string* bytes) {
  if (file.readAll(bytes, kMaxDownloadBytes) != 0) return false;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes->data());
  CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes->size())));
  return crl != nullptr;
}

std::string directoryOf(const std::string& path) {
  const std::string::size_type cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
}

// Why the downloaded list must not replace the cached one (crlRollbackProblem), "" when it may. A
// cached list that does not open or that its issuer did not sign holds nothing to keep.
std::string rollbackProblem(platform::FileSystem& fs, const std::string& cachedPath, const std::string& downloaded,
                            const std::string& issuerDer) {
  std::unique_ptr<platform::File> cached;
  std::string cachedBytes;
  if (fs.open(cachedPath, platform::OpenMode::kReadRegular, &cached) != 0 ||
      cached->readAll(&cachedBytes, kMaxDownloadBytes) != 0) {
    return std::string();
  }
  if (!crlIssuerProblem(cachedBytes, issuerDer).empty()) return std::string();
  return crlRollbackProblem(downloaded, cachedBytes);
}

}  // namespace

CrlDownloadOutcome downloadCrl(platform::FileSystem& fs, const std::string& url, const std::string& cachedPath,
                               const CrlDownloadSettings& settings, CLogger* logger) {
  CrlDownloadOutcome outcome;
  const std::string temporaryPath = cachedPath + ".tmp";
  logLine(logger, kLogTrace, "Getting CRL from distribution point " + url);

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    outcome.systemError = errno != 0 ? errno : ENOMEM;
    logLine(logger, kLogError, "Failure calling easy_curl_init");
    outcome.result = kCrlLocalFailure;
    return outcome;
  }
  // A staging file left by an interrupted download is ours to replace.
  fs.remove(temporaryPath);
  std::unique_ptr<platform::File> file;
  Sink sink;
  std::string bytes;
  if (const int error = fs.open(temporaryPath, platform::OpenMode::kCreateNew, &file)) {
    outcome.systemError = error;
    logLine(logger, kLogError, "Cannot create temporary CRL file " + temporaryPath);
    curl_easy_cleanup(curl);
    outcome.result = kCrlLocalFailure;
    return outcome;
  }

  // The cached list decides trust: nobody but its owner may change it, whatever the umask (a
  // service's may leave files writable by its group).
  if (const int error = file->changeMode(kCachedListMode)) {
    outcome.systemError = error;
    logLine(logger, kLogError, "Cannot create temporary CRL file " + temporaryPath);
    file.reset();
    fs.remove(temporaryPath);
    curl_easy_cleanup(curl);
    outcome.result = kCrlLocalFailure;
    return outcome;
  }

  char errorBuffer[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A distribution point comes from a certificate: only the web schemes are fetched.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToSink);
  sink.file = file.get();
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!settings.proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy.c_str());
    if (settings.proxyPort != 0) curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(settings.proxyPort));
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (sink.error != 0) {
    // The address answered; the local disk failed (full, say): another address would fare no better.
    outcome.systemError = sink.error;
    logLine(logger, kLogError, "Error writing " + temporaryPath);
    outcome.result = kCrlLocalFailure;
  } else if (code != CURLE_OK) {
    if (sink.tooLarge) {
      logLine(logger, kLogError, "CRL from " + url + " is larger than " + std::to_string(kMaxDownloadBytes) + " bytes, refused");
    } else {
      logLine(logger, kLogError, errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
    }
    logLine(logger, kLogError, "Failure downloading CRL from " + url);
    outcome.result = kCrlNotFetched;
  } else if (!readCrl(*file, &bytes)) {
    logLine(logger, kLogError, "the answer is not a DER revocation list");
    logLine(logger, kLogError, "Could not parse downloaded CRL file " + temporaryPath);
    outcome.result = kCrlNotFetched;
  } else if (const std::string problem = crlIssuerProblem(bytes, settings.issuerCertificate); !problem.empty()) {
    // A list nobody can vouch for could revoke anyone, the office included: the cache stays as it was.
    logLine(logger, kLogError, "CRL from " + url + " is not signed by its issuer, it is not used: " + problem);
    outcome.result = kCrlNotFetched;
  } else if (const std::string older = rollbackProblem(fs, cachedPath, bytes, settings.issuerCertificate);
             !older.empty()) {
    // An older genuine list would bring back what the newer one revoked: the cache stays as it was.
    logLine(logger, kLogError, "CRL from " + url + " is older than the cached list, it is not used: " + older);
    outcome.result = kCrlNotFetched;
  } else if (const int error = file->sync()) {
    outcome.systemError = error;
    logLine(logger, kLogError, "Error writing " + temporaryPath);
    outcome.result = kCrlLocalFailure;
  }
  file.reset();

  if (outcome.result == kCrlDownloaded) {
    // One step from the old list to the new: no moment without a cached list.
    if (const int error = fs.rename(temporaryPath, cachedPath)) {
      outcome.systemError = error;
      logLine(logger, kLogError, "Error moving " + temporaryPath + " to " + cachedPath);
      outcome.result = kCrlLocalFailure;
    } else {
      fs.syncDirectory(directoryOf(cachedPath));  // the rename itself made durable
      logLine(logger, kLogTrace, "Successfully retrieved CRL file " + cachedPath);
    }
  }
  return outcome;
}

}  // namespace certs
