// The driver's figures for monitoring, written as a file in the Prometheus text exposition format
// (the node exporter's textfile collector reads such files): claims by destination and result,
// claims waiting, SOAP attempts and retries, call durations, the last successful answer, days left
// of the certificates in use, revocation list downloads, the process's start time.
//
// Used on the loop thread only.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/certificate_watch.h"

namespace driver {

class Metrics {
 public:
  explicit Metrics(std::time_t processStart) : processStart_(processStart) {}

  // A claim answered with `result` (what its response record holds).
  void claim(const std::string& destination, int result);
  // One SOAP call of a claim and how long it took; `retry`: it was not the claim's first.
  void attempt(const std::string& destination, double seconds, bool retry);
  void success(const std::string& destination, std::time_t when);
  void waiting(const std::string& destination, int requests);
  void crlDownload(bool ok);
  void certificates(std::vector<WatchedCertificate> inUse);
  // Claims of the journal whose outcome is unknown and not reconciled (negative: no journal).
  void unknownOutcomes(long long count);

  // Whether anything changed since the last text was taken.
  bool changed() const { return changed_; }
  // The exposition text as of `now`; clears changed().
  std::string text(std::time_t now);

  // The upper bounds of the call duration histogram, in seconds.
  static const std::vector<double>& durationBuckets();

 private:
  struct Durations {
    std::vector<unsigned long long> buckets;  // cumulative at write time, counted per bucket here
    unsigned long long count = 0;
    double sum = 0;
  };
  std::time_t processStart_;
  bool changed_ = true;
  std::map<std::pair<std::string, int>, unsigned long long> claims_;
  std::map<std::string, int> waiting_;
  std::map<std::string, unsigned long long> attempts_;
  std::map<std::string, unsigned long long> retries_;
  std::map<std::string, Durations> durations_;
  std::map<std::string, std::time_t> lastSuccess_;
  unsigned long long crlDownloads_ = 0;
  unsigned long long crlFailures_ = 0;
  std::vector<WatchedCertificate> certificates_;
  long long unknownOutcomes_ = -1;
};

// A label value as the exposition format writes it: backslash, double quote and line feed escaped.
std::string metricLabelValue(const std::string& value);

}  // namespace driver
