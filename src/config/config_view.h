// A read-only view of the configuration file with the program's defaults taking part in every
// lookup (see ConfigDefault): the settings are read through it once, and nothing is written back
// into the file's container. A view without defaults reads the file alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_file.h"

class CConfigView {
 public:
  // The file alone (implicit, so that a file can be read where a view is asked for).
  CConfigView(const CConfigFile& file) : file_(file) {}  // NOLINT(google-explicit-constructor)
  CConfigView(const CConfigFile& file, const ConfigDefaults& defaults) : file_(file), defaults_(defaults) {}

  // As CConfigFile's, with the defaults.
  std::string getString(const std::string& section, const std::string& key) const {
    return file_.getString(section, key, &defaults_);
  }
  std::int32_t getInt(const std::string& section, const std::string& key) const {
    return configInteger(getString(section, key));
  }
  // The section's own value (no inheritance, "global" not translated): the file's, else the
  // section's default.
  std::string getRawValue(const std::string& section, const std::string& key) const;
  // Whether the section has the key in the file or a default for it.
  bool hasKey(const std::string& section, const std::string& key) const;

  std::vector<std::string> sectionNames() const { return file_.sectionNames(); }
  std::string getPath() const { return file_.getPath(); }

 private:
  const CConfigFile& file_;
  ConfigDefaults defaults_;
};
