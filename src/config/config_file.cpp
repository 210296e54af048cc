// Configuration container: ordered sections and entries, lookups with
// inheritance and global fallback, and the line parser of the file syntax.
#include "config/config_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "platform/file_system.h"

namespace {

const char kDefaultPath[] = "config.ini";
const char kInheritKey[] = "InheritSection";

unsigned char foldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Case-insensitive three-way comparison: ASCII letters folded to lower case,
// then byte by byte as unsigned values (text is Windows-1252 bytes).
int compareNames(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = foldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char cb = foldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string foldName(const std::string& name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(foldAscii(static_cast<unsigned char>(c)));
  return out;
}

std::string cut(const std::string& text, std::size_t max) {
  return text.size() > max ? text.substr(0, max) : text;
}

// Names are cut before they are compared, so that a name longer than the
// stored size always finds the entry it created instead of adding a twin.
std::string cutName(const std::string& name) {
  return cut(name, CConfigFile::kMaxNameLength);
}

bool isGlobalAlias(const std::string& name) { return compareNames(name, "global") == 0; }

std::string translateGlobal(const std::string& name) {
  return isGlobalAlias(name) ? std::string() : name;
}

// White space as the C library's isspace() in the "C" locale, without
// depending on the process locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Position of the first item whose name is not greater than name (descending
// order), and whether it is equal.
template <typename Vec, typename NameOf>
std::size_t orderedFind(const Vec& items, const std::string& name, NameOf nameOf, bool* equal) {
  std::size_t i = 0;
  for (; i < items.size(); ++i) {
    const int cmp = compareNames(nameOf(items[i]), name);
    if (cmp <= 0) {
      *equal = (cmp == 0);
      return i;
    }
  }
  *equal = false;
  return i;
}

// Takes the next line piece of at most CConfigFile::kMaxLineLength bytes from
// text at *at, translating CR LF to LF as a text-mode stream does. The LF, when
// read, ends the piece and is kept. Returns false at the end with nothing read.
bool readPiece(const std::string& text, std::size_t* at, std::string* piece) {
  piece->clear();
  while (piece->size() < CConfigFile::kMaxLineLength && *at < text.size()) {
    char c = text[(*at)++];
    if (c == '\r' && *at < text.size() && text[*at] == '\n') {
      c = '\n';
      ++*at;
    }
    piece->push_back(c);
    if (c == '\n') break;
  }
  return !piece->empty();
}

// Replaces the first "$(NAME)" of value by the environment variable NAME (or
// by nothing when it is not set). Only the first "$(" is looked at; without a
// closing parenthesis after it the value stays as it is. The result is held
// to the line buffer size.
std::string expandEnvironment(platform::Env& env, const std::string& value) {
  const std::size_t open = value.find("$(");
  if (open == std::string::npos) return value;
  const std::size_t close = value.find(')', open + 2);
  if (close == std::string::npos) return value;
  const std::string name = value.substr(open + 2, close - open - 2);
  std::string variable;
  std::string out = value.substr(0, open);
  if (env.getVariable(name, &variable)) out += variable;
  out.append(value, close + 1, std::string::npos);
  return cut(out, CConfigFile::kMaxLineLength);
}

}  // namespace

// ---------------------------------------------------------------- section

CConfigSection::CConfigSection(const std::string& name) : name_(cutName(name)) {}

const ConfigEntry* CConfigSection::findEntry(const std::string& key) const {
  bool equal = false;
  const std::size_t pos = orderedFind(entries_, cutName(key),
                                      [](const ConfigEntry& e) -> const std::string& { return e.name; },
                                      &equal);
  return equal ? &entries_[pos] : nullptr;
}

void CConfigSection::setValue(const std::string& key, const std::string& value) {
  const std::string name = cutName(key);
  bool equal = false;
  const std::size_t pos = orderedFind(entries_, name,
                                      [](const ConfigEntry& e) -> const std::string& { return e.name; },
                                      &equal);
  if (equal) {
    entries_[pos].value = cut(value, CConfigFile::kMaxValueLength);
    return;
  }
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos),
                  ConfigEntry{name, cut(value, CConfigFile::kMaxValueLength)});
}

