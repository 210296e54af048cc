#include "driver/tavrin.h"

#include "base/log_levels.h"
#include "cdanet/cdanet_date.h"
#include "log/logger.h"
#include "platform/service_watchdog.h"
#include "platform/stop_signal.h"

std::string formatVersionBanner(const char* buildDate, const char* buildTime) {
  std::string banner = std::string("TAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built ") +
                       buildDate + " " + buildTime +
                       "\nCopyright (c) 2026 the TAVRIN developers. All rights reserved.";
  // A build date on days 1 to 9 has two spaces between month and day: keep one.
  const std::string::size_type twoSpaces = banner.find("  ");
  if (twoSpaces != std::string::npos) banner.erase(twoSpaces, 1);
  return banner;
}

std::string versionBanner() { return formatVersionBanner(__DATE__, __TIME__); }

void CTavrin::log(int level, const std::string& text) const {
  if (logger_) logger_->log(level, text);
}

bool CTavrin::isStopRequested() const {
  // The loop asks before every step: that is its heartbeat for the service watchdog.
  platform::watchdogHeartbeat();
  return platform::stopSignal() != 0;
}

const driver::DestinationSettings& CTavrin::destinationSettings(const std::string& destination) const {
  for (const driver::DestinationSettings& settings : settings_.destinations) {
    if (settings.name == destination) return settings;
  }
  // Only the settings' own destinations are ever listed.
  return settings_.destinations.front();
}

std::string CTavrin::directoryOf(const std::string& destination) const {
  return main_.rootDirectory + "/" + destination;
}
