#include "config/config_view.h"

#include <strings.h>

namespace {

// hasKey and getRawValue name sections exactly: "global" is a section of that name there, not the
// global section (""), so the global section's defaults do not answer for it.
bool namesGlobalLiterally(const std::string& section) { return strcasecmp(section.c_str(), "global") == 0; }

}  // namespace

std::string CConfigView::getRawValue(const std::string& section, const std::string& key) const {
  if (file_.hasKey(section, key)) return file_.getRawValue(section, key);
  const ConfigDefault* fallback = namesGlobalLiterally(section) ? nullptr : defaults_.find(section, key);
  return fallback != nullptr ? fallback->value : std::string();
}

bool CConfigView::hasKey(const std::string& section, const std::string& key) const {
  return file_.hasKey(section, key) || (!namesGlobalLiterally(section) && defaults_.find(section, key) != nullptr);
}
