// Joining a directory and a file name into the path of a file the driver opens (configuration file,
// certificates and keys, revocation lists, message dumps).
#pragma once

#include <string>

namespace util {

// Path of `name` inside `directory`, with "/" between them.
//
// `name` is returned alone, without the directory, when it names a standard stream ("stdin",
// "stdout" or "stderr" in any case), is empty, already begins with "/" or "." (absolute, or
// explicitly relative to the working directory), or when `directory` is empty. Otherwise one "/" is
// put between the directory and the name unless the directory already ends with one.
std::string joinPath(const std::string& name, const std::string& directory);

}  // namespace util
