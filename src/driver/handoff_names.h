// The names of the files of one transaction in a destination directory, derived from the two base
// names of the configuration and the request's extension, and the checks that keep them apart.
#pragma once

#include <string>

namespace driver {

class HandoffNames {
 public:
  HandoffNames(std::string inputBase, std::string outputBase)
      : inputBase_(std::move(inputBase)), outputBase_(std::move(outputBase)) {}

  // "input.E": written by the practice software.
  std::string request(const std::string& extension) const { return inputBase_ + "." + extension; }
  // "_nput.E": the request once answered.
  std::string processed(const std::string& extension) const { return "_" + inputBase_.substr(1) + "." + extension; }
  // "output.E": the published response record.
  std::string response(const std::string& extension) const { return outputBase_ + "." + extension; }
  // "_utput.E": the claim, holding the record while it is written.
  std::string temporary(const std::string& extension) const { return "_" + outputBase_.substr(1) + "." + extension; }
  // "_nput.E.answered": the identity of a request that was answered but could not take its
  // processed name, so that no later run sends it again.
  std::string answeredMarker(const std::string& extension) const { return processed(extension) + ".answered"; }
  // The extension of a name listed by requestPattern: the text after the base name and its ".".
  std::string extensionOf(const std::string& requestName) const { return requestName.substr(inputBase_.size() + 1); }
  static std::string sendDump(const std::string& extension) { return "send_dump." + extension; }
  static std::string receiveDump(const std::string& extension) { return "recv_dump." + extension; }

  // Shell patterns of the requests and of the claims of a directory.
  std::string requestPattern() const { return inputBase_ + ".*"; }
  std::string temporaryPattern() const { return "_" + outputBase_.substr(1) + ".*"; }

  // Empty when the base names keep every file of a transaction apart; otherwise why they do not:
  // a base name that begins with "_" or holds "/", two names of a transaction that are equal (also
  // when letter case is ignored, as on the shares practice software writes through), or a name the
  // driver writes that would be listed as a request.
  std::string conflict() const;

  // Whether an extension can go into the response record and a path as it is: no comma (the
  // record's separator), no control character, no "/".
  static bool isUsableExtension(const std::string& extension);

 private:
  std::string inputBase_;
  std::string outputBase_;
};

}  // namespace driver
