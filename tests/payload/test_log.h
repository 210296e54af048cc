// A real logger writing at trace level to a file in a fresh temporary directory, for tests that
// check the log lines a part writes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "log/logger.h"

class TestLog {
 public:
  TestLog() {
    char pattern[] = "/tmp/tavrin_payload_XXXXXX";
    const char* dir = mkdtemp(pattern);
    directory_ = dir != nullptr ? dir : "/tmp";
    path_ = directory_ + "/payload.log";
    logger_.setClock(&clock_);
    logger_.setFile("payload.log", directory_.c_str());
    logger_.setLevel(6);
    opened_ = logger_.open();
  }
  ~TestLog() {
    logger_.close();
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }

  CLogger* logger() { return &logger_; }
  int openResult() const { return opened_; }

  // Every line written so far, the opening banner included.
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }

  // Lines whose text after the time stamp ("yyyy-mm-dd hh:mm:ss> ") is exactly text.
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines()) {
      const std::string::size_type mark = line.find("> ");
      if (mark != std::string::npos && line.compare(mark + 2, std::string::npos, text) == 0) ++n;
    }
    return n;
  }

 private:
  // A fixed time and no waiting when the log closes.
  class FixedClock : public CLogClock {
   public:
    LogTime now() override { return LogTime{2024, 5, 6, 7, 8, 9}; }
    void pause(int) override {}
  };

  FixedClock clock_;
  platform::SystemEnv env_;
  CLogger logger_{env_};
  std::string directory_;
  std::string path_;
  int opened_ = -1;
};