// ---------------------------------------------------------------- container

CConfigFile::CConfigFile() : path_(kDefaultPath) {}

CConfigFile::CConfigFile(const std::string& path) : path_(cut(path, kMaxPathLength)) {}

CConfigFile::CConfigFile(const char* path)
    : path_(path != nullptr ? cut(path, kMaxPathLength) : std::string(kDefaultPath)) {}

void CConfigFile::setPath(const std::string& path) { path_ = cut(path, kMaxPathLength); }

void CConfigFile::setPath(const char* path) {
  path_ = path != nullptr ? cut(path, kMaxPathLength) : std::string();
}

const CConfigSection* CConfigFile::findSection(const std::string& name) const {
  bool equal = false;
  const std::size_t pos = orderedFind(sections_, cutName(name),
                                      [](const CConfigSection& s) -> const std::string& { return s.getName(); },
                                      &equal);
  return equal ? &sections_[pos] : nullptr;
}

CConfigSection& CConfigFile::sectionForWrite(const std::string& name) {
  const std::string wanted = cutName(name);
  bool equal = false;
  const std::size_t pos = orderedFind(sections_, wanted,
                                      [](const CConfigSection& s) -> const std::string& { return s.getName(); },
                                      &equal);
  if (!equal) {
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(pos), CConfigSection(wanted));
    // Keep an enumeration in progress on the section it was at (or at end).
    if (pos <= cursor_) ++cursor_;
  }
  return sections_[pos];
}

void CConfigFile::setValue(const std::string& section, const std::string& key,
                           const std::string& value) {
  sectionForWrite(translateGlobal(section)).setValue(key, value);
}

void CConfigFile::setValue(const std::string& section, const std::string& key,
                           const char* value) {
  setValue(section, key, std::string(value != nullptr ? value : ""));
}

void CConfigFile::setValue(const std::string& section, const std::string& key, int value) {
  setValue(section, key, std::to_string(value));
}

std::string CConfigFile::getRawValue(const std::string& section, const std::string& key) const {
  const CConfigSection* s = findSection(section);
  if (s == nullptr) return std::string();
  const ConfigEntry* e = s->findEntry(key);
  return e != nullptr ? e->value : std::string();
}

std::string CConfigFile::getString(const std::string& section, const std::string& key) const {
  return getString(section, key, nullptr);
}

std::string CConfigFile::getString(const std::string& section, const std::string& key,
                                   const ConfigDefaults* defaults) const {
  // Each step looks in one section; a key present there (even empty) ends
  // the search. A section without the key hands over to the section named by
  // its own "InheritSection", otherwise to the global section. A section met
  // a second time means an inheritance cycle: go to the global section.
  // A default of the section counts as one of its entries.
  std::set<std::string> visited;
  std::string current = cutName(translateGlobal(section));
  for (;;) {
    const CConfigSection* s = findSection(current);
    if (s != nullptr) {
      if (const ConfigEntry* e = s->findEntry(key)) return e->value;
    }
    if (defaults != nullptr) {
      if (const ConfigDefault* d = defaults->find(current, key)) return d->value;
    }
    if (current.empty()) return std::string();
    visited.insert(foldName(current));

    std::string parent;
    if (s != nullptr) {
      if (const ConfigEntry* inherit = s->findEntry(kInheritKey)) parent = inherit->value;
    }
    parent = cutName(translateGlobal(parent));
    if (!parent.empty() && visited.count(foldName(parent)) != 0) parent.clear();
    current = parent;
  }
}

std::int32_t configInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate with saturation so that no digit string can overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t CConfigFile::getInt(const std::string& section, const std::string& key) const {
  return configInteger(getString(section, key));
}

