// The revocation list step of one attempt with a list of 100,000 entries: freshness of the cached
// list, the client's own serial looked up, the list put into fresh TLS material with revocation
// checking on. After the first load the parsed list is reused; the first load is measured apart.
#include <benchmark/benchmark.h>

#include <ctime>

#include "certs/credential_cache.h"
#include "certs/revocation_list.h"
#include "support/crl_maker.h"
#include "support/process_runner.h"

namespace {

constexpr long kEntries = 100000;

const std::string& listPath() {
  static testsupport::TempDir* dir = new testsupport::TempDir();
  static const std::string path = [] {
    const std::string p = dir->file("ca.crl");
    testcrl::writeCrl(p, 1, kEntries);
    return p;
  }();
  return path;
}

void BM_CrlStepPerAttempt(benchmark::State& state) {
  const std::string& path = listPath();
  certs::CCrlCache cache(platform::FileSystem::posix(), 0);
  const std::string absent = testcrl::serialText(kEntries + 1);
  cache.contains(path, absent, nullptr);  // the first load
  for (auto _ : state) {
    state.PauseTiming();
    certs::TlsMaterial material;
    state.ResumeTiming();
    const long long now = static_cast<long long>(std::time(nullptr));
    benchmark::DoNotOptimize(cache.freshness(path, 2, now, nullptr));
    benchmark::DoNotOptimize(cache.contains(path, absent, nullptr));
    benchmark::DoNotOptimize(cache.install(path, &material, nullptr));
  }
  state.counters["loads"] = cache.loads();
}
BENCHMARK(BM_CrlStepPerAttempt)->Unit(benchmark::kMicrosecond);

void BM_CrlFirstLoad(benchmark::State& state) {
  const std::string& path = listPath();
  for (auto _ : state) {
    certs::CCrlCache cache(platform::FileSystem::posix(), 0);
    benchmark::DoNotOptimize(cache.contains(path, testcrl::serialText(kEntries / 2), nullptr));
  }
}
BENCHMARK(BM_CrlFirstLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
