// The certificates the destinations use, read for what an operator watches: whose they are,
// where they come from and when they stop being valid. For the expiry lines of the log and the
// metrics file; nothing here decides trust.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "platform/file_system.h"

namespace driver {

struct WatchedCertificate {
  std::string subject;  // OpenSSL's one-line form
  std::string source;   // the file, or the store's file of the entry
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
};

// A certificate expiring within this many days is announced every day until it is replaced.
constexpr int kExpiryWarningDays = 30;

// Every certificate of a PEM file (or the one of a DER file), appended to *out; false when the file
// cannot be read or holds none. Files are read through fs (not owned), here and below.
bool readWatchedCertificates(platform::FileSystem& fs, const std::string& path, std::vector<WatchedCertificate>* out);

// The certificates of a store's MY/ (opened with `password`), ROOT/ and CA/.
void readStoreCertificates(platform::FileSystem& fs, const std::string& storeDirectory, const std::string& password,
                           std::vector<WatchedCertificate>* out);

// The certificates the destinations use: their configured files, and the certificate store when a
// destination takes its client certificate from it. Each once.
std::vector<WatchedCertificate> certificatesInUse(platform::FileSystem& fs,
                                                  const std::vector<const DestinationSettings*>& destinations,
                                                  const std::string& storeDirectory);

// Whole days from `now` to the end of the certificate's validity; negative once it has ended.
long daysLeft(const WatchedCertificate& certificate, std::time_t now);

// "YYYY-MM-DD HH:MM:SS UTC".
std::string utcDateText(std::time_t when);

}  // namespace driver
