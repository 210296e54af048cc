/*
 * Owns the log and the program's error code. The crash report is installed as soon as the relay
 * exists, the log only when openLog runs.
 */
#include "app/relay.h"

#include "base/error_text.h"
#include "base/log_levels.h"
#include "platform/crash_report.h"

CRelay::CRelay(platform::Env& env) : env_(env) { platform::installCrashReport(); }

CRelay::~CRelay() { cleanup(); }

void CRelay::openLog(const driver::LogSettings& settings) {
  logger_ = std::make_unique<CLogger>(env_);
  logger_->setRawLevel(kLogOff);
  logger_->setMaxSize(0);
  logger_->setBackupExtension(".bak");
  if (!settings.applicationName.empty()) logger_->setApplicationName(settings.applicationName);
  logger_->setFile(settings.file, settings.directory);
  logger_->setLevel(settings.level);
  logger_->setMaxSize(settings.maxSize);
  logger_->setBackupExtension(settings.backupExtension);
  logger_->open();  // an unusable target is reported by the logger; the program goes on
  // Clears any error the configuration read left, so the run starts at 0.
  setError(0);
}

void CRelay::cleanup() {
  if (!logger_) return;
  logger_->log(kLogTrace, "CRelay::cleanup()");
  logger_->close();
  logger_.reset();
}

unsigned long CRelay::setError(unsigned long code, const std::string& message) {
  if (code != 0 && logger_) {
    logger_->log(isWarningCode(code) ? kLogWarning : kLogError, getErrorText(code, message, true));
  }
  // Warning codes are logged but never replace the stored error. The code is returned so a call
  // can sit inside a return expression.
  if (!isWarningCode(code)) error_ = code;
  return code;
}
