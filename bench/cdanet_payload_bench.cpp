// Throughput of the CDAnet payload's cycle on one request: parse, validate, regenerate.
//
// The messages are real claims from the samples: a version 2 claim of two procedure lines, and a
// version 4 claim grown to seven procedure lines (the largest claim without coordination of
// benefits) with dates of service of last week, so that the clean path is measured. The payload is
// reused from one message to the next as well as created afresh for each, the two ways a caller
// may hold it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cdanet/cdanet_versions.h"
#include "payload/cdanet_payload.h"

namespace {

std::string readSample(const std::string& name) {
  std::ifstream in(std::string(CDANET_SAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

// YYYYMMDD of the day daysAgo days before today.
std::string recentDate(int daysAgo) {
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// The version 4 claim of one procedure line, grown to seven lines; empty when the sample does not
// parse into the claim layout (the procedure lines must end the message).
std::string sevenLineClaim() {
  const std::string base = readSample("v4_01_axxbill-red_2.txt");
  CCDAnet4Msg message;
  message.parse(base);
  std::size_t offset = 0;
  std::size_t f06 = std::string::npos;
  std::size_t a07 = std::string::npos;
  std::size_t firstLine = std::string::npos;
  std::size_t f09 = 0;
  for (int i = 0; i < message.fieldCount(); ++i) {
    const CCDAnetFld* field = message.fieldAt(i);
    const std::string id = field->id();
    if (id == "A07") a07 = offset;
    if (id == "F06") f06 = offset;
    if (id == "F07" && firstLine == std::string::npos) firstLine = offset;
    if (id == "F09" && firstLine != std::string::npos) f09 = offset - firstLine;
    offset += static_cast<std::size_t>(field->length());
  }
  if (f06 == std::string::npos || a07 == std::string::npos || firstLine == std::string::npos ||
      offset != base.size()) {
    return std::string();
  }

  const std::string line = base.substr(firstLine);
  std::string text = base.substr(0, firstLine);
  for (int k = 1; k <= 7; ++k) {
    std::string l = line;
    l[0] = static_cast<char>('0' + k);
    l.replace(f09, 8, recentDate(k));
    text += l;
  }
  text[f06] = '7';
  char length[8];
  std::snprintf(length, sizeof length, "%05zu", text.size());
  text.replace(a07, 5, length);
  return text;
}

const std::string& v4Claim() {
  static const std::string text = sevenLineClaim();
  return text;
}

const std::string& v2Claim() {
  static const std::string text = readSample("v2_01_axxbill-red_5.txt");
  return text;
}

// The claim must parse into the expected number of lines before it is worth timing.
bool checkClaim(benchmark::State& state, const std::string& text, int lines) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "bench");
  payload.setDirection("REQUEST");
  if (text.empty() || payload.parse(text) != 0 || !payload.propertyExists("F07", lines - 1) ||
      payload.propertyExists("F07", lines)) {
    state.SkipWithError("the claim does not parse into its procedure lines (layouts missing?)");
    return false;
  }
  state.counters["errors"] = payload.validate();
  state.counters["bytes"] = static_cast<double>(text.size());
  return true;
}

void cycleReused(benchmark::State& state, const std::string& text, int lines) {
  if (!checkClaim(state, text, lines)) return;
  CPayloadCDAnet payload(0, nullptr, nullptr, "bench");
  payload.setDirection("REQUEST");
  for (auto _ : state) {
    payload.parse(text);
    const int errors = payload.validate();
    payload.generate();
    benchmark::DoNotOptimize(errors);
    benchmark::DoNotOptimize(payload.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void cycleFresh(benchmark::State& state, const std::string& text, int lines) {
  if (!checkClaim(state, text, lines)) return;
  for (auto _ : state) {
    CPayloadCDAnet payload(0, nullptr, nullptr, "bench");
    payload.setDirection("REQUEST");
    payload.parse(text);
    const int errors = payload.validate();
    payload.generate();
    benchmark::DoNotOptimize(errors);
    benchmark::DoNotOptimize(payload.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_V4Claim7Lines_Reused(benchmark::State& state) { cycleReused(state, v4Claim(), 7); }
void BM_V4Claim7Lines_Fresh(benchmark::State& state) { cycleFresh(state, v4Claim(), 7); }
void BM_V2Claim2Lines_Reused(benchmark::State& state) { cycleReused(state, v2Claim(), 2); }
void BM_V2Claim2Lines_Fresh(benchmark::State& state) { cycleFresh(state, v2Claim(), 2); }

BENCHMARK(BM_V4Claim7Lines_Reused);
BENCHMARK(BM_V4Claim7Lines_Fresh);
BENCHMARK(BM_V2Claim2Lines_Reused);
BENCHMARK(BM_V2Claim2Lines_Fresh);

}  // namespace

BENCHMARK_MAIN();
