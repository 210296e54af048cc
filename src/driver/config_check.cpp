// tavrin -t: the findings, each checked as the driver would check it at start or at a claim.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "certs/cert_store.h"
#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "certs/crl_download.h"
#include "certs/file_bio.h"
#include "certs/revocation_list.h"
#include "certs/tls_credentials.h"
#include "driver/own_outputs.h"
#include "config/config_view.h"
#include "driver/certificate_watch.h"
#include "driver/config_check.h"
#include "driver/handoff_names.h"
#include "driver/settings.h"
#include "driver/tls_trust.h"
#include "journal/journal_query.h"
#include "platform/file_system.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "util/path.h"
#include "util/url.h"

using driver::kCheckFailed;
using driver::kCheckPassed;
// How serious a finding of -t is. Only kError and kWarning are counted by the report.
enum class CheckSeverity { kOk, kWarning, kError };
namespace {

// Deleters for std::unique_ptr, so that the verification store and context are freed on every path
// out of the chain check.
struct X509StoreFree {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct X509StoreCtxFree {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};

}  // namespace

// The findings of -t and their printing.
class CConfigurationReport {
 public:
  // Prints each finding at once on its own line and counts errors and warnings. For example,
  // add(kWarning, "Destination North", "RootDir", "x", "y") prints "warning: [Destination North]
  // RootDir: x (fix: y)". With an empty key, the "key: " part is left out.
  void add(CheckSeverity severity, const std::string& where, const std::string& key, const std::string& what,
           const std::string& fix = std::string()) {
    const char* label = severity == CheckSeverity::kError     ? "error"
                        : severity == CheckSeverity::kWarning ? "warning"
                                                              : "ok";
    std::string line = std::string(label) + ": [" + where + "] " + (key.empty() ? "" : key + ": ") + what;
    if (!fix.empty()) line += " (fix: " + fix + ")";
    std::printf("%s\n", line.c_str());
    if (severity == CheckSeverity::kError) ++errors_;
    if (severity == CheckSeverity::kWarning) ++warnings_;
  }
  // run reads these counts to decide its result and to gate the TLS handshake.
  int errors() const { return errors_; }
  int warnings() const { return warnings_; }

