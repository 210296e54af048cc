#include "platform/service_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

const char kMarker[] = "# Installed with -i by ";
const char kDefaultUnitDirectory[] = "/etc/systemd/system";
const char kTestUnitDirectoryVariable[] = "TAVRIN_TEST_UNIT_DIR";
const char kTestOtherUnitDirectoriesVariable[] = "TAVRIN_TEST_OTHER_UNIT_DIRS";
// Where systemd loads system units from, besides the directory -i writes to: runtime units, and
// the units of packages (a unit of the same name here would be shadowed by the one -i writes).
const char* const kOtherUnitDirectories[] = {"/run/systemd/system", "/usr/local/lib/systemd/system",
                                             "/lib/systemd/system", "/usr/lib/systemd/system"};
// systemd's limit on a unit name, suffix included.
constexpr std::size_t kMaxUnitNameLength = 255;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool hasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (isControl(c)) return true;
  }
  return false;
}

std::string hexEscape(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
  return buffer;
}

// "%" starts a specifier everywhere in a unit; "%%" is a literal one.
std::string literalPercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// One word of a command line or path list: double-quoted, with backslash, quote and control
// characters escaped C-style and "%" doubled. A command line also expands "$" variables, so there
// "$" is doubled; a path list does not, and a doubled "$" would name another path.
enum class Setting { kCommand, kPaths };
std::string quotedWord(const std::string& word, Setting setting) {
  std::string out = "\"";
  for (unsigned char c : word) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isControl(c)) {
      out += hexEscape(c);
    } else if (c == '%' || (c == '$' && setting == Setting::kCommand)) {
      out += static_cast<char>(c);
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Free text on one line: control characters become spaces, and no trailing backslash can join the
// next line to it.
std::string oneLine(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += isControl(c) ? ' ' : static_cast<char>(c);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\\')) out.pop_back();
  return literalPercent(out);
}

}  // namespace

std::string unitFileName(const std::string& serviceName) {
  std::string name;
  for (std::size_t i = 0; i < serviceName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(serviceName[i]);
    const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == ':' ||
                       lower == '_' || lower == '-' || (lower == '.' && i > 0);
    name += plain ? std::string(1, static_cast<char>(lower)) : hexEscape(lower);
  }
  name += ".service";
  if (serviceName.empty() || name.size() > kMaxUnitNameLength) return std::string();
  return name;
}

std::string renderServiceUnit(const ServiceUnit& unit, int* error) {
  *error = 0;
  if (unit.command.empty() || hasControl(unit.workingDirectory) || hasControl(unit.writtenBy)) {
    *error = EINVAL;
    return std::string();
  }
  std::string execStart;
  for (const std::string& word : unit.command) {
    execStart += (execStart.empty() ? "" : " ") + quotedWord(word, Setting::kCommand);
  }
  std::string writable;
  for (const std::string& path : unit.writablePaths) {
    if (hasControl(path)) {
      *error = EINVAL;
      return std::string();
    }
    // "-": a directory that does not exist yet must not stop the service from starting; the
    // program reports it in its own log.
    writable += (writable.empty() ? "" : " ") + quotedWord("-" + path, Setting::kPaths);
  }

  std::string text;
  text += kMarker + unit.writtenBy + "; -u removes it.\n";
  text += "[Unit]\n";
  text += "Description=" + oneLine(unit.description) + "\n";
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + execStart + "\n";
  text += "WorkingDirectory=" + literalPercent(unit.workingDirectory) + "\n";
  text += "Restart=on-failure\n";
  if (unit.stopTimeoutSeconds > 0) text += "TimeoutStopSec=" + std::to_string(unit.stopTimeoutSeconds) + "\n";
  text += "NoNewPrivileges=yes\n";
  text += "ProtectSystem=strict\n";
  if (!writable.empty()) text += "ReadWritePaths=" + writable + "\n";
  text += "PrivateTmp=yes\n";
  text += "UMask=0007\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::string systemUnitDirectory(bool* redirected) {
  const char* test = std::getenv(kTestUnitDirectoryVariable);
  *redirected = test != nullptr && test[0] != '\0';
  return *redirected ? test : kDefaultUnitDirectory;
}

std::vector<std::string> otherUnitDirectories() {
  bool redirected = false;
  systemUnitDirectory(&redirected);
  std::vector<std::string> directories;
  if (!redirected) {
    directories.assign(std::begin(kOtherUnitDirectories), std::end(kOtherUnitDirectories));
    return directories;
  }
  const char* list = std::getenv(kTestOtherUnitDirectoriesVariable);
  std::string rest = list ? list : "";
  while (!rest.empty()) {
    const std::string::size_type colon = rest.find(':');
    const std::string one = rest.substr(0, colon);
    if (!one.empty()) directories.push_back(one);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  }
  return directories;
}

int writeNewUnitFile(const std::string& path, const std::string& text) {
  // Written beside its final name and linked into place: the name appears only with the whole
  // text behind it, and link(), unlike rename(), never replaces a file that exists.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (done < text.size() && error == 0) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && fchmod(fd, 0644) != 0) error = errno;  // whatever the umask
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && link(temporary.c_str(), path.c_str()) != 0) error = errno;
  unlink(temporary.c_str());
  return error;
}

bool isOwnUnitFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char head[sizeof kMarker - 1];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == sizeof head && std::memcmp(head, kMarker, sizeof head) == 0;
}

int removeUnitFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

std::string runningProgramPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string absolutePath(const std::string& path, const std::string& base) {
  const std::string whole = (!path.empty() && path[0] == '/') ? path : base + "/" + path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace platform
