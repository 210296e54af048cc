/*
 * Joins a name onto a directory, returning the name alone when it is empty, names a standard
 * stream in any letter case, or starts with "/" or ".".
 */
#include "util/path.h"

#include "util/text.h"

namespace util {

namespace {

bool isStandardStreamName(const std::string& name) {
  const std::string upper = toUpper(name);
  return upper == "STDIN" || upper == "STDOUT" || upper == "STDERR";
}

}  // namespace

std::string joinPath(const std::string& name, const std::string& directory) {
  if (name.empty() || directory.empty() || isStandardStreamName(name) || name[0] == '/' ||
      name[0] == '.') {
    return name;
  }
  std::string path = directory;
  // back() is valid here because the guard above already returned when the directory is empty.
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace util