 private:
  int errors_ = 0;
  int warnings_ = 0;
};

namespace {
using Report = CConfigurationReport;

// Converts a certificate time to seconds since the epoch, read as UTC through timegm. A null or
// unparsable time gives 0. Such a notAfter then lies before now and is reported as expired.
std::time_t timeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  return timegm(&parts);
}

// The certificates of a PEM file (or the one of a DER file), read with the trust rules.
struct FileCertificates {
  // In file order. The first one is taken as the client's own certificate by the key and chain
  // checks.
  std::vector<certs::X509Ptr> certificates;
  // Kept open after the certificates are read, so that the caller can rewind it and read the
  // private key from the same content.
  certs::BioPtr bio;
};

// Runs the driver's checks in order: the path must not be one of the driver's own outputs, then
// the file must pass the trust rules for its kind, then it must be readable, then it must hold a
// certificate. Each refusal adds one error and returns false. On success, out holds every
// certificate read and the open bio.
bool readCertificates(platform::FileSystem& fs, const driver::HandoffNames& names, Report& report,
                      const std::string& where, const std::string& key, const std::string& path, certs::TrustKind kind,
                      FileCertificates* out) {
  if (const std::string own = driver::ownOutputProblem(names, path); !own.empty()) {
    report.add(CheckSeverity::kError, where, key, path + " " + own + "; it is not trusted",
               "keep certificates and keys apart from the files the driver writes");
    return false;
  }
  platform::TrustRefusal refusal;
  // EPERM with a refusal means the file or a directory above it broke the trust rules. The fix
  // names that directory when there is one; otherwise it gives the owner and mode the kind
  // requires.
  const int error = certs::checkTrustedFile(fs, path, kind, &refusal);
  if (error == EPERM && refusal.refused()) {
    report.add(CheckSeverity::kError, where, key, path + " " + refusal.text() + "; it is not trusted",
               !refusal.directory.empty()
                   ? "make " + refusal.directory +
                         " owned by root or the driver's user and not writable by group or others, or move the file"
               : kind == certs::TrustKind::kSecret
                   ? "owned by root or the driver's user, mode 0600 or 0640"
                   : "owned by root or the driver's user, not writable by group or others");
    return false;
  }
  if (error != 0) {
    report.add(CheckSeverity::kError, where, key, path + " cannot be read: " + platform::fileErrorText(error),
               "name an existing file the driver's user can read");
    return false;
  }
  out->bio = certs::readFileBio(fs, path, kind);
  if (!out->bio) {
    report.add(CheckSeverity::kError, where, key, path + " cannot be read", "name a certificate file");
    return false;
  }
  // Reads PEM certificates until the first block that does not parse, which includes the end of
  // the data.
  while (X509* certificate = PEM_read_bio_X509(out->bio.get(), nullptr, nullptr, nullptr)) {
    out->certificates.emplace_back(certificate);
  }
  // The failed last read leaves an error on OpenSSL's queue; it is cleared so that it is not
  // reported by a later check.
  ERR_clear_error();
  // Falls back to DER only when no PEM certificate was found and the bio can be rewound. A DER
  // file gives at most one certificate.
  if (out->certificates.empty() && certs::rewindBio(out->bio.get())) {
    if (X509* certificate = d2i_X509_bio(out->bio.get(), nullptr)) out->certificates.emplace_back(certificate);
    ERR_clear_error();
  }
  if (out->certificates.empty()) {
    report.add(CheckSeverity::kError, where, key, path + " holds no certificate", "name a PEM or DER certificate file");
    return false;
  }
  return true;
}

// The validity of each certificate of a file.
void reportValidity(Report& report, const std::string& where, const std::string& key, const std::string& path,
                    const std::vector<certs::X509Ptr>& certificates, std::time_t now) {
  // Each certificate gives exactly one finding. The checks go in order: not yet valid, expired,
  // expiring within kExpiryWarningDays (a warning), then valid.
  for (const certs::X509Ptr& certificate : certificates) {
    driver::WatchedCertificate watched;
    watched.subject = certs::onelineNameText(X509_get_subject_name(certificate.get()));
    watched.notBefore = timeOf(X509_get0_notBefore(certificate.get()));
    watched.notAfter = timeOf(X509_get0_notAfter(certificate.get()));
    const std::string which = path + ": " + watched.subject;
    const long days = driver::daysLeft(watched, now);
    if (watched.notBefore > now) {
      report.add(CheckSeverity::kError, where, key,
                 which + " is not valid before " + driver::utcDateText(watched.notBefore),
                 "check the clock, or install a certificate valid now");
    } else if (watched.notAfter < now) {
      report.add(CheckSeverity::kError, where, key, which + " expired on " + driver::utcDateText(watched.notAfter),
                 "install a renewed certificate");
    } else if (days < driver::kExpiryWarningDays) {
      report.add(
          CheckSeverity::kWarning, where, key,
          which + " expires on " + driver::utcDateText(watched.notAfter) + ", in " + std::to_string(days) + " days",
          "renew it before then");
    } else {
      report.add(CheckSeverity::kOk, where, key, which + " valid for " + std::to_string(days) + " more days");
    }
  }
}

// A TLS handshake with the endpoint (no request), made as a claim's attempt makes it: the same
// context from the same files (read with the same trust rules), the client certificate of the
// file or of the store (storeMaterial, may be null), the store's authorities of its hierarchy
// when no CACertificateFile is named, the same verification, proxy and time-outs.
void checkHandshake(Report& report, const std::string& where, platform::FileSystem& fs,
                    const driver::MainSettings& main, const driver::DestinationSettings& settings,
                    const certs::TlsMaterial* storeMaterial, int environment, const util::UrlParts& url) {
  // The address shown in the findings, such as "host:443", is built from the split URL and not
  // from the configured text.
  const std::string address = url.host + ":" + std::to_string(url.port);
  const TlsClientSettings tls = driver::tlsClientSettingsOf(settings.tls, settings.endpoint, settings.tls.verify);
  CPexaClient client;
  // The read time-out is also used as the write time-out, as the connect call shows.
  client.setTimeouts(settings.connectTimeout, settings.readWriteTimeout, settings.readWriteTimeout);
  setProxy(client, main.proxyServer, main.proxyPort, main.proxyUserId, main.proxyPassword);
  certs::CCredentialCache cache(fs);
  certs::TlsMaterial material;
  TlsHandshakeResult result;
  // When the TLS files do not load, no handshake is tried; only the client's failure text is kept.
  if (loadTlsFiles(client, tls, cache, &material) != 0) {
    result.failure = tlsFailureText(client);
  } else {
    // A certificate found in the store replaces the certificate and key loaded from files.
    if (storeMaterial != nullptr) {
      material.certificate = certs::sharedRef(storeMaterial->certificate.get());
      material.key = certs::sharedRef(storeMaterial->key.get());
    }
    // Authorities come from the store only when verifying without a CACertificateFile: the
    // hierarchy's root name first, then the one for the certificate's environment.
    if (tls.verify && tls.caFile.empty()) {
      certs::loadAuthorities(fs, main.certificateStore, &material, driver::rootAuthorityNameOf(settings.tls), nullptr,
                             &cache);
      certs::loadAuthorities(fs, main.certificateStore, &material,
                             driver::authorityNameOf(settings.tls, environment), nullptr, &cache);
    }
    result = checkTlsHandshake(client, tls, material);
  }
  if (!result.contextMade) {
    report.add(CheckSeverity::kError, where, "endPoint", "no TLS connection could be made: " + result.failure);
  } else if (!result.ok) {
    // A connection the system refused is told in OpenSSL's words, as the check has always told it.
    char systemText[256] = "";
    if (result.systemError != 0) {
      ERR_error_string_n(ERR_SYSTEM_FLAG | static_cast<unsigned long>(result.systemError), systemText,
                         sizeof systemText);
    }
    const std::string why = result.systemError != 0 ? systemText : result.failure;
    report.add(CheckSeverity::kError, where, "endPoint", "TLS handshake with " + address + " failed: " + why,
               "check the endpoint, CACertificateFile and the client certificate");
  } else {
    // "for host" is added only when both the certificate and the host name were verified.
    const bool checkHost = tls.verify && tls.verifyHost;
    report.add(CheckSeverity::kOk, where, "endPoint",
               "TLS handshake with " + address + " (" + result.protocol + "), server certificate " +
                   (result.serverSubject.empty() ? "(none)" : result.serverSubject) + " verified" +
                   (checkHost ? " for " + url.host : ""));
  }
}

}  // namespace

