// Defaults that take part in the lookup without being stored answer every question exactly as the
// same defaults written into the container before the file was read: for keys of the section
// itself, of inherited sections, of the global section, for empty values and for inheritance cycles.
#include "config/config_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

const ConfigDefault kDefaults[] = {
    {"global", "Level", "4"}, {"global", "Name", "dflt"}, {"Main", "Root", "."},
    {"Main", "Retries", "1"}, {"Main", "Empty", ""},
};

TEST(ConfigView, DefaultsAnswerAsStoredDefaultsWould) {
  const char* const files[] = {
      "",
      "[Main]\nRoot=/r\n",
      "[global]\nRoot=/g\nRetries=7\nLevel=6\n",
      "[Main]\nInheritSection=Base\n[Base]\nRetries=3\nName=base\n",
      "[Destination D]\nInheritSection=Main\n[Main]\nRetries=\n",
      "[Destination D]\nInheritSection=Other\n[Other]\nInheritSection=Destination D\nLevel=2\n",
      "[Destination D]\nLevel=\nName=own\n[MAIN]\nname=upper\n",
      "[Destination D]\nInheritSection=global\nRetries=9\n",
  };
  const char* const sections[] = {"Main", "main", "Destination D", "Other", "Base", "global", "", "Missing"};
  const char* const keys[] = {"Level", "Name", "Root", "Retries", "Empty", "InheritSection", "Absent"};
  testsupport::TempDir dir;
  for (const char* text : files) {
    testsupport::writeFile(dir.file("t.ini"), text);
    CConfigFile file(dir.file("t.ini"));
    ASSERT_EQ(0, file.read(testsupport::systemEnv()));
    CConfigFile stored(dir.file("t.ini"));
    for (const ConfigDefault& d : kDefaults) stored.setValue(d.section, d.key, d.value);
    ASSERT_EQ(0, stored.read(testsupport::systemEnv()));
    const CConfigView view(file, ConfigDefaults{kDefaults, sizeof kDefaults / sizeof kDefaults[0]});
    for (const char* section : sections) {
      for (const char* key : keys) {
        const std::string label = std::string(text) + " | " + section + "/" + key;
        EXPECT_EQ(stored.getString(section, key), view.getString(section, key)) << label;
        EXPECT_EQ(stored.getInt(section, key), view.getInt(section, key)) << label;
        EXPECT_EQ(stored.hasKey(section, key), view.hasKey(section, key)) << label;
        EXPECT_EQ(stored.getRawValue(section, key), view.getRawValue(section, key)) << label;
      }
    }
    // The file's own container holds no default.
    EXPECT_EQ(std::string(text).find("Retries") != std::string::npos, file.hasKey("Main", "Retries") ||
                                                                          file.hasKey("Base", "Retries") ||
                                                                          file.hasKey("", "Retries") ||
                                                                          file.hasKey("Destination D", "Retries"))
        << text;
  }
}

}  // namespace
