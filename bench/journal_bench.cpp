// The journal's own cost per claim, apart from the rest of the driver: the two writes of a claim
// (its row when the request goes out, completed when it ends) on a real file in WAL mode, with and
// without message bodies, and with a journal already holding many rows. Wall and CPU time of the
// writing process; the file's syncs happen at checkpoints only (synchronous=NORMAL).
#include <benchmark/benchmark.h>

#include <string>

#include "journal/journal.h"
#include "platform/file_system.h"
#include "support/process_runner.h"

namespace {

void BM_JournalClaim(benchmark::State& state) {
  testsupport::TempDir dir;
  journal::Journal journal(platform::FileSystem::posix());
  journal::Journal::Options options;
  options.path = dir.file("journal.db");
  options.keepMessages = state.range(0) != 0;
  options.instance = "1@bench";
  if (!journal.open(options, nullptr)) {
    state.SkipWithError("journal did not open");
    return;
  }
  const std::string request(636, 'R'), response(400, 'A');
  std::int64_t i = 0;
  auto claim = [&] {
    ++i;
    journal.beginClaim();
    const journal::TakenFacts taken{"D1", dir.file("D1/input." + std::to_string(i % 1000)), "001", 1796000000000LL + i};
    const std::int64_t id = journal.sending(taken, {taken.takenAtMs + 1, "100427", "052181000", "5957", 4, "01"});
    journal::FinishedFacts finished;
    finished.finishedAtMs = finished.publishedAtMs = taken.takenAtMs + 5;
    finished.attempts = 1;
    finished.messageId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    finished.resultText = "Success";
    finished.responseCode = "21";
    finished.callMs = 3;
    finished.requestBody = request;
    finished.responseBody = response;
    journal.finished(id, taken, finished);
  };
  for (std::int64_t n = 0; n < state.range(1); ++n) claim();
  for (auto _ : state) claim();
}
BENCHMARK(BM_JournalClaim)
    ->ArgNames({"bodies", "rows"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
