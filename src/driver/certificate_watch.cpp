/*
 * Reads certificates from the destinations' files and from the certificate store into
 * WatchedCertificate values (subject, source file, validity bounds) for expiry reporting.
 * certificatesInUse walks the destinations and reads each configured file once. It collects the
 * key passwords of HTTPS destinations that take their client certificate from the store, and opens
 * the store once per distinct password. Finally it drops repeats of the same source and subject.
 */
#include "driver/certificate_watch.h"

#include <strings.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <set>

#include "certs/cert_store.h"
#include "certs/certificate_text.h"
#include "certs/file_bio.h"
#include "util/url.h"

namespace driver {

namespace {

// Seconds since the epoch in UTC, or 0 when the time is absent or cannot be parsed.
std::time_t timeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  // timegm reads the broken-down time as UTC, which ASN.1 times are.
  return timegm(&parts);
}

WatchedCertificate watched(const X509* certificate, const std::string& source) {
  WatchedCertificate out;
  out.subject = certs::onelineNameText(X509_get_subject_name(certificate));
  out.source = source;
  out.notBefore = timeOf(X509_get0_notBefore(certificate));
  out.notAfter = timeOf(X509_get0_notAfter(certificate));
  return out;
}

}  // namespace

bool readWatchedCertificates(platform::FileSystem& fs, const std::string& path, std::vector<WatchedCertificate>* out) {
  certs::BioPtr bio = certs::readFileBio(fs, path, certs::TrustKind::kPublic);
  if (!bio) return false;
  std::size_t found = 0;
  // Reading stops at the end or at the first block that is not a PEM certificate; each certificate
  // is freed by X509Ptr once its fields are copied.
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    const certs::X509Ptr owned(certificate);
    out->push_back(watched(certificate, path));
    ++found;
  }
  // Only a file with no PEM certificate is read again from its start as one DER certificate; a
  // failed rewind leaves the result false.
  if (found == 0 && certs::rewindBio(bio.get())) {
    const certs::X509Ptr certificate(d2i_X509_bio(bio.get(), nullptr));
    if (certificate) {
      out->push_back(watched(certificate.get(), path));
      ++found;
    }
  }
  return found > 0;
}

void readStoreCertificates(platform::FileSystem& fs, const std::string& storeDirectory, const std::string& password,
                           std::vector<WatchedCertificate>* out) {
  const certs::CCertDirectoryStore store(fs, storeDirectory);
  std::vector<certs::PersonalCertificate> personal;
  std::vector<std::string> problems;
  store.personal(password, &personal, &problems);
  for (const certs::PersonalCertificate& entry : personal) {
    if (entry.certificate) out->push_back(watched(entry.certificate.get(), entry.file));
  }
  // Files here that cannot be read are skipped without a report, since the result of
  // readWatchedCertificates is ignored.
  for (const char* name : {"ROOT", "CA"}) {
    std::vector<std::string> files;
    if (!certs::listFiles(fs, storeDirectory + "/" + name, {".pem", ".crt", ".cer", ".der"}, &files)) continue;
    for (const std::string& file : files) readWatchedCertificates(fs, file, out);
  }
}

long daysLeft(const WatchedCertificate& certificate, std::time_t now) {
  // For example, 90000 seconds left gives 1, while -1 and -86400 both give -1 and -86401 gives -2.
  const long long seconds = static_cast<long long>(certificate.notAfter) - static_cast<long long>(now);
  // Whole days, rounded down: a certificate with hours left has 0 days, one that ended has -1.
  return static_cast<long>(seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400));
}

std::string utcDateText(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::vector<WatchedCertificate> certificatesInUse(platform::FileSystem& fs,
                                                  const std::vector<const DestinationSettings*>& destinations,
                                                  const std::string& storeDirectory) {
  std::vector<WatchedCertificate> all;
  std::set<std::string> filesRead;
  std::set<std::string> storePasswords;
  for (const DestinationSettings* destination : destinations) {
    const DestinationSettings& settings = *destination;
    // filesRead spans all destinations, so a file named by several destinations is read once;
    // empty names are skipped.
    for (const std::string* name : {&settings.tls.certificateFile, &settings.tls.encryptCertificateFile, &settings.tls.caFile}) {
      if (!name->empty() && filesRead.insert(*name).second) readWatchedCertificates(fs, *name, &all);
    }
    const bool https = strcasecmp(util::splitUrl(settings.endpoint).scheme.c_str(), "https") == 0;
    // Only HTTPS destinations without a CertificateFile use the store; the set keeps one entry per
    // distinct password.
    if (https && settings.tls.certificateFile.empty()) storePasswords.insert(settings.tls.keyPassword);
  }
  for (const std::string& password : storePasswords) {
    readStoreCertificates(fs, storeDirectory, password, &all);
  }
  // A store entry opened with two passwords, or an authority in two files, is one certificate.
  std::vector<WatchedCertificate> unique;
  std::set<std::string> seen;
  for (WatchedCertificate& certificate : all) {
    // The first certificate for each source and subject is kept, in reading order.
    if (seen.insert(certificate.source + "\n" + certificate.subject).second) unique.push_back(std::move(certificate));
  }
  return unique;
}

}  // namespace driver
