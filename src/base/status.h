// The error of a layer as a value: a result code (result_codes.h) and, where the layer has a reason
// to give, a text. kResultSuccess is the one success; every other code is a failure.
#pragma once

#include <string>
#include <utility>

#include "base/result_codes.h"

// Whether a result code kept as a plain number (a record's, the journal's) is the success.
inline bool isOk(int resultCode) { return resultCode == kResultSuccess; }

class Status {
 public:
  static Status ok() { return Status(); }

  Status() = default;
  explicit Status(int code, std::string text = std::string()) : code_(code), text_(std::move(text)) {}

  bool isOk() const { return ::isOk(code_); }
  int code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  int code_ = kResultSuccess;
  std::string text_;
};