// One run of -t: the configuration read with the driver's defaults, and what the driver would make
// of it at start.
class CConfigurationCheck {
 public:
  // file_ is declared before view_, so it is constructed before the view is built on it. The
  // configuration is only read later, in run. options_ and env_ are references: the check must not
  // outlive them.
  CConfigurationCheck(platform::Env& env, const driver::CheckOptions& options)
      : env_(env), options_(options), file_(options.configPath), view_(driver::settingsView(file_)) {}
  unsigned run();

 private:
  platform::Env& env() const { return env_; }
  platform::FileSystem& files() const { return env_.files(); }
  const CConfigView& config() const { return view_; }
  // Filled once per run, after the main settings are read.
  void getDestinations() { destinations_ = driver::destinationNames(view_); }
  // For example, rootDirectory "/data" and destination "North" give "/data/North".
  std::string directoryOf(const std::string& destination) const { return main_.rootDirectory + "/" + destination; }
  // With --connect: fetches the revocation lists a claim with the store's certificate would need.
  void checkRevocationLists(CConfigurationReport& report, const driver::DestinationSettings& settings,
                            const certs::ClientCertificateFacts& facts);

  platform::Env& env_;
  const driver::CheckOptions& options_;
  CConfigFile file_;
  CConfigView view_;
  driver::MainSettings main_;
  // Built in run from the main settings' file names; null before then.
  std::unique_ptr<driver::HandoffNames> names_;
  std::vector<std::string> destinations_;
};

// One check per call. It returns kCheckPassed only when no finding was an error.
unsigned driver::checkConfiguration(platform::Env& env, const CheckOptions& options) {
  CConfigurationCheck check(env, options);
  return check.run();
}