const ConfigDefault* ConfigDefaults::find(const std::string& section, const std::string& key) const {
  const std::string wanted = foldName(cutName(translateGlobal(section)));
  for (std::size_t i = 0; i < count; ++i) {
    if (foldName(translateGlobal(items[i].section)) == wanted && compareNames(items[i].key, key) == 0) {
      return &items[i];
    }
  }
  return nullptr;
}

std::vector<std::string> CConfigFile::sectionNames() const {
  std::vector<std::string> names;
  for (const CConfigSection& s : sections_) names.push_back(s.getName());
  return names;
}

bool CConfigFile::hasKey(const std::string& section, const char* key) const {
  const CConfigSection* s = findSection(section);
  if (s == nullptr) return false;
  return key == nullptr || s->findEntry(key) != nullptr;
}

bool CConfigFile::hasKey(const std::string& section, const std::string& key) const {
  return hasKey(section, key.c_str());
}

std::string CConfigFile::getFirstSection() {
  cursor_ = 0;
  return cursor_ < sections_.size() ? sections_[cursor_].getName() : std::string();
}

std::string CConfigFile::getNextSection() {
  if (cursor_ < sections_.size()) ++cursor_;
  return cursor_ < sections_.size() ? sections_[cursor_].getName() : std::string();
}

void CConfigFile::dump() const { dump(stdout); }

void CConfigFile::dump(std::FILE* out) const {
  for (const CConfigSection& s : sections_) {
    if (s.isGlobal()) {
      std::fputs("Global\n", out);
    } else {
      std::fprintf(out, "%s\n", s.getName().c_str());
    }
    for (const ConfigEntry& e : s.getEntries()) {
      std::fprintf(out, "  %s: %s\n", e.name.c_str(), e.value.c_str());
    }
  }
}

// ---------------------------------------------------------------- reading

int CConfigFile::read(platform::Env& env, const std::string& path) {
  setPath(path);
  return read(env);
}

int CConfigFile::read(platform::Env& env, const char* path) {
  if (path != nullptr) setPath(path);
  return read(env);
}

int CConfigFile::read(platform::Env& env) {
  std::unique_ptr<platform::File> in;
  // Only a regular file is read: a directory gives EISDIR, a pipe or device is refused
  // without waiting for a writer.
  int error = env.files().open(path_, platform::OpenMode::kReadOwnRegular, &in);
  if (error != 0) return error;
  std::string text;
  error = in->readAll(&text, kMaxFileSize);
  in->close();
  if (error != 0) return error;

  std::string section;  // the global section until a section line
  std::string piece;
  std::size_t at = 0;
  while (readPiece(text, &at, &piece)) {
    // A NUL byte ends the line's text, as it would for a C string.
    std::string line(piece.c_str());
    if (!line.empty() && line.back() == '\n') line.pop_back();

    std::size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    const bool sectionLine = begin < line.size() && line[begin] == '[';
    if (sectionLine) {
      ++begin;
      while (begin < line.size() && isBlank(line[begin])) ++begin;
    }
    if (begin >= line.size() || line[begin] == ';' || line[begin] == '#') continue;

    std::size_t end = line.size();
    while (end > begin && (isBlank(line[end - 1]) || (sectionLine && line[end - 1] == ']'))) --end;

    if (sectionLine) {
      section = cutName(line.substr(begin, end - begin));
      continue;
    }

    const std::size_t eq = line.find('=', begin);
    if (eq == std::string::npos || eq >= end) continue;
    std::size_t keyEnd = eq;
    while (keyEnd > begin && isBlank(line[keyEnd - 1])) --keyEnd;
    std::size_t valueBegin = eq + 1;
    while (valueBegin < end && isBlank(line[valueBegin])) ++valueBegin;

    setValue(section, line.substr(begin, keyEnd - begin),
             expandEnvironment(env, line.substr(valueBegin, end - valueBegin)));
  }

  return 0;
}
