/*
 * Keeps the driver's monitoring counts per destination in ordered maps and renders them as
 * Prometheus exposition text. Each recording method updates its figures and sets changed_.
 * waiting() and unknownOutcomes() set it only when the value differs, so a quiet cycle can skip
 * the write. text() clears changed_ and writes each metric family after its HELP and TYPE lines.
 * The maps are walked in key order, so the lines come out in a stable order.
 */
#include "driver/metrics.h"

#include <cstdio>

namespace driver {

namespace {

// %.17g keeps every digit needed to read the double back exactly. For example, 2.5 prints as "2.5"
// and 60 as "60".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Gives name="value" with the value escaped. For example, destination a"b becomes
// destination="a\"b".
std::string label(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + metricLabelValue(value) + "\"";
}

void header(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// Only these three characters are escaped; every other byte, other control characters included, is
// copied as it is.
std::string metricLabelValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Built once on first call and shared by attempt() and text(), which both index the buckets in
// this order.
const std::vector<double>& Metrics::durationBuckets() {
  static const std::vector<double> buckets{0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};
  return buckets;
}

void Metrics::claim(const std::string& destination, int result) {
  ++claims_[{destination, result}];
  changed_ = true;
}

void Metrics::attempt(const std::string& destination, double seconds, bool retry) {
  ++attempts_[destination];
  if (retry) ++retries_[destination];
  Durations& durations = durations_[destination];
  // A destination's per-bucket counts are sized on its first call.
  if (durations.buckets.empty()) durations.buckets.assign(durationBuckets().size(), 0);
  for (std::size_t i = 0; i < durationBuckets().size(); ++i) {
    // The call goes into the first bucket whose bound is at least its duration, so 0.3 s lands in
    // the 0.5 bucket. A call over 120 s lands in none and shows only in count and sum, and so
    // under +Inf.
    if (seconds <= durationBuckets()[i]) {
      ++durations.buckets[i];
      break;
    }
  }
  ++durations.count;
  durations.sum += seconds;
  changed_ = true;
}

void Metrics::success(const std::string& destination, std::time_t when) {
  lastSuccess_[destination] = when;
  changed_ = true;
}

// A repeated equal count returns early and leaves changed_ alone.
void Metrics::waiting(const std::string& destination, int requests) {
  const auto it = waiting_.find(destination);
  if (it != waiting_.end() && it->second == requests) return;
  waiting_[destination] = requests;
  changed_ = true;
}

void Metrics::crlDownload(bool ok) {
  ++crlDownloads_;
  if (!ok) ++crlFailures_;
  changed_ = true;
}

// The initial -1 stands for no journal, and text() then leaves this family out.
void Metrics::unknownOutcomes(long long count) {
  if (count == unknownOutcomes_) return;
  unknownOutcomes_ = count;
  changed_ = true;
}

void Metrics::certificates(std::vector<WatchedCertificate> inUse) {
  certificates_ = std::move(inUse);
  changed_ = true;
}

// changed_ is cleared first, so a record made after this call marks the figures changed again.
std::string Metrics::text(std::time_t now) {
  changed_ = false;
  std::string out;
  header(&out, "tavrin_claims_total", "counter", "Claims answered, by destination and result code.");
  for (const auto& [key, count] : claims_) {
    out += "tavrin_claims_total{" + label("destination", key.first) + "," +
           label("result", std::to_string(key.second)) + "} " + std::to_string(count) + "\n";
  }
  header(&out, "tavrin_claims_waiting", "gauge", "Requests found and not yet answered at the end of the last cycle.");
  for (const auto& [destination, count] : waiting_) {
    out += "tavrin_claims_waiting{" + label("destination", destination) + "} " + std::to_string(count) + "\n";
  }
  header(&out, "tavrin_soap_attempts_total", "counter", "SOAP calls made, retries included.");
  for (const auto& [destination, count] : attempts_) {
    out += "tavrin_soap_attempts_total{" + label("destination", destination) + "} " + std::to_string(count) + "\n";
  }
  header(&out, "tavrin_soap_retries_total", "counter", "SOAP calls that repeated an earlier one of the same claim.");
  for (const auto& [destination, count] : retries_) {
    out += "tavrin_soap_retries_total{" + label("destination", destination) + "} " + std::to_string(count) + "\n";
  }
  header(&out, "tavrin_soap_call_duration_seconds", "histogram", "Duration of each SOAP call.");
  for (const auto& [destination, durations] : durations_) {
    const std::string name = label("destination", destination);
    unsigned long long cumulative = 0;
    for (std::size_t i = 0; i < durationBuckets().size(); ++i) {
      // Per-bucket counts are summed into the cumulative counts the format expects. For example,
      // slots of 2, 0 and 3 are written as 2, 2 and 5.
      cumulative += durations.buckets[i];
      out += "tavrin_soap_call_duration_seconds_bucket{" + name + "," + label("le", number(durationBuckets()[i])) +
             "} " + std::to_string(cumulative) + "\n";
    }
    // +Inf equals the total count, since every call falls at or under it.
    out +=
        "tavrin_soap_call_duration_seconds_bucket{" + name + ",le=\"+Inf\"} " + std::to_string(durations.count) + "\n";
    out += "tavrin_soap_call_duration_seconds_sum{" + name + "} " + number(durations.sum) + "\n";
    out += "tavrin_soap_call_duration_seconds_count{" + name + "} " + std::to_string(durations.count) + "\n";
  }
  header(&out, "tavrin_last_success_timestamp_seconds", "gauge",
         "When the last answer with result 0 was recorded, in seconds since the epoch.");
  for (const auto& [destination, when] : lastSuccess_) {
    out += "tavrin_last_success_timestamp_seconds{" + label("destination", destination) + "} " +
           std::to_string(static_cast<long long>(when)) + "\n";
  }
  header(&out, "tavrin_certificate_days_left", "gauge",
         "Whole days until a certificate in use expires; negative once it has.");
  for (const WatchedCertificate& certificate : certificates_) {
    out += "tavrin_certificate_days_left{" + label("subject", certificate.subject) + "," +
           label("source", certificate.source) + "} " + std::to_string(daysLeft(certificate, now)) + "\n";
  }
  header(&out, "tavrin_crl_downloads_total", "counter", "Revocation list downloads tried.");
  out += "tavrin_crl_downloads_total " + std::to_string(crlDownloads_) + "\n";
  header(&out, "tavrin_crl_download_failures_total", "counter",
         "Revocation list downloads that brought nothing usable.");
  out += "tavrin_crl_download_failures_total " + std::to_string(crlFailures_) + "\n";
  // A negative count, as with no journal, omits the family and its header.
  if (unknownOutcomes_ >= 0) {
    header(&out, "tavrin_unknown_outcomes", "gauge",
           "Claims of the journal whose outcome is unknown and not yet reconciled.");
    out += "tavrin_unknown_outcomes " + std::to_string(unknownOutcomes_) + "\n";
  }
  header(&out, "process_start_time_seconds", "gauge", "Start time of the process since the epoch in seconds.");
  out += "process_start_time_seconds " + std::to_string(static_cast<long long>(processStart_)) + "\n";
  return out;
}

}  // namespace driver