// Prints findings as they are made, then one summary line. It checks the main settings, the
// journal and the certificate store first, then each destination in turn.
unsigned CConfigurationCheck::run() {
  const std::string& provider = options_.provider;
  const std::string& office = options_.office;
  const bool connect = options_.connect;
  Report report;
  const std::string shownFile = options_.configPath;
  // Without a readable file, nothing else can be checked. The summary is printed directly with the
  // single error.
  if (file_.read(env()) != 0) {
    report.add(CheckSeverity::kError, "Main", "", "the configuration file " + shownFile + " cannot be read",
               "give its path with -c");
    std::printf("%s: 1 error, 0 warnings; the driver would not run\n", shownFile.c_str());
    return kCheckFailed;
  }
  const CConfigView& cfg = config();
  std::vector<std::string> warnings;
  main_ = driver::readMainSettings(cfg, options_.program.c_str(), &warnings);
  for (const std::string& warning : warnings) report.add(CheckSeverity::kWarning, "Main", "", warning);
  names_ = std::make_unique<driver::HandoffNames>(main_.inputFilename, main_.outputFilename);
  // A name conflict is an error, but the checks go on so that all findings are printed.
  const std::string conflict = names_->conflict();
  if (!conflict.empty()) {
    report.add(CheckSeverity::kError, "Main", "InputFilename/OutputFilename", conflict,
               "choose base names that differ");
  }
  if (!main_.journalFile.empty()) {
    // A journal that does not open is set aside at start and a new one begun: the driver would run.
    platform::FileInfo info;
    journal::JournalReader reader;
    std::string problem;
    // Any failure to stat the file is reported as "will be created", not only a missing file.
    if (files().stat(main_.journalFile, &info) != 0) {
      report.add(CheckSeverity::kOk, "Main", "JournalFile", main_.journalFile + " will be created at start");
    } else if (reader.open(files(), main_.journalFile, false, &problem) != 0) {
      report.add(CheckSeverity::kWarning, "Main", "JournalFile", main_.journalFile + " does not open: " + problem,
                 "the driver sets it aside at start and begins a new one; look at the old one");
    } else {
      report.add(CheckSeverity::kOk, "Main", "JournalFile", main_.journalFile + " opens");
    }
  }
  getDestinations();
  if (destinations_.empty()) {
    report.add(CheckSeverity::kError, "Main", "", "no [Destination NAME] section", "add one per insurer network");
  }

  // Integer division truncates nanoseconds to whole seconds; for example, 2500000000 ns gives 2 s.
  const std::time_t now = static_cast<std::time_t>(env().wallNs() / 1000000000LL);
  platform::FileSystem& fs = files();
  // The certificate store decides trust: neither it nor a directory above it may be writable by others.
  for (const std::string& storeDirectory :
       {main_.certificateStore, main_.certificateStore + "/MY", main_.certificateStore + "/ROOT",
        main_.certificateStore + "/CA"}) {
    platform::FileInfo info;
    platform::TrustRefusal refusal;
    // Nothing is checked when no store is configured. A store subdirectory that does not exist is
    // skipped.
    if (main_.certificateStore.empty() || fs.stat(storeDirectory, &info) != 0) continue;
    // Only a refusal by the trust rules is reported. Other errors from the directory check add no
    // finding.
    if (platform::checkTrustedDirectory(fs, storeDirectory, &refusal) != 0 && refusal.refused()) {
      report.add(CheckSeverity::kError, "Main", "CertificateStore",
                 storeDirectory + " " + refusal.text() + "; it is not trusted",
                 "make " + (refusal.directory.empty() ? storeDirectory : refusal.directory) +
                     " owned by root or the driver's user and not writable by group or others");
    }
  }
  for (const std::string& destination : destinations_) {
    warnings.clear();
    // The same warnings vector is reused, cleared for each destination, so that each warning is
    // shown under its own destination.
    const driver::DestinationSettings settings = driver::readDestinationSettings(cfg, destination, main_, &warnings);
    const std::string where = "Destination " + destination;
    for (const std::string& warning : warnings) report.add(CheckSeverity::kWarning, where, "", warning);
    const std::string directory = directoryOf(destination);

    // The hand-off directory: the driver creates, locks and renames files there.
    platform::FileInfo info;
    if (fs.stat(directory, &info) != 0 || info.type != platform::FileInfo::kDirectory) {
      report.add(CheckSeverity::kError, where, "RootDir", "the directory " + directory + " does not exist",
                 "create it, writable by the driver's user and the practice software's group");
    } else {
      // The probe name carries the process id, so that two checks running at once do not use the
      // same file.
      const std::string probe = directory + "/.tavrin-check." + std::to_string(env().processId());
      std::unique_ptr<platform::File> created;
      int error = fs.open(probe, platform::OpenMode::kCreateNew, &created);
      const char* step = "create";
      // step names the first operation that failed: create, then lock, then rename. Later steps
      // run only while error is 0.
      if (error == 0 && (error = created->tryLock()) != 0) step = "lock";
      // The probe is closed whether or not the lock was taken; created stays null when the create
      // failed.
      if (created) created->close();
      if (error == 0 && (error = fs.rename(probe, probe + ".renamed")) != 0) step = "rename";
      // Both names are removed whatever happened, and their results are ignored. At most one of
      // them exists.
      fs.remove(probe);
      fs.remove(probe + ".renamed");
      if (error != 0) {
        report.add(CheckSeverity::kError, where, "RootDir",
                   std::string("cannot ") + step + " files in " + directory + ": " + platform::fileErrorText(error),
                   "make it writable by the driver's user");
      } else {
        report.add(CheckSeverity::kOk, where, "RootDir", directory + ": files can be created, locked and renamed");
      }
    }

    // The endpoint must use http or https (in any case) and have a host and a port from 1 to
    // 65535. The client certificate store and the handshake apply only to https.
    const util::UrlParts url = util::splitUrl(settings.endpoint);
    const bool https = strcasecmp(url.scheme.c_str(), "https") == 0;
    if (settings.endpoint.empty()) {
      report.add(CheckSeverity::kError, where, "endPoint", "no endpoint", "set endPoint=https://host/path");
    } else if ((!https && strcasecmp(url.scheme.c_str(), "http") != 0) || url.host.empty() || url.port <= 0 ||
               url.port > 65535) {
      report.add(CheckSeverity::kError, where, "endPoint",
                 util::withoutUserInfo(settings.endpoint) + " is not a well-formed URL", "https://host[:port]/path");
    }

    // Certificates, keys and authorities.
    const std::string password = cfg.getString(settings.section, "CertificateKeyPassword");
    // These paths are read from the section itself and joined with the destination's directory, as
    // the check reports them.
    const std::string caFile = util::joinPath(cfg.getString(settings.section, "CACertificateFile"), directory);
    const std::string certificateFile = util::joinPath(cfg.getString(settings.section, "CertificateFile"), directory);
    const std::string encryptFile =
        util::joinPath(cfg.getString(settings.section, "EncryptCertificateFile"), directory);
    FileCertificates authorities, client, encrypt;
    // An unset CACertificateFile is not read and adds no finding. caRead then also skips the chain
    // check.
    const bool caRead = !caFile.empty() && readCertificates(files(), *names_, report, where, "CACertificateFile", caFile,
                                                            certs::TrustKind::kPublic, &authorities);
    if (caRead) reportValidity(report, where, "CACertificateFile", caFile, authorities.certificates, now);
    if (!encryptFile.empty() &&
        readCertificates(files(), *names_, report, where, "EncryptCertificateFile", encryptFile, certs::TrustKind::kPublic, &encrypt)) {
      reportValidity(report, where, "EncryptCertificateFile", encryptFile, encrypt.certificates, now);
    }
    certs::PkeyPtr key;
    if (!certificateFile.empty() &&
        readCertificates(files(), *names_, report, where, "CertificateFile", certificateFile, certs::TrustKind::kSecret, &client)) {
      reportValidity(report, where, "CertificateFile", certificateFile, client.certificates, now);
      // The key is read from the same content as the certificates, so the bio is rewound first.
      certs::rewindBio(client.bio.get());
      // With no callback, OpenSSL takes the user data as the key's passphrase, so the password
      // given here opens an encrypted key.
      key.reset(PEM_read_bio_PrivateKey(client.bio.get(), nullptr, nullptr, const_cast<char*>(password.c_str())));
      ERR_clear_error();
      if (!key) {
        certs::rewindBio(client.bio.get());
        // Tells a wrong password apart from a missing key by looking at the first 4096 bytes. For
        // example, a 3000-byte file with only a certificate has no marker and nothing pending, so
        // it "holds no private key". If the bio reports bytes still pending after the 4096, the
        // file is taken to hold a key.
        std::string text(4096, '\0');
        text.resize(
            static_cast<std::size_t>(std::max(0, BIO_read(client.bio.get(), &text[0], static_cast<int>(text.size())))));
        const bool hasKey = text.find("PRIVATE KEY-----") != std::string::npos || BIO_pending(client.bio.get()) > 0;
        report.add(CheckSeverity::kError, where, hasKey ? "CertificateKeyPassword" : "CertificateFile",
                   hasKey ? "the key password does not open the key of " + certificateFile
                          : certificateFile + " holds no private key",
                   hasKey ? "set the key's password" : "put the certificate and its key in one PEM file");
      } else if (X509_check_private_key(client.certificates.front().get(), key.get()) != 1) {
        ERR_clear_error();
        report.add(CheckSeverity::kError, where, "CertificateFile",
                   "the key in " + certificateFile + " is not the key of its certificate",
                   "put the certificate's own key in the file");
      } else {
        report.add(CheckSeverity::kOk, where, "CertificateFile", "the key matches the certificate");
      }
      // The chain check needs the authorities. Certificates after the first in CertificateFile
      // serve as untrusted intermediates.
      if (caRead) {
        std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
        for (const certs::X509Ptr& authority : authorities.certificates)
          X509_STORE_add_cert(store.get(), authority.get());
        // sk_X509_free frees only the stack: the certificates stay owned by client.certificates.
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(sk_X509_new_null(),
                                                                         [](STACK_OF(X509) * s) { sk_X509_free(s); });
        for (std::size_t i = 1; i < client.certificates.size(); ++i)
          sk_X509_push(chain.get(), client.certificates[i].get());
        std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree> context(X509_STORE_CTX_new());
        // Verification uses the current time, so an expired certificate fails here as well as in
        // the validity findings.
        X509_STORE_CTX_init(context.get(), store.get(), client.certificates.front().get(), chain.get());
        if (X509_verify_cert(context.get()) == 1) {
          report.add(CheckSeverity::kOk, where, "CertificateFile", "the chain verifies against " + caFile);
        } else {
          report.add(CheckSeverity::kError, where, "CertificateFile",
                     "the chain does not verify against " + caFile + ": " +
                         X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())),
                     "a certificate valid now, issued by an authority of CACertificateFile");
        }
        ERR_clear_error();
      }
    }

    // The store gives the client certificate when no file does.
    certs::ClientCertificateFacts facts;
    certs::TlsMaterial fromStoreMaterial;
    bool fromStore = false;
    // The store is consulted only for https endpoints without a CertificateFile.
    if (https && certificateFile.empty()) {
      // Without --provider there is nothing to look up, so only a note is given.
      if (provider.empty()) {
        report.add(CheckSeverity::kOk, where, "CertificateStore",
                   "the client certificate comes from " + main_.certificateStore +
                       " by the claim's provider and office; give --provider and --office to look one up");
      } else {
        certs::ClientCertificateSearch search;
        search.provider = provider;
        search.office = office;
        search.providerPrefix = settings.providerOidPrefix;
        search.officePrefix = settings.officeOidPrefix;
        search.password = password;
        search.verify = settings.tls.verify;  // as a claim chooses it
        // With verification off a search without a match still succeeds, with no certificate.
        if (certs::loadClientCertificate(files(), main_.certificateStore, &fromStoreMaterial, search, nullptr, &facts) == 0 &&
            fromStoreMaterial.certificate) {
          fromStore = true;
          report.add(
              CheckSeverity::kOk, where, "CertificateStore",
              "a certificate for provider " + provider + ", office " + office + " (serial " + facts.serial + ")");
        } else {
          report.add(CheckSeverity::kError, where, "CertificateStore",
                     "no usable certificate for provider " + provider + ", office " + office + " in " +
                         main_.certificateStore + "/MY",
                     "import the office's PKCS#12 file with the transfer password CertificateKeyPassword");
        }
      }
    }

    // errors() counts the findings of all destinations so far, so an error in an earlier
    // destination also skips the handshake of later ones.
    if (connect && https && report.errors() == 0) {
      checkHandshake(report, where, fs, main_, settings, fromStore ? &fromStoreMaterial : nullptr, facts.environment,
                     url);
      // The revocation lists a claim of this office would fetch: those of the store's certificate
      // (or the configured addresses), checked against the authority that issued it.
      if (settings.tls.verify && caFile.empty() && fromStore) checkRevocationLists(report, settings, facts);
    }
  }

  // The result follows only from the error count; warnings alone still let the driver run. For
  // example, one error and no warnings prints "1 error, 0 warnings; the driver would not run".
  const bool runs = report.errors() == 0;
  std::printf("%s: %d error%s, %d warning%s; the driver would %s\n", shownFile.c_str(), report.errors(),
              report.errors() == 1 ? "" : "s", report.warnings(), report.warnings() == 1 ? "" : "s",
              runs ? "run" : "not run");
  // Flushed before returning, so that all findings have been written when the result is known.
  std::fflush(stdout);
  return runs ? kCheckPassed : kCheckFailed;
}

