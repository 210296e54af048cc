// Service units: the files through which systemd knows a service, written and removed by the
// program's install and uninstall commands.
//
// A unit written here starts with a marker line, so that uninstalling removes only a unit this
// program wrote and installing never replaces a unit of another package.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What a service unit says about the service.
struct ServiceUnit {
  std::string description;               // Description= (one line)
  std::vector<std::string> command;      // ExecStart=: the absolute program path, then its arguments
  std::string workingDirectory;          // absolute
  std::vector<std::string> writablePaths;  // absolute; allowed to be missing when the service starts
  std::string writtenBy;                 // path of the program that wrote the unit, for the marker
  int stopTimeoutSeconds = 0;            // TimeoutStopSec=; 0 leaves systemd's default
};

// The unit file name of a service name: lower-cased (service names compare without case), with
// every character that unit names do not allow written as "\xNN" as systemd-escape does, then
// ".service". Empty when the result would be no valid unit name (empty, or too long).
std::string unitFileName(const std::string& serviceName);

// The unit's text. Values are quoted and escaped so that no argument or path can change the unit's
// structure: "%" specifiers are written literally everywhere, "$" variables in ExecStart= (the
// only setting here that expands them); control characters cannot start a new line. Empty, with *error EINVAL, when a path holds a control character.
std::string renderServiceUnit(const ServiceUnit& unit, int* error);

// The directory that system units are installed to: /etc/systemd/system. The test-only variable
// TAVRIN_TEST_UNIT_DIR redirects it, so that tests install into a directory of their own; then
// *redirected is true and nothing should ask systemd to load from it.
std::string systemUnitDirectory(bool* redirected);

// The other directories systemd loads system units from, where a unit of the same name would
// clash with one written to systemUnitDirectory: /run/systemd/system and the package directories.
// With TAVRIN_TEST_UNIT_DIR set, the directories of TAVRIN_TEST_OTHER_UNIT_DIRS (":"-separated)
// instead, none when it is unset.
std::vector<std::string> otherUnitDirectories();

// Writes a new unit file (mode 0644) whole or not at all. EEXIST when the file exists already;
// otherwise 0 or the errno of the failure.
int writeNewUnitFile(const std::string& path, const std::string& text);

// True when `path` is a unit written by renderServiceUnit (it starts with the marker line).
bool isOwnUnitFile(const std::string& path);

// Removes a unit file; 0 or the errno of the failure.
int removeUnitFile(const std::string& path);

// The running program's absolute path (/proc/self/exe); empty when it cannot be read.
std::string runningProgramPath();

// `path` made absolute against `base` and cleaned lexically ("." and ".." parts, repeated "/").
std::string absolutePath(const std::string& path, const std::string& base);

}  // namespace platform
