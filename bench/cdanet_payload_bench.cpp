// Throughput of the CDAnet payload's cycle on one request: parse, validate, regenerate.
//
// The messages are real claims from the samples: a version 2 claim of two procedure lines, and a
// version 4 claim grown to seven procedure lines (the largest claim without coordination of
// benefits). Both are made error-free (dates of service of last week, initial placements), and
// the set-up refuses a claim that records any error, so that the clean path is measured. The payload is
// reused from one message to the next as well as created afresh for each, the two ways a caller
// may hold it.
#include <benchmark/benchmark.h>

#include <cstdio>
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

// Where one field occurrence lies in a parsed message's text: the offset and the width, or an
// offset of npos when the message has no such occurrence.
struct CFieldSpan {
  std::size_t offset = std::string::npos;
  std::size_t width = 0;
};

CFieldSpan fieldSpan(const CCDAnetMsg& message, const std::string& id, int occurrence) {
  std::size_t offset = 0;
  for (int i = 0; i < message.fieldCount(); ++i) {
    const CCDAnetFld* field = message.fieldAt(i);
    const std::size_t width = static_cast<std::size_t>(field->length());
    if (id == field->id() && occurrence-- == 0) return CFieldSpan{offset, width};
    offset += width;
  }
  return CFieldSpan{};
}

// Writes value over occurrence of id in text (message holds text parsed); false when the
// occurrence is missing or value does not have the field's width.
bool overwrite(std::string* text, const CCDAnetMsg& message, const std::string& id, int occurrence,
               const std::string& value) {
  const CFieldSpan span = fieldSpan(message, id, occurrence);
  if (span.offset == std::string::npos || span.width != value.size()) return false;
  text->replace(span.offset, span.width, value);
  return true;
}

// The version 4 claim of one procedure line, grown to seven lines dated last week, with initial
// placements (an answer "N" asks for the date of the earlier placement, which the sample lacks);
// empty when the sample does not parse into the claim layout (the procedure lines must end the
// message).
std::string sevenLineClaim() {
  std::string base = readSample("v4_01_axxbill-red_2.txt");
  CCDAnet4Msg message;
  message.parse(base);
  if (!overwrite(&base, message, "F15", 0, "Y") || !overwrite(&base, message, "F18", 0, "Y")) {
    return std::string();
  }
  const CFieldSpan a07 = fieldSpan(message, "A07", 0);
  const CFieldSpan f06 = fieldSpan(message, "F06", 0);
  const CFieldSpan firstLine = fieldSpan(message, "F07", 0);
  const CFieldSpan f09 = fieldSpan(message, "F09", 0);
  if (a07.offset == std::string::npos || f06.offset == std::string::npos ||
      firstLine.offset == std::string::npos || f09.offset == std::string::npos ||
      message.computedLength() != static_cast<int>(base.size())) {
    return std::string();
  }

  const std::string line = base.substr(firstLine.offset);
  std::string text = base.substr(0, firstLine.offset);
  for (int k = 1; k <= 7; ++k) {
    std::string l = line;
    l[0] = static_cast<char>('0' + k);
    l.replace(f09.offset - firstLine.offset, 8, recentDate(k));
    text += l;
  }
  text[f06.offset] = '7';
  char length[8];
  std::snprintf(length, sizeof length, "%05zu", text.size());
  text.replace(a07.offset, 5, length);
  return text;
}

// The version 2 claim of two procedure lines, with the patient's birthday (the sample has none)
// and dates of service of last week (the sample's are more than a year old).
std::string twoLineClaim() {
  std::string text = readSample("v2_01_axxbill-red_5.txt");
  CCDAnet2Msg message;
  message.parse(text);
  if (!overwrite(&text, message, "C05", 0, "20100515")) return std::string();
  for (int i = 0; i < 2; ++i) {
    if (!overwrite(&text, message, "F09", i, recentDate(i + 1))) return std::string();
  }
  return text;
}

const std::string& v4Claim() {
  static const std::string text = sevenLineClaim();
  return text;
}

const std::string& v2Claim() {
  static const std::string text = twoLineClaim();
  return text;
}

// The claim must parse into the expected number of lines, without errors, before it is worth timing.
bool checkClaim(benchmark::State& state, const std::string& text, int lines) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "bench");
  payload.setDirection("REQUEST");
  if (text.empty() || payload.parse(text) != 0 || !payload.propertyExists("F07", lines - 1) ||
      payload.propertyExists("F07", lines)) {
    state.SkipWithError("the claim does not parse into its procedure lines (layouts missing?)");
    return false;
  }
  // Timing an error path would measure the wrong thing.
  if (payload.validate() != 0) {
    static std::string reason;
    reason = "the claim records errors: " + payload.getErrorDetails();
    state.SkipWithError(reason.c_str());
    return false;
  }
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