// Checks each address in order of precedence: a key in the destination's section, then one in
// Main, then the address the certificate carries. A key that is present but empty leaves that
// address out.
void CConfigurationCheck::checkRevocationLists(CConfigurationReport& report, const driver::DestinationSettings& settings,
                                   const certs::ClientCertificateFacts& facts) {
  const CConfigView& cfg = config();
  const std::string where = "Destination " + settings.name;
  std::string addresses[2] = {facts.crlPrimary, facts.crlAlternate};
  const char* keys[2] = {"CrlDistributionPoint", "CrlAltDistributionPoint"};
  for (int i = 0; i < 2; ++i) {
    if (cfg.hasKey(settings.section, keys[i])) {
      addresses[i] = cfg.getString(settings.section, keys[i]);
    } else if (cfg.hasKey("Main", keys[i])) {
      addresses[i] = cfg.getString("Main", keys[i]);
    }
  }
  certs::CrlDownloadSettings download;
  download.timeoutSeconds = settings.readWriteTimeout;
  download.proxy = main_.proxyServer;
  download.proxyPort = main_.proxyPort;
  // Without the issuer in the store, no list is fetched, and the missing issuer is the only
  // finding.
  download.issuerCertificate = certs::issuerCertificateOf(files(), facts.certificate, main_.certificateStore, "");
  if (download.issuerCertificate.empty()) {
    report.add(CheckSeverity::kError, where, "CertificateStore",
               "the authority that issued the client certificate is not in the store's ROOT/ or CA/",
               "add it, so that revocation lists can be checked");
    return;
  }
  std::string scratch;
  // When no scratch directory can be made, no finding is added.
  if (env().makeScratchDirectory("/tmp/tavrin-check-", &scratch) != 0) return;
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    if (addresses[i].empty()) continue;
    // Both downloads use the same path, which is removed after each one.
    const std::string path = scratch + "/list.crl";
    const certs::CrlDownloadOutcome outcome = certs::downloadCrl(files(), addresses[i], path, download, nullptr);
    long long size = 0, modified = 0;
    // A list counts as fetched only when the download succeeded and its file can be read back.
    if (outcome.result == certs::kCrlDownloaded && certs::fileFacts(files(), path, &size, &modified)) {
      any = true;
      report.add(
          CheckSeverity::kOk, where, keys[i],
          "revocation list " + addresses[i] + " fetched (" + std::to_string(size) + " bytes, signed by its issuer)");
    } else {
      report.add(CheckSeverity::kWarning, where, keys[i],
                 "revocation list " + addresses[i] + ": nothing usable fetched", "check the address and the proxy");
    }
    // A failed download leaves its staging file: both go, so that the scratch directory can.
    files().remove(path);
    files().remove(path + ".tmp");
  }
  env().removeDirectory(scratch);
  // This also happens when both addresses are empty. It is an error only when the destination
  // requires the revocation check.
  if (!any) {
    report.add(settings.requireRevocationCheck ? CheckSeverity::kError : CheckSeverity::kWarning, where,
               "CrlDistributionPoint",
               "no revocation list could be fetched; the server's revocation would go unchecked",
               "give a reachable CrlDistributionPoint");
  }
}

