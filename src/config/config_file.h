// Configuration file reader: the program's one sectioned key/value file held
// in memory.
//
// All settings come from a text file of "[Section]" lines and "key = value"
// lines. CConfigFile keeps the file's path and its sections; defaults are
// stored with setValue() before read(), so a value from the file replaces a
// default and a default survives when the file does not mention the key.
//
// Lookup rules used by every reader of settings (getString / getInt):
//   - section and key names compare ASCII case-insensitively;
//   - the section name "global" (any case) or "" is the global section;
//   - a key absent from a section is looked up in the section named by that
//     section's own "InheritSection" key, and finally in the global section.
//     Inheritance cycles end and fall back to the global section.
//
// Sizes are part of the data model and are cut silently: path 259 bytes,
// section and key names 127, values 511, one file line 1023.
//
// Threading: filled by one thread before any reader runs, read-only after.
// No lock; the section enumeration cursor is shared, so one walk at a time.
#ifndef TAVRIN_CONFIG_CONFIG_FILE_H
#define TAVRIN_CONFIG_CONFIG_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"

// One key of a section. The value is always text; integers are stored as
// their decimal form.
struct ConfigEntry {
  std::string name;   // at most CConfigFile::kMaxNameLength bytes
  std::string value;  // at most CConfigFile::kMaxValueLength bytes
};

// One named section with its entries, held in descending case-insensitive
// order of the key. The empty name is the global section.
class CConfigSection {
 public:
  explicit CConfigSection(const std::string& name);

  const std::string& getName() const { return name_; }
  bool isGlobal() const { return name_.empty(); }

  // Entries in list order (descending case-insensitive key order).
  const std::vector<ConfigEntry>& getEntries() const { return entries_; }

  // The entry for key (cut to the name size, case-insensitive), or null.
  // The pointer is valid until the next change to this section.
  const ConfigEntry* findEntry(const std::string& key) const;

  // Replaces the value of an existing key (keeping its stored spelling) or
  // inserts a new entry at its ordered place. Key and value are cut.
  void setValue(const std::string& key, const std::string& value);

 private:
  std::string name_;
  std::vector<ConfigEntry> entries_;
};

// A value the program uses where the file has none. It takes part in every lookup as an entry of
// its section would ("Main", or "global" for the global section), without being stored: a value of
// the file replaces it, and sections that inherit see it as they would see the file's.
struct ConfigDefault {
  const char* section;
  const char* key;
  const char* value;
};

// A table of defaults, written once as constants by the program that reads the file.
struct ConfigDefaults {
  const ConfigDefault* items = nullptr;
  std::size_t count = 0;
  // The default of key in section (both compared case-insensitively; "" and "global" name the
  // global section); null when there is none.
  const ConfigDefault* find(const std::string& section, const std::string& key) const;
};

// The leading decimal number of a configuration text, as getInt reads it (leading blanks and a
// sign accepted; "12abc" gives 12, "abc" and "" give 0); clamped to the 32-bit range.
std::int32_t configInteger(const std::string& text);

// The configuration container. Copyable.
class CConfigFile {
 public:
  static constexpr std::size_t kMaxPathLength = 259;
  static constexpr std::size_t kMaxNameLength = 127;
  static constexpr std::size_t kMaxValueLength = 511;
  static constexpr std::size_t kMaxLineLength = 1023;
  // A larger file is refused (EFBIG) rather than read into memory.
  static constexpr std::uint64_t kMaxFileSize = 16u << 20;

  // Path "config.ini".
  CConfigFile();
  // The given path, cut to kMaxPathLength. A null pointer gives "config.ini".
  explicit CConfigFile(const std::string& path);
  explicit CConfigFile(const char* path);

  // Replaces the path (at most kMaxPathLength bytes kept). Null gives "".
  void setPath(const std::string& path);
  void setPath(const char* path);
  std::string getPath() const { return path_; }

  // Parses the file at the stored path (first replaced by path when one is
  // given), read through env's files, into the container, adding to and overriding what is there.
  // Returns 0, or the C library error number when the file cannot be opened
  // for reading (ENOENT when it does not exist, EISDIR for a directory,
  // EINVAL for a pipe or device, ELOOP for a symbolic link, EFBIG beyond
  // kMaxFileSize) or cannot be read whole; in that case the container is
  // unchanged.
  // "$(NAME)" in a value is replaced by env's variable NAME.
  int read(platform::Env& env);
  int read(platform::Env& env, const std::string& path);
  int read(platform::Env& env, const char* path);

  // Stores a value. Section "global" (any case) is the global section.
  // A later write that differs only in case reuses the stored spelling.
  void setValue(const std::string& section, const std::string& key,
                const std::string& value);
  void setValue(const std::string& section, const std::string& key,
                const char* value);  // null stores ""
  void setValue(const std::string& section, const std::string& key,
                int value);  // stored as "%d"

  // Value with inheritance and global fallback; "" when found nowhere.
  // A key present but empty stops the search and yields "".
  std::string getString(const std::string& section,
                        const std::string& key) const;
  // The same lookup with `defaults` taking part as described at ConfigDefault (null: none).
  std::string getString(const std::string& section, const std::string& key,
                        const ConfigDefaults* defaults) const;

  // Value of the key in that section only ("global" is not translated);
  // "" when the section or the key does not exist.
  std::string getRawValue(const std::string& section,
                          const std::string& key) const;

  // getString, then its leading decimal number read as "%ld" reads it
  // (leading blanks and a sign accepted; "12abc" gives 12, "abc" and "" give
  // 0, "0x10" gives 0). Numbers beyond the 32-bit range are clamped to it.
  std::int32_t getInt(const std::string& section,
                      const std::string& key) const;

  // Without a key: whether the section exists. With a key: whether the
  // section has it. Exact case-insensitive section name; "global" is not
  // translated here ("" names the global section).
  bool hasKey(const std::string& section, const char* key = nullptr) const;
  bool hasKey(const std::string& section, const std::string& key) const;

  std::size_t getSectionCount() const { return sections_.size(); }
  // The section names in list order, the global section ("") last when it exists.
  std::vector<std::string> sectionNames() const;

  // Section walk in list order (descending case-insensitive name order, the
  // global section last). getFirstSection moves the cursor to the first
  // section; getNextSection advances it. Both return "" when there is no
  // such section; since the global section's name is "" and it comes last,
  // it ends the walk too.
  std::string getFirstSection();
  std::string getNextSection();

  // Prints every section ("%s\n", or "Global\n" for the global section) and
  // its entries ("  %s: %s\n") in list order, to standard output or to out.
  void dump() const;
  void dump(std::FILE* out) const;

 private:
  const CConfigSection* findSection(const std::string& name) const;
  CConfigSection& sectionForWrite(const std::string& name);

  std::string path_;
  std::vector<CConfigSection> sections_;
  std::size_t cursor_ = 0;  // index into sections_; == size() means "at end"
};

#endif  // TAVRIN_CONFIG_CONFIG_FILE_H
